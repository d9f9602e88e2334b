// The object base with a run-time class test, and the object list.
//
// Every class that wants `IsKindOf` declares DECLARE_DYNAMIC(Class) in its
// body and IMPLEMENT_DYNAMIC(Class, Base) in one source file (or the
// DYNCREATE pair, which also records a factory for `CreateObject`).
#ifndef DOROVODOZ_PLATFORM_OBJECT_H
#define DOROVODOZ_PLATFORM_OBJECT_H

#include "dorovodoz/export.h"

class CObject;

// Run-time class record: one constant instance per dynamic class.
struct DOROVODOZ_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
    CObject* (*m_pfnCreateObject)();

    // True when this class is `base` or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    // A new object of this class, or null when the class has no factory.
    CObject* CreateObject() const;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

#define DECLARE_DYNAMIC(cls)               \
public:                                    \
    static const CRuntimeClass class##cls; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls) \
    DECLARE_DYNAMIC(cls)       \
    static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(cls, base)                                                                           \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), RUNTIME_CLASS(base), nullptr}; \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

#define IMPLEMENT_DYNCREATE(cls, base)                                                               \
    CObject* cls::CreateObject() { return new cls; }                                                 \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), RUNTIME_CLASS(base), \
                                           &cls::CreateObject};                                      \
    const CRuntimeClass* cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

class DOROVODOZ_API CObject {
public:
    static const CRuntimeClass classCObject;

    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();

    bool IsKindOf(const CRuntimeClass* cls) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Opaque position in a list; null means "no position" (end of iteration).
typedef struct DzListPositionTag* POSITION;

// Doubly linked list of object pointers, the library's
// object list. A list that owns its objects deletes them when they are
// removed with RemoveAll / RemoveAt or when the list is destroyed; the
// RemoveHead / RemoveTail operations always hand the object to the caller.
// A list does not own its objects unless told so.
class DOROVODOZ_API CObList : public CObject {
    DECLARE_DYNAMIC(CObList)
public:
    CObList();
    explicit CObList(bool ownsObjects);
    ~CObList() override;
    CObList(const CObList&) = delete;
    CObList& operator=(const CObList&) = delete;

    bool OwnsObjects() const { return m_bOwnsObjects; }
    void SetOwnsObjects(bool owns) { m_bOwnsObjects = owns; }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    POSITION AddHead(CObject* obj);
    POSITION AddTail(CObject* obj);
    // Appends the objects of another list (pointers only; ownership of
    // those objects is not transferred by this call). Named apart from
    // AddTail so that adding a list object (such as an event log) to a
    // list of lists can never append its elements by mistake.
    void AppendList(const CObList* other);
    POSITION InsertBefore(POSITION pos, CObject* obj);
    POSITION InsertAfter(POSITION pos, CObject* obj);

    // Head/tail of a non-empty list; null for an empty one.
    CObject* GetHead() const;
    CObject* GetTail() const;
    // Unlink and return the head/tail object (null when empty); never deletes.
    CObject* RemoveHead();
    CObject* RemoveTail();
    // Unlink the node at pos; deletes the object when the list owns it.
    void RemoveAt(POSITION pos);
    // Unlink every node; deletes the objects when the list owns them.
    void RemoveAll();
    // Deletes every object and empties the list, whatever the ownership.
    void DeleteAll();

    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;
    // Return the object at pos and move pos to the next/previous node.
    CObject* GetNext(POSITION& pos) const;
    CObject* GetPrev(POSITION& pos) const;
    CObject* GetAt(POSITION pos) const;
    void SetAt(POSITION pos, CObject* obj);

    // Position of the first node holding obj, searching after startAfter
    // when given; null when absent.
    POSITION Find(const CObject* obj, POSITION startAfter = nullptr) const;
    // Position of the node at 0-based index, null when out of range.
    POSITION FindIndex(int index) const;

private:
    struct Node;
    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int m_nCount = 0;
    bool m_bOwnsObjects = false;

    Node* Unlink(Node* node);
};

#endif
