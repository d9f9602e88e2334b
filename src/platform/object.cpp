// Object base, run-time class records and the object list.
#include "dorovodoz/platform/object.h"

// Walks the m_pBaseClass chain upward starting at this class itself, so a class counts as derived
// from itself. A null base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    if (base == nullptr) return false;
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == base) return true;
    }
    return false;
}

// A class record without a creation function yields null instead of an object.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Both pointer fields are null, so every walk up a class chain ends at this record.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

CObject::~CObject() = default;

bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

// Positions handed out by the list are these node pointers themselves. A position stays usable
// until its own node is removed.
struct CObList::Node {
    Node* pNext;
    Node* pPrev;
    CObject* data;
};

namespace {
inline POSITION ToPos(void* node) { return static_cast<POSITION>(node); }
}  // namespace

IMPLEMENT_DYNAMIC(CObList, CObject)

CObList::CObList() = default;

CObList::CObList(bool ownsObjects) : m_bOwnsObjects(ownsObjects) {}

// Objects are deleted here only when the list owns them; otherwise only the nodes are freed.
CObList::~CObList() { RemoveAll(); }

POSITION CObList::AddHead(CObject* obj) {
    // The new node has no predecessor. When the list was empty it also becomes the tail.
    Node* n = new Node{m_pHead, nullptr, obj};
    if (m_pHead)
        m_pHead->pPrev = n;
    else
        m_pTail = n;
    m_pHead = n;
    ++m_nCount;
    return ToPos(n);
}

POSITION CObList::AddTail(CObject* obj) {
    Node* n = new Node{nullptr, m_pTail, obj};
    if (m_pTail)
        m_pTail->pNext = n;
    else
        m_pHead = n;
    m_pTail = n;
    ++m_nCount;
    return ToPos(n);
}

void CObList::AppendList(const CObList* other) {
    if (other == nullptr) return;
    // Count first so that appending a list to itself terminates.
    int n = other->m_nCount;
    Node* p = other->m_pHead;
    for (int i = 0; i < n && p; ++i, p = p->pNext) AddTail(p->data);
}

POSITION CObList::InsertBefore(POSITION pos, CObject* obj) {
    Node* at = reinterpret_cast<Node*>(pos);
    // A null position inserts at the head here, while InsertAfter treats it as the tail.
    if (at == nullptr) return AddHead(obj);
    Node* n = new Node{at, at->pPrev, obj};
    if (at->pPrev)
        at->pPrev->pNext = n;
    else
        m_pHead = n;
    at->pPrev = n;
    ++m_nCount;
    return ToPos(n);
}

POSITION CObList::InsertAfter(POSITION pos, CObject* obj) {
    Node* at = reinterpret_cast<Node*>(pos);
    if (at == nullptr) return AddTail(obj);
    Node* n = new Node{at->pNext, at, obj};
    if (at->pNext)
        at->pNext->pPrev = n;
    else
        m_pTail = n;
    at->pNext = n;
    ++m_nCount;
    return ToPos(n);
}

CObject* CObList::GetHead() const { return m_pHead ? m_pHead->data : nullptr; }
CObject* CObList::GetTail() const { return m_pTail ? m_pTail->data : nullptr; }

// Repairs the neighbours, or head and tail at the ends, and lowers the count. The node itself is
// left for the caller to free.
CObList::Node* CObList::Unlink(Node* node) {
    if (node->pPrev)
        node->pPrev->pNext = node->pNext;
    else
        m_pHead = node->pNext;
    if (node->pNext)
        node->pNext->pPrev = node->pPrev;
    else
        m_pTail = node->pPrev;
    --m_nCount;
    return node;
}

// RemoveHead and RemoveTail hand the object back and never delete it, whatever the ownership flag
// says. RemoveAt deletes it when the list owns objects.
CObject* CObList::RemoveHead() {
    if (!m_pHead) return nullptr;
    Node* n = Unlink(m_pHead);
    CObject* obj = n->data;
    delete n;
    return obj;
}

CObject* CObList::RemoveTail() {
    if (!m_pTail) return nullptr;
    Node* n = Unlink(m_pTail);
    CObject* obj = n->data;
    delete n;
    return obj;
}

void CObList::RemoveAt(POSITION pos) {
    Node* n = reinterpret_cast<Node*>(pos);
    if (n == nullptr) return;
    Unlink(n);
    CObject* obj = n->data;
    delete n;
    if (m_bOwnsObjects) delete obj;
}

void CObList::RemoveAll() {
    Node* p = m_pHead;
    // The list is marked empty before the walk, so the fields are already consistent while the
    // objects are being deleted.
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
    while (p) {
        Node* next = p->pNext;
        if (m_bOwnsObjects) delete p->data;
        delete p;
        p = next;
    }
}

void CObList::DeleteAll() {
    // Forces ownership for this one clear, so objects are deleted even in a list built with
    // ownsObjects false. The old flag is then put back.
    bool owns = m_bOwnsObjects;
    m_bOwnsObjects = true;
    RemoveAll();
    m_bOwnsObjects = owns;
}

POSITION CObList::GetHeadPosition() const { return ToPos(m_pHead); }
POSITION CObList::GetTailPosition() const { return ToPos(m_pTail); }

// Returns the element at pos and moves pos to the next node; pos becomes null after the tail. A
// loop therefore starts at GetHeadPosition and calls GetNext while pos is not null.
CObject* CObList::GetNext(POSITION& pos) const {
    Node* n = reinterpret_cast<Node*>(pos);
    if (n == nullptr) return nullptr;
    pos = ToPos(n->pNext);
    return n->data;
}

CObject* CObList::GetPrev(POSITION& pos) const {
    Node* n = reinterpret_cast<Node*>(pos);
    if (n == nullptr) return nullptr;
    pos = ToPos(n->pPrev);
    return n->data;
}

CObject* CObList::GetAt(POSITION pos) const {
    Node* n = reinterpret_cast<Node*>(pos);
    return n ? n->data : nullptr;
}

void CObList::SetAt(POSITION pos, CObject* obj) {
    Node* n = reinterpret_cast<Node*>(pos);
    if (n) n->data = obj;
}

POSITION CObList::Find(const CObject* obj, POSITION startAfter) const {
    // Compares pointers, not contents. The search starts after startAfter, or at the head when
    // startAfter is null.
    Node* p = startAfter ? reinterpret_cast<Node*>(startAfter)->pNext : m_pHead;
    for (; p; p = p->pNext) {
        if (p->data == obj) return ToPos(p);
    }
    return nullptr;
}

POSITION CObList::FindIndex(int index) const {
    // Valid indexes run from 0 to count minus 1; for example, index 2 walks two links on from the
    // head.
    if (index < 0 || index >= m_nCount) return nullptr;
    Node* p = m_pHead;
    while (index-- > 0 && p) p = p->pNext;
    return ToPos(p);
}
