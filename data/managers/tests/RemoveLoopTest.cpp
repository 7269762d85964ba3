/*
 * Checks that removing a loop clears its rows, comments, cached images, folder and cache entry
 * while its neighbours stay. The constructor builds two loops with similar data, and each test
 * removes one id and looks at both sides. Links placed in the loops folder point to a file and a
 * folder outside it, whose content must survive. The id of the removed loop is also recorded in
 * the settings, which the tests read back as 0 when nothing was removed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CLoopItem.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGeneral = "SOFTWARE\\Quorvale Player\\Settings\\General";

// Two loops with frames, comments, cached images and folders; things outside
// the loops folder that links inside it point at.
class RemoveLoopTest : public qvtest::TablesTest {
 protected:
  RemoveLoopTest() {
    RegKey general(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true);
    AddLoop({.localId = 12, .loopId = 512});
    AddLoop({.localId = 13, .loopId = 513});
    AddFrame(12, 1, 101, 1);
    AddFrame(12, 2, 102, 2);
    AddFrame(13, 3, 103, 1);
    AddComment(1, 901, 12, 1, 10);
    // This comment has frame id 0, so it can be found by its loop but not through a frame of the
    // loop.
    AddComment(2, 902, 12, 0, 11);
    AddComment(3, 903, 13, 3, 12);
    thumbs->Put(12, 1, Source("t1").c_str());
    thumbs->Put(12, 2, Source("t2").c_str());
    thumbs->Put(13, 3, Source("t3").c_str());
    zooms->Put(12, 1, Source("z1").c_str());
    zooms->Put(13, 3, Source("z3").c_str());

    qvtest::WriteFile(Loops() / "12/loopdata.xml", "<loop id=\"12\"/>");
    qvtest::WriteFile(Loops() / "12/Originals/1", "original");
    // The name begins with 12 and the content names loop 12, yet the folder is not that loop's and
    // must stay.
    qvtest::WriteFile(Loops() / "12-draft/loopdata.xml", "<loop id=\"12\"/>");
    qvtest::WriteFile(Loops() / "13/loopdata.xml", "<loop id=\"13\"/>");
    qvtest::WriteFile(Outside() / "keep.txt", "outside");
    fs::create_directories(Loops() / "12/Thumbs");
    fs::create_symlink(Outside() / "keep.txt", Loops() / "12/Thumbs/1");
    fs::create_directory_symlink(Outside(), Loops() / "12/Zooms");
  }

  fs::path Loops() const { return Data() / "Loops"; }
  fs::path Outside() const { return world.Root() / "outside"; }
  DWORD DeletedMark() {
    return RegKey(HKEY_CURRENT_USER, kGeneral).ReadDword("DeletedLoopLocalID", 0);
  }

  CLoopManagerBase loops;
};

TEST_F(RemoveLoopTest, RemovesRowsCommentsImagesFolderAndCacheEntryAndNothingElse) {
  // Caching loop 13 first shows that the removal does not empty the whole cache.
  auto cached = std::make_shared<CLoopItem>();
  loops.GetLoopById(13, cached);

  loops.RemoveLoop(12);

  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_LOOP"), (std::vector<std::string>{"13"}));
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_FRAME"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS"), (std::vector<std::string>{"3"}));
  EXPECT_FALSE(thumbs->Contains(12, 1));
  EXPECT_FALSE(thumbs->Contains(12, 2));
  EXPECT_FALSE(zooms->Contains(12, 1));
  EXPECT_TRUE(thumbs->Contains(13, 3));
  EXPECT_TRUE(zooms->Contains(13, 3));
  // symlink_status examines the entry itself without following it, so even a link with no target
  // left behind would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Loops() / "12")));
  EXPECT_TRUE(fs::exists(Loops() / "12-draft/loopdata.xml"));
  EXPECT_TRUE(fs::exists(Loops() / "13/loopdata.xml"));
  EXPECT_EQ(qvtest::ReadFile(Outside() / "keep.txt"), "outside") << "links are not followed";
  EXPECT_FALSE(CLoopCache::Contains(12));
  EXPECT_TRUE(CLoopCache::Contains(13));
  EXPECT_EQ(DeletedMark(), 12u);
}

TEST_F(RemoveLoopTest, MissingLoopRemovesNothing) {
  // No row has id 14. The call must return without throwing, and the deleted mark must stay at 0.
  loops.RemoveLoop(14);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM QV_TAB_LOOP"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM QV_TAB_FRAME"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(fs::exists(Loops() / "12/loopdata.xml"));
  EXPECT_EQ(DeletedMark(), 0u);
}

TEST_F(RemoveLoopTest, LoopFolderThatIsALinkIsRemovedAsTheLinkOnly) {
  // Replaces the real folder by a link, so that deleting through it would empty the outside
  // folder.
  fs::remove_all(Loops() / "13");
  fs::create_directory_symlink(Outside(), Loops() / "13");
  loops.RemoveLoop(13);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Loops() / "13")));
  EXPECT_EQ(qvtest::ReadFile(Outside() / "keep.txt"), "outside");
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_LOOP"), (std::vector<std::string>{"12"}));
}

}  // namespace
