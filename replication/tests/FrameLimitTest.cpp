// A photo handed to the data service at the loop's frame limit: the first
// refusal of an import is a failure the user is told of, the later ones are
// reported as skipped, and none of them adds a row or an image.
#include <filesystem>
#include <string>

#include "data/managers/LoopCache.h"
#include "replication/tests/TablesServiceSupport.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Result = CDataServer::CreateFrameResult;

class FrameLimitTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::WorkersWorldTest::SetUp();
    AddLoop(kLoop, 0, "Small");
    Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 2 WHERE LOCAL_ID = 1");
    CLoopCache::Clear();
    thumb = (world.Temp() / "thumb.jpg").string();
    zoom = (world.Temp() / "zoom.jpg").string();
    qvtest::WriteFile(thumb, rtest::JpegBytes(64, 48, 10));
    qvtest::WriteFile(zoom, rtest::JpegBytes(320, 240, 20));
  }
  // An import starts: the limit is told again.
  static void StartImport() {
    RegKey general;
    ASSERT_TRUE(general.Open(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\General",
                             KEY_ALL_ACCESS, true));
    general.WriteDword("ShowExceedMaxFrameErrMesg", 1);
  }
  Result Add(const char* caption) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(kLoop);
    frame->SetCaption(caption);
    return CDataServer::Instance()->CreateFrame(frame, thumb.c_str(), zoom.c_str(), false);
  }

  static constexpr DWORD kLoop = 1;
  std::string thumb;
  std::string zoom;
};

TEST_F(FrameLimitTest, TheFirstRefusalOfAnImportFailsAndTheRestAreSkipped) {
  StartImport();
  EXPECT_EQ(Add("1st"), Result::kCreated);
  EXPECT_EQ(Add("2nd"), Result::kCreated);

  CDataServer::Instance()->ClearLastError();
  EXPECT_EQ(Add("3rd"), Result::kFailed);
  const CDataServerError error = CDataServer::Instance()->GetLastError();
  EXPECT_EQ(error.code, 1006);
  EXPECT_EQ(error.text.str(),
            "The maximum loop size has been reached - no more photos may be added to this loop.");

  CDataServer::Instance()->ClearLastError();
  EXPECT_EQ(Add("4th"), Result::kSkipped);
  EXPECT_EQ(Add("5th"), Result::kSkipped);
  EXPECT_EQ(CDataServer::Instance()->GetLastError().code, 0) << "a skipped photo is no error";

  StartImport();
  EXPECT_EQ(Add("next import"), Result::kFailed) << "the next import is told again";
  EXPECT_EQ(CDataServer::Instance()->GetLastError().code, 1006);

  EXPECT_EQ(Rows("SELECT CAPTION FROM QV_TAB_FRAME ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"1st", "2nd"}));
  EXPECT_EQ(GetZoomImageCache()->GetSize(), 2 * fs::file_size(zoom)) << "no image of a refusal";
}

}  // namespace
