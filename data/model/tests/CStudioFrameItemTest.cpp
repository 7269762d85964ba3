/*
 * Checks three rules of the studio frame record: when it counts as stored, what CopyFrom takes
 * over, and how its plug-in data is ordered. Each test builds its own frames and reads them back
 * through the getters. The record is also used as a plain CFrameItem, in a call through a base
 * reference, and copied from one.
 */
#include "data/model/CStudioFrameItem.h"

#include <gtest/gtest.h>

#include "testsupport/PrivateWorld.h"

namespace {

class CStudioFrameItemTest : public qvtest::PrivateWorldTest {};

// A non-zero id is not enough: id 5 is stored with the flag false but not with it true, and id 0
// is not stored even with the flag false.
TEST_F(CStudioFrameItemTest, StoredMeansALocalIdOnTheService) {
  struct Case {
    DWORD id;
    bool not_on_service;
    bool stored;
  };
  for (const Case& c : {Case{5, false, true}, Case{5, true, false}, Case{0, false, false}}) {
    SCOPED_TRACE(c.id);
    CStudioFrameItem frame;
    // Through the frame's own slot, as the local loop store calls it.
    static_cast<CFrameItem&>(frame).SetLocalId(c.id, c.not_on_service);
    EXPECT_EQ(frame.GetLocalId(), c.id);
    EXPECT_EQ(frame.IsNotOnService(), c.not_on_service);
    EXPECT_EQ(frame.IsStored(), c.stored);
  }
  CStudioFrameItem fresh;
  EXPECT_FALSE(fresh.IsStored());
  EXPECT_EQ(fresh.GetPluginDataCount(), 0);
}

TEST_F(CStudioFrameItemTest, CopyTakesPathsAndChangeValuesButNotFlagOrPluginData) {
  CStudioFrameItem source;
  source.SetLocalId(9, true);
  source.SetCaption("c");
  source.SetThumbnailPath("/t");
  source.SetZoomImagePath("/z");
  source.SetLocalModify(1);
  source.SetZoomModify(2);
  source.SetThumbModify(3);
  source.SetPluginData("Retoucher", "<x/>");

  CStudioFrameItem target;
  // Present before the copy, so that plug-in data replaced or added from the source would change
  // the count of 1 or the name read below.
  target.SetPluginData("Other", "kept");
  target.CopyFrom(source);
  EXPECT_EQ(target.GetCaption(), "c");
  EXPECT_EQ(target.GetLocalId(), 9u);
  EXPECT_EQ(target.GetThumbnailPath(), "/t");
  EXPECT_EQ(target.GetZoomImagePath(), "/z");
  EXPECT_EQ(target.GetLocalModify(), 1);
  EXPECT_EQ(target.GetZoomModify(), 2);
  EXPECT_EQ(target.GetThumbModify(), 3);
  EXPECT_FALSE(target.IsNotOnService());
  CString name, data;
  ASSERT_EQ(target.GetPluginDataCount(), 1);
  ASSERT_TRUE(target.GetPluginDataAt(0, name, data));
  EXPECT_EQ(name, "Other");

  // From a plain frame only the frame fields come over.
  CFrameItem plain;
  plain.SetCaption("plain");
  target.CopyFrom(plain);
  EXPECT_EQ(target.GetCaption(), "plain");
  EXPECT_EQ(target.GetThumbnailPath(), "/t");
}

TEST_F(CStudioFrameItemTest, PluginDataIsKeptInNameOrder) {
  CStudioFrameItem frame;
  // Names go in out of order and zeta twice; the second call replaces the value, so three entries
  // remain and zeta reads 4.
  frame.SetPluginData("zeta", "1");
  frame.SetPluginData("Alpha", "2");
  frame.SetPluginData("beta", "3");
  frame.SetPluginData("zeta", "4");
  ASSERT_EQ(frame.GetPluginDataCount(), 3);
  std::vector<std::string> entries;
  CString name, data;
  for (int i = 0; frame.GetPluginDataAt(i, name, data); ++i) {
    entries.push_back(name.str() + "=" + data.str());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"Alpha=2", "beta=3", "zeta=4"}));
  // Preset so that a refused index, one past the last (3) or negative, can be seen to leave the
  // output untouched.
  name = "unchanged";
  EXPECT_FALSE(frame.GetPluginDataAt(3, name, data));
  EXPECT_FALSE(frame.GetPluginDataAt(-1, name, data));
  EXPECT_EQ(name, "unchanged");
}

}  // namespace
