/*
 * Exercises the reference-counted property bag: keys that can be set once, values that are owned
 * or borrowed depending on the constructor argument, and destruction on the last release. A small
 * value type counts its destructor runs in a global, which shows the tests when the bag frees what
 * it holds. The fixture zeroes that counter before each test, so counts do not leak from one test
 * into the next.
 */
#include "foundation/PropertyBag.h"

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/NotificationNames.h"
#include "testsupport/PrivateWorld.h"

namespace {

// Atomic because in the racing test the destructor runs on whichever worker thread happens to
// release last.
std::atomic<int> g_destroyed{0};

struct Tracked {
  explicit Tracked(int v) : value(v) {}
  ~Tracked() { ++g_destroyed; }
  int value;
};

class PropertyBagTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { g_destroyed = 0; }
};

TEST_F(PropertyBagTest, KeysAreSetOnceAndTheFirstValueStays) {
  CPropertyBagPtr bag(1);
  auto* first = new UINT(7);
  EXPECT_EQ(bag->SetValue(first, QVBagKey::LoopId), 1);
  auto* second = new UINT(8);
  EXPECT_EQ(bag->SetValue(second, QVBagKey::LoopId), 0);
  delete second;  // refused: still the caller's
  EXPECT_EQ(bag->GetValue(QVBagKey::LoopId), first);
  EXPECT_EQ(*static_cast<UINT*>(bag->GetValue("LoopId")), 7u);
  EXPECT_EQ(bag->GetValue("loopid"), nullptr) << "keys are case-sensitive";
  EXPECT_EQ(bag->GetValue(QVBagKey::FrameId), nullptr);

  EXPECT_EQ(bag->SetValue(new CString("caption"), QVBagKey::LoopCaption), 1);
  EXPECT_STREQ(*static_cast<CString*>(bag->GetValue(QVBagKey::LoopCaption)), "caption");
}

TEST_F(PropertyBagTest, LastReleaseFreesTheBagAndTheValuesItOwns) {
  CPropertyBag* bag = new CPropertyBag(1);
  EXPECT_EQ(bag->AddRef(), 1);
  bag->SetValue(new Tracked(1), "a");
  bag->SetValue(new Tracked(2), "b");
  EXPECT_EQ(bag->AddRef(), 2);
  EXPECT_EQ(bag->Release(), 1);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(bag->Release(), 0);
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(PropertyBagTest, ReleaseAtZeroDoesNothing) {
  CPropertyBag* bag = new CPropertyBag(1);
  bag->SetValue(new Tracked(1), "a");
  // A new bag starts at a count of zero, so this release has no reference to drop and must not
  // free anything. The AddRef and Release pair below is what really ends its life.
  EXPECT_EQ(bag->Release(), 0);
  EXPECT_EQ(g_destroyed, 0);
  ASSERT_NE(bag->GetValue("a"), nullptr) << "still alive";
  bag->AddRef();
  EXPECT_EQ(bag->Release(), 0);
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(PropertyBagTest, ABagThatDoesNotOwnItsValuesLeavesThemAlone) {
  Tracked kept(5);
  {
    CPropertyBagPtr bag(0);
    bag->SetValue(&kept, "kept");
    // Clearing forgets the key without deleting the object. The key can then be set again, so the
    // bag also holds a borrowed value when the scope ends.
    bag->Clear();
    EXPECT_EQ(bag->GetValue("kept"), nullptr);
    bag->SetValue(&kept, "kept");
  }
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(kept.value, 5);
}

TEST_F(PropertyBagTest, ReleasesRacingOnManyThreadsFreeExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    g_destroyed = 0;
    CPropertyBag* bag = new CPropertyBag(1);
    bag->SetValue(new Tracked(round), "v");
    constexpr int kHolders = 8;
    // All eight references are taken before a thread starts, otherwise an early release could
    // reach zero while others are still to come.
    for (int i = 0; i < kHolders; ++i)
      bag->AddRef();
    std::vector<std::thread> holders;
    for (int i = 0; i < kHolders; ++i)
      holders.emplace_back([bag] { bag->Release(); });
    for (auto& t : holders)
      t.join();
    EXPECT_EQ(g_destroyed, 1);
  }
}

}  // namespace
