/*
 * Checks the order in which the eviction policy gives up cached objects, and the file that carries
 * this order from one run to the next. Victims come from the group that entered first, and within
 * it from its oldest object. The fixture supplies a private folder, a fixed example of three
 * pairs, and Drain, which turns the state of a policy into a list that tests can compare. Tests
 * feed a policy through its notifications or from a file, then drain it. Save and Drain both leave
 * the policy they work on empty.
 */
#include "foundation/cache/EvictionPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class EvictionPolicyTest : public qvtest::PrivateWorldTest {
 protected:
  std::string File() const { return (world.Root() / "EvictionPolicy.dat").string(); }

  // Takes every victim in turn, as a cache that keeps evicting would.
  static std::vector<ObjectKey> Drain(CEvictionPolicy& policy) {
    std::vector<ObjectKey> order;
    DWORD g, o;
    while (policy.ChooseVictim(g, o)) {
      order.emplace_back(g, o);
      // OnRemoved makes the policy forget the pair just named, so the next round reaches another
      // one and the loop can end.
      policy.OnRemoved(g, o);
    }
    return order;
  }

  // Spells out 32-bit words low byte first by shifting, so the expected file does not depend on
  // the byte order of the machine: 5 becomes 05 00 00 00.
  static std::string Bytes(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(w >> (8 * i)));
    return out;
  }

  // Loop 3 frame 7, then loop 5 frames 10 and 11, saved and loaded again.
  void LoadExample(CEvictionPolicy& policy) {
    CEvictionPolicy writer;
    writer.OnStored(3, 7, "");
    writer.OnStored(5, 10, "");
    writer.OnStored(5, 11, "");
    writer.Save(File().c_str());
    policy.Load(File().c_str());
  }
};

TEST_F(EvictionPolicyTest, SavesTheDocumentedBytes) {
  CEvictionPolicy policy;
  policy.OnStored(3, 7, "");
  policy.OnStored(5, 10, "");
  policy.OnStored(5, 11, "");
  ASSERT_TRUE(policy.Save(File().c_str()));
  // Groups and pairs are both written newest first: 2 groups, then 2 pairs of loop 5 with frame 11
  // before frame 10, then 1 pair of loop 3. Victims come off the other end.
  EXPECT_EQ(qvtest::ReadFile(File()), Bytes({2, 2, 5, 11, 5, 10, 1, 3, 7}));
  EXPECT_EQ(qvtest::ReadFile(File()).size(), 36u);
  DWORD g, o;
  EXPECT_FALSE(policy.ChooseVictim(g, o));  // saving forgets
}

TEST_F(EvictionPolicyTest, LoadRestoresTheSavedOrder) {
  CEvictionPolicy policy;
  LoadExample(policy);
  EXPECT_EQ(Drain(policy), (std::vector<ObjectKey>{{3, 7}, {5, 10}, {5, 11}}));
}

TEST_F(EvictionPolicyTest, HitsMoveObjectsWithinTheirGroupOnly) {
  struct Case {
    const char* name;
    ObjectKey hit;
    std::vector<ObjectKey> victims;
  };
  const Case cases[] = {
      // Loop 3 loses its only pair and enters again, at the front.
      {"lone object", {3, 7}, {{5, 10}, {5, 11}, {3, 7}}},
      // Loop 5 keeps its place; frame 10 becomes its newest.
      {"within group", {5, 10}, {{3, 7}, {5, 11}, {5, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEvictionPolicy policy;
    // Each case loads afresh, since the hit changes the order and Drain empties the policy.
    LoadExample(policy);
    policy.OnHit(c.hit.first, c.hit.second);
    EXPECT_EQ(Drain(policy), c.victims);
  }
}

TEST_F(EvictionPolicyTest, GroupRemovalClearingAndVictimLists) {
  CEvictionPolicy policy;
  for (DWORD loop = 1; loop <= 3; ++loop)
    for (DWORD frame = 1; frame <= 2; ++frame)
      policy.OnStored(loop, frame * 10 + loop, "");
  std::vector<ObjectKey> victims;
  // Six objects are held, but in three groups, and the list takes one victim per group, so four
  // cannot be had. Two can: the oldest of loops 1 and 2, numbered 10 + 1 = 11 and 10 + 2 = 12.
  EXPECT_FALSE(policy.GetVictims(victims, 4));
  ASSERT_TRUE(policy.GetVictims(victims, 2));
  EXPECT_EQ(victims, (std::vector<ObjectKey>{{1, 11}, {2, 12}}));

  policy.OnGroupRemoved(1);
  DWORD g, o;
  ASSERT_TRUE(policy.ChooseVictim(g, o));
  EXPECT_EQ(ObjectKey(g, o), ObjectKey(2, 12));
  // Neither a failed store nor a miss may enter an object: a pair with no file behind it would
  // later be named as a victim and free nothing.
  policy.OnStoreFailed(9, 9, "");
  policy.OnMiss(9, 9);
  EXPECT_FALSE(policy.Holds(9, 9));
  policy.OnCleared();
  EXPECT_FALSE(policy.ChooseVictim(g, o));
}

TEST_F(EvictionPolicyTest, DamagedFilesKeepTheCompletePairsBeforeTheDamage) {
  const std::string full = Bytes({2, 2, 5, 11, 5, 10, 1, 3, 7});
  struct Case {
    size_t keep;
    std::vector<ObjectKey> victims;
  };
  const Case cases[] = {
      {0, {}},
      {3, {}},
      {8, {}},                   // a group count with nothing after it
      {16, {{5, 11}}},           // one pair
      {20, {{5, 11}}},           // half of the second pair
      {28, {{5, 10}, {5, 11}}},  // loop 5 whole, loop 3's count only
      {36, {{3, 7}, {5, 10}, {5, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    // Words take 4 bytes, so 20 bytes end after 2, 2, 5, 11, 5: the pair (5, 11) is whole and the
    // lone 5 is dropped. As the newest pairs stand first, a cut loses the oldest.
    qvtest::WriteFile(File(), full.substr(0, c.keep));
    CEvictionPolicy policy;
    EXPECT_TRUE(policy.Load(File().c_str()));
    EXPECT_EQ(Drain(policy), c.victims);
  }
}

TEST_F(EvictionPolicyTest, DuplicatesAndGarbageAreHarmless) {
  // One group of three pairs in which (4, 1) stands twice. It comes out once, and (4, 2), last in
  // the file and so the oldest, goes first.
  qvtest::WriteFile(File(), Bytes({1, 3, 4, 1, 4, 1, 4, 2}));
  CEvictionPolicy policy;
  policy.Load(File().c_str());
  EXPECT_EQ(Drain(policy), (std::vector<ObjectKey>{{4, 2}, {4, 1}}));

  // Counts claiming billions of entries end at the end of the file.
  qvtest::WriteFile(File(), Bytes({0xFFFFFFFF, 0xFFFFFFFF, 6, 6}));
  policy.Load(File().c_str());
  EXPECT_EQ(Drain(policy), (std::vector<ObjectKey>{{6, 6}}));

  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(42);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage)
    c = static_cast<char>(random());
  qvtest::WriteFile(File(), garbage);
  policy.Load(File().c_str());
  // Whatever it read, the lists agree with the index: every victim named
  // can be removed and the policy ends empty.
  size_t named = Drain(policy).size();
  // A pair takes 8 bytes, so 65,536 bytes cannot hold more than 8,192 of them.
  EXPECT_LE(named, garbage.size() / 8);
  EXPECT_EQ(policy.GroupCount(), 0u);

  CEvictionPolicy empty;
  empty.Load((world.Root() / "missing.dat").c_str());
  EXPECT_EQ(empty.GroupCount(), 0u);
}

TEST_F(EvictionPolicyTest, LargeFilesLoadWhole) {
  // 20,000 pairs in 100 loops: far more than one read of the file brings in.
  CEvictionPolicy writer;
  for (DWORD loop = 1; loop <= 100; ++loop)
    for (DWORD frame = 1; frame <= 200; ++frame)
      writer.OnStored(loop, loop * 1000 + frame, "");
  writer.Save(File().c_str());
  // One word for the group count, one count per loop and two words per pair: 4 + 400 + 160,000 =
  // 160,404 bytes.
  ASSERT_EQ(fs::file_size(File()), 4u + 100 * 4 + 20000 * 8);

  CEvictionPolicy policy;
  policy.Load(File().c_str());
  EXPECT_EQ(policy.GroupCount(), 100u);
  const std::vector<ObjectKey> order = Drain(policy);
  ASSERT_EQ(order.size(), 20000u);
  EXPECT_EQ(order.front(), ObjectKey(1, 1001));
  EXPECT_EQ(order.back(), ObjectKey(100, 100200));
}

TEST_F(EvictionPolicyTest, SaveReplacesTheFileWhole) {
  // The old file is longer than the 16 bytes that follow it, so a save that wrote over it without
  // cutting it would leave a tail of z.
  qvtest::WriteFile(File(), std::string(1000, 'z'));
  CEvictionPolicy policy;
  policy.OnStored(1, 2, "");
  policy.Save(File().c_str());
  EXPECT_EQ(qvtest::ReadFile(File()), Bytes({1, 1, 1, 2}));
  std::vector<std::string> names;
  // A temporary file left beside the saved one would show up here as a second name.
  for (const auto& e : fs::directory_iterator(world.Root()))
    if (e.is_regular_file()) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"EvictionPolicy.dat"});
}

}  // namespace
