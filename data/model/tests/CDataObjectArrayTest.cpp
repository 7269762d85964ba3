/*
 * Checks the pointer array that the typed arrays build on: how it grows up to a fixed cap,
 * inserts, removes, copies, compares and searches, and above all who releases an element. Probe
 * counts its destructor calls in one static counter, which the fixture sets to zero for each test,
 * so a removal can be told from a release. RemoveAt and SetAt drop a pointer without releasing it;
 * in an owning array Delete, DeleteAt, RemoveAll and the destructor do release.
 */
#include "data/model/CDataObjectArray.h"

#include <gtest/gtest.h>

#include "data/model/CContactArray.h"
#include "testsupport/PrivateWorld.h"

namespace {

// Counts how many of its kind were destroyed.
class Probe : public CDataObject {
 public:
  explicit Probe(int value = 0) : value(value) {}
  ~Probe() override { ++destroyed; }
  CDataObject* CreateInstance() const override { return new Probe(); }
  void CopyFrom(const CDataObject& other) override {
    // The cast is unchecked, so a Probe may be copied from or compared with another Probe and
    // nothing else.
    value = static_cast<const Probe&>(other).value;
  }
  bool IsEqual(const CDataObject& other) const override {
    return value == static_cast<const Probe&>(other).value;
  }
  void Reset() override { value = 0; }

  int value;
  static inline int destroyed = 0;
};

class CDataObjectArrayTest : public qvtest::PrivateWorldTest {
 protected:
  CDataObjectArrayTest() { Probe::destroyed = 0; }
};

std::vector<int> Values(const CDataObjectArray& array) {
  std::vector<int> values;
  for (int i = 0; i < array.GetCount(); ++i) {
    values.push_back(static_cast<Probe*>(array.GetAt(i))->value);
  }
  return values;
}

TEST_F(CDataObjectArrayTest, DefaultsAndGrowth) {
  CDataObjectArray array;
  EXPECT_EQ(array.GetCapacity(), 10);
  EXPECT_EQ(array.GetGrowBy(), 5);
  EXPECT_TRUE(array.OwnsElements());
  // The eleventh Add finds the capacity of 10 used up and grows it by 5 to 15.
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(array.Add(new Probe(i)), i);
  EXPECT_EQ(array.GetCapacity(), 15);

  // A grow-by that would never make room still adds one slot at a time.
  CDataObjectArray stubborn(0, 0, true);
  EXPECT_EQ(stubborn.Add(new Probe(1)), 0);
  EXPECT_EQ(stubborn.Add(new Probe(2)), 1);
  EXPECT_EQ(Values(stubborn), (std::vector<int>{1, 2}));
}

TEST_F(CDataObjectArrayTest, ReserveStaysBetweenTheCountAndTheCap) {
  CDataObjectArray array;
  for (int i = 0; i < 4; ++i)
    array.Add(new Probe(i));
  // Shrinks from 10 but stops at the 4 elements in use, so none is lost.
  array.Reserve(2);
  EXPECT_EQ(array.GetCapacity(), 4);
  array.Reserve(100000);
  EXPECT_EQ(array.GetCapacity(), CDataObjectArray::kMaxCapacity);
  EXPECT_EQ(Values(array), (std::vector<int>{0, 1, 2, 3}));
  array.RemoveAll();
  array.Reserve(0);
  EXPECT_EQ(array.GetCapacity(), 0);
  EXPECT_EQ(array.Add(new Probe(9)), 0);
}

TEST_F(CDataObjectArrayTest, FullArrayRefusesToGrow) {
  // Starts 2 below the cap with a step of 5, so growing would overshoot by 3 and must be clipped
  // to the cap. The array must not own its elements, because one object fills each slot.
  CDataObjectArray array(CDataObjectArray::kMaxCapacity - 2, 5, false);
  Probe shared;
  for (int i = 0; i < CDataObjectArray::kMaxCapacity; ++i)
    ASSERT_GE(array.Add(&shared), 0) << i;
  EXPECT_EQ(array.GetCapacity(), CDataObjectArray::kMaxCapacity);
  EXPECT_EQ(array.Add(&shared), -1);
  EXPECT_EQ(array.InsertAt(0, &shared), -1);
  EXPECT_EQ(array.GetCount(), CDataObjectArray::kMaxCapacity);
}

TEST_F(CDataObjectArrayTest, InsertRemoveAndRelease) {
  CDataObjectArray array;
  auto* one = new Probe(1);
  auto* three = new Probe(3);
  array.Add(one);
  array.Add(three);
  EXPECT_EQ(array.InsertAt(1, new Probe(2)), 1);
  // An index equal to the count appends; 9 lies past the end and is refused, so one is not added
  // twice.
  EXPECT_EQ(array.InsertAt(3, new Probe(4)), 3);
  EXPECT_EQ(array.InsertAt(9, one), -1);
  EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(array.IndexOf(three), 2);
  EXPECT_EQ(array.Contains(three), three);

  // From here the test has to keep the pointer to one itself, until SetAt puts it back below.
  array.RemoveAt(0);  // taken out, not released
  EXPECT_EQ(Probe::destroyed, 0);
  EXPECT_EQ(array.IndexOf(one), -1);
  EXPECT_EQ(array.Contains(one), nullptr);

  Probe outsider(7);
  array.Remove(&outsider);
  EXPECT_EQ(Values(array), (std::vector<int>{2, 3, 4}));

  array.Delete(three);
  EXPECT_EQ(Probe::destroyed, 1);
  array.DeleteAt(0);
  EXPECT_EQ(Probe::destroyed, 2);
  EXPECT_EQ(Values(array), (std::vector<int>{4}));

  // Takes over the element before SetAt drops its pointer, otherwise it would leak.
  std::unique_ptr<CDataObject> four(array.GetAt(0));
  array.SetAt(0, one);  // the old element is not released
  EXPECT_EQ(Probe::destroyed, 2);
  EXPECT_EQ(array.GetAt(1), nullptr);
  EXPECT_EQ(array.GetAt(-1), nullptr);
  EXPECT_EQ(array.RemoveAll(), 1);
  EXPECT_EQ(Probe::destroyed, 3);
  four.reset();
  EXPECT_EQ(array.GetCount(), 0);
}

TEST_F(CDataObjectArrayTest, DestructorReleasesOnlyWhenOwning) {
  Probe kept(1);
  {
    CDataObjectArray view(false);
    view.Add(&kept);
  }
  EXPECT_EQ(Probe::destroyed, 0);
  {
    CDataObjectArray owner;
    owner.Add(new Probe(2));
    owner.Add(nullptr);
  }
  EXPECT_EQ(Probe::destroyed, 1);
}

TEST_F(CDataObjectArrayTest, CopyFromClonesEveryElement) {
  Probe a(1), b(2);
  CDataObjectArray view(20, 3, false);
  view.Add(&a);
  view.Add(&b);

  CDataObjectArray copy;
  copy.Add(new Probe(99));
  copy.CopyFrom(view);
  // The released one is the 99 that the copy held before.
  EXPECT_EQ(Probe::destroyed, 1);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));
  EXPECT_NE(copy.GetAt(0), &a);
  EXPECT_EQ(copy.GetGrowBy(), 3);
  EXPECT_EQ(copy.GetCapacity(), 20);
  // The clones are the copy's own, even though the source only points.
  EXPECT_TRUE(copy.OwnsElements());
  EXPECT_TRUE(copy.IsEqual(view));

  // Copying onto itself must not release the elements before they are cloned.
  copy.CopyFrom(copy);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));

  std::unique_ptr<CDataObject> clone(copy.Clone());
  EXPECT_TRUE(clone->IsEqual(copy));
}

TEST_F(CDataObjectArrayTest, EqualityFollowsOrder) {
  CContactArray first, same, reversed;
  for (int id : {1, 2}) {
    auto* c = new CContactItem();
    c->SetLocalId(id);
    first.Add(c);
    // Each array owns its elements, so they need separate clones; a shared pointer would be
    // released twice.
    same.Add(c->Clone());
  }
  reversed.Add(first.GetAt(1)->Clone());
  reversed.Add(first.GetAt(0)->Clone());
  EXPECT_TRUE(first.IsEqual(same));
  EXPECT_FALSE(first.IsEqual(reversed));
  same.DeleteAt(1);
  EXPECT_FALSE(first.IsEqual(same));
}

TEST_F(CDataObjectArrayTest, SearchesAndVisits) {
  CDataObjectArray array;
  for (int v : {5, 8, 5, 9})
    array.Add(new Probe(v));
  auto is = [](CDataObject* e, void* data) {
    return static_cast<Probe*>(e)->value == *static_cast<int*>(data);
  };
  int five = 5, none = 4;
  EXPECT_EQ(array.FindFirst(is, &five), array.GetAt(0));
  EXPECT_EQ(array.FindLast(is, &five), array.GetAt(2));
  EXPECT_EQ(array.FindFirst(is, &none), nullptr);

  int sum = 0;
  // ForEach returns the number of elements visited, 4; the callback adds 5 + 8 + 5 + 9 = 27
  // through the untyped pointer.
  EXPECT_EQ(
      array.ForEach([](CDataObject* e,
                       void* data) { *static_cast<int*>(data) += static_cast<Probe*>(e)->value; },
                    &sum),
      4);
  EXPECT_EQ(sum, 27);

  // Resets each element in place; the four stay in the array, unlike after RemoveAll.
  array.Reset();
  EXPECT_EQ(Values(array), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
