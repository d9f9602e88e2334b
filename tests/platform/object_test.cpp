/*
 * Tests the runtime-class records of CObject and the CObList list. Animal is declared DYNCREATE,
 * and Dog and Stone are declared DYNAMIC, so only Animal can be built from its record. IsKindOf
 * follows each record's base-class link. Every Animal destructor bumps g_destroyed, which lets the
 * list tests see which operations delete their objects. An owning list (constructed with true)
 * deletes what it removes or still holds at destruction, RemoveHead and RemoveTail hand the object
 * back to the caller, and DeleteAll deletes whatever the ownership. Each test resets the counter
 * before the step it checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorovodoz/platform/object.h"

namespace {

// Counts Animal destructions. Stack Animals also add to it when they leave scope, so tests reset
// it right before each counted step.
int g_destroyed = 0;

class Animal : public CObject {
    // DYNCREATE is what lets RUNTIME_CLASS(Animal)->CreateObject build an Animal; Dog and Stone
    // have only DYNAMIC records.
    DECLARE_DYNCREATE(Animal)
public:
    ~Animal() override { ++g_destroyed; }
    // Identifies each Animal when the tests check list order.
    int tag = 0;
};

class Dog : public Animal {
    DECLARE_DYNAMIC(Dog)
};

class Stone : public CObject {
    DECLARE_DYNAMIC(Stone)
};

// Each IMPLEMENT names the base class that the record links to; IsKindOf walks these links up to
// CObject.
IMPLEMENT_DYNCREATE(Animal, CObject)
IMPLEMENT_DYNAMIC(Dog, Animal)
IMPLEMENT_DYNAMIC(Stone, CObject)

Animal* MakeAnimal(int tag) {
    // Heap-allocated, because owning lists and DeleteAll delete their elements.
    auto* a = new Animal;
    a->tag = tag;
    return a;
}

// GetNext returns the element at pos and moves pos on; it leaves pos null after the last element,
// which ends the loop. Every element must be an Animal for the cast.
std::vector<int> Tags(const CObList& list) {
    std::vector<int> tags;
    for (POSITION pos = list.GetHeadPosition(); pos;) tags.push_back(static_cast<Animal*>(list.GetNext(pos))->tag);
    return tags;
}

}  // namespace

TEST(CObject, RunTimeClassTestFollowsDerivation) {
    Dog dog;
    Stone stone;
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(Dog)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(Animal)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(dog.IsKindOf(RUNTIME_CLASS(Stone)));
    EXPECT_FALSE(stone.IsKindOf(RUNTIME_CLASS(Animal)));
    // A null class record matches nothing.
    EXPECT_FALSE(dog.IsKindOf(nullptr));
    EXPECT_STREQ(dog.GetRuntimeClass()->m_lpszClassName, "Dog");
    EXPECT_EQ(RUNTIME_CLASS(Dog)->m_pBaseClass, RUNTIME_CLASS(Animal));
    // CObList has its own record, so a list is itself a CObject and can be an element of another
    // list.
    EXPECT_STREQ(RUNTIME_CLASS(CObList)->m_lpszClassName, "CObList");
}

TEST(CObject, OnlyDynCreateClassesCanBeCreatedByRecord) {
    // CreateObject returns a new object that the caller must delete. For a class without DYNCREATE
    // it returns null.
    CObject* made = RUNTIME_CLASS(Animal)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(Animal)));
    delete made;
    EXPECT_EQ(RUNTIME_CLASS(Stone)->CreateObject(), nullptr);
}

TEST(CObList, PositionsInsertFindAndRemove) {
    // An owning list: elements it removes with RemoveAt, or still holds when destroyed, are
    // deleted.
    CObList list(true);
    // AddTail returns the new element's position, which is kept here to insert after it. The list
    // grows 2 → 1,2 → 1,2,4 → 1,2,3,4 → 0,1,2,3,4.
    POSITION p2 = list.AddTail(MakeAnimal(2));
    list.AddHead(MakeAnimal(1));
    list.AddTail(MakeAnimal(4));
    list.InsertAfter(p2, MakeAnimal(3));
    list.InsertBefore(list.GetHeadPosition(), MakeAnimal(0));
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.GetCount(), 5);

    // FindIndex counts from zero, so index 3 is the element tagged 3.
    CObject* three = list.GetAt(list.FindIndex(3));
    EXPECT_EQ(static_cast<Animal*>(three)->tag, 3);
    EXPECT_EQ(list.Find(three), list.FindIndex(3));
    // The search begins after the given position, so starting at three's own position finds
    // nothing past it.
    EXPECT_EQ(list.Find(three, list.FindIndex(3)), nullptr);
    // With five elements, index 5 is one past the end; both it and a negative index give null.
    EXPECT_EQ(list.FindIndex(5), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);

    // Walking backwards.
    std::vector<int> back;
    // GetPrev mirrors GetNext: it returns the element and moves pos toward the head, leaving it
    // null before the head.
    for (POSITION pos = list.GetTailPosition(); pos;) back.push_back(static_cast<Animal*>(list.GetPrev(pos))->tag);
    EXPECT_EQ(back, (std::vector<int>{4, 3, 2, 1, 0}));

    g_destroyed = 0;
    list.RemoveAt(list.Find(three));  // owned: deleted
    EXPECT_EQ(g_destroyed, 1);
    CObject* head = list.RemoveHead();  // handed over, not deleted
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(static_cast<Animal*>(head)->tag, 0);
    delete head;
    CObject* tail = list.RemoveTail();
    EXPECT_EQ(static_cast<Animal*>(tail)->tag, 4);
    delete tail;
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(static_cast<Animal*>(list.GetHead())->tag, 1);
    EXPECT_EQ(static_cast<Animal*>(list.GetTail())->tag, 2);
}

// a and b live on the stack. Their own destructors bump the counter only when the test ends, after
// every check.
TEST(CObList, OwnershipDecidesWhetherObjectsAreDeleted) {
    Animal a, b;
    {
        CObList borrowed;
        borrowed.AddTail(&a);
        borrowed.AddTail(&b);
        g_destroyed = 0;
        borrowed.RemoveAll();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_TRUE(borrowed.IsEmpty());
        // Left in the list on purpose: a borrowing list must not delete a stack object when it is
        // destroyed.
        borrowed.AddTail(&a);
    }  // destroying a borrowing list leaves its objects alone
    EXPECT_EQ(g_destroyed, 0);

    g_destroyed = 0;
    {
        CObList owning(true);
        owning.AddTail(MakeAnimal(1));
        owning.AddTail(MakeAnimal(2));
    }
    EXPECT_EQ(g_destroyed, 2);

    g_destroyed = 0;
    CObList borrowed;
    borrowed.AddTail(MakeAnimal(1));
    borrowed.AddTail(MakeAnimal(2));
    // The ownership flag stays false afterwards.
    borrowed.DeleteAll();  // deletes whatever the ownership
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(borrowed.IsEmpty());
    EXPECT_FALSE(borrowed.OwnsObjects());
}

TEST(CObList, EmptyListOperationsAreHarmless) {
    CObList list;
    // On an empty list, the get and remove calls return null, GetNext with a null position returns
    // null, and RemoveAt(nullptr) does nothing.
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    POSITION pos = nullptr;
    EXPECT_EQ(list.GetNext(pos), nullptr);
    list.RemoveAt(nullptr);
    Animal a;
    list.AddTail(&a);
    // Only the one element present at the start is appended, so the count becomes 2 rather than
    // the append running on forever.
    list.AppendList(&list);  // appending a list to itself doubles it once
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), &a);
    // A list added with AddTail is one element.
    CObList lists;
    // The list goes in as a single CObject element, not element by element.
    lists.AddTail(&list);
    EXPECT_EQ(lists.GetCount(), 1);
    EXPECT_EQ(lists.GetHead(), &list);
    // Empties the borrowing list, which holds the stack object a twice, without deleting a.
    list.RemoveAll();
}
