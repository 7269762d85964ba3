// The remote replicator's frame and image operations called directly, as
// the replication thread and ProcessRemoteRequest call them.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/managers/FrameManagerBase.h"
#include "foundation/NotificationNames.h"
#include "replication/tests/TablesServiceSupport.h"

namespace {

namespace fs = std::filesystem;

// Calls a CRemoteReplicator directly, without going through the request queue, and compares what
// it throws, sends and writes. SetUp leaves loop 12 known on both sides, with photo 1 uploaded and
// photo 2 only local, so a test picks its case by local id; loop 99 and photo 77 have no row at
// all. Sent counts the requests logged after SetUp, which is how a test proves that a refusal came
// before any call. Later tests reach the same transfers through CFrameManagerBase and
// CLocalReplicator.
constexpr DWORD kLoop = 12;

// Turns a thrown service error into a value, so that code and text can be compared in one
// assertion. Code -1 with an empty text means that the action returned normally. Other exception
// types are not caught and fail the test.
std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CServiceException& e) {
    return {e.GetCode(), e.GetMessage()};
  }
  return {-1, ""};
}

class RemoteFrameOperationsTest : public rtest::TablesServiceTest {
 protected:
  void SetUp() override {
    rtest::TablesServiceTest::SetUp();
    owner = rtest::Agent(policy);
    serviceLoop = rtest::ServiceLoop(*owner, "On the service");
    jpeg = rtest::JpegBytes(96, 72, 30);
    // The photo must be on the service before the local rows are written, since row 1 stores the
    // id returned here.
    serviceFrame = rtest::ServiceFrame(*owner, serviceLoop, "first", jpeg);
    AddLocalLoop(kLoop, serviceLoop);
    AddLocalFrame(kLoop, 1, serviceFrame, "first");
    AddLocalFrame(kLoop, 2, 0, "not on the service yet");
    remote = std::make_unique<CRemoteReplicator>(policy);
    remote->OpenService(false);
    image = File("image.jpg", rtest::JpegBytes(40, 30, 50));
    // Taken last: opening the session and uploading the first photo also send requests, and Sent
    // must start at zero after them.
    sentBefore = service.RequestLog().size();
  }
  // The subtraction is unsigned, so clearing the request log after SetUp would make it wrap.
  size_t Sent() const { return service.RequestLog().size() - sentBefore; }
  // The frame carries no service id, as for a photo whose creation is unanswered. It is shared so
  // that a test can see what the replicator wrote into it.
  std::shared_ptr<CFrameItem> Frame(DWORD loopId, DWORD localId) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(loopId);
    frame->SetLocalId(localId);
    frame->SetCaption("sent");
    return frame;
  }

  std::unique_ptr<CSessionAgent> owner;
  DWORD serviceLoop = 0;
  DWORD serviceFrame = 0;
  std::string jpeg;
  std::string image;
  size_t sentBefore = 0;
  std::unique_ptr<CRemoteReplicator> remote;
};

TEST_F(RemoteFrameOperationsTest, ALoopTheServiceDoesNotHaveRefusesEveryTransfer) {
  // The second argument is the service's loop id, and 0 means that the service has none. The third
  // selects the advice in the error: 1 leads to deleting the loop, 2 to leaving and joining it
  // again.
  AddLocalLoop(13, 0, 1);
  AddLocalLoop(14, 0, 2);
  AddLocalFrame(13, 5, 0, "own");
  AddLocalFrame(14, 6, 0, "joined");
  const std::string ownText = "This loop is corrupted. It is recommended to delete the loop.";
  const std::string joinedText =
      "This loop is corrupted. It is recommended to leave the loop and to join it again.";
  // One signature for the four transfers lets each of them run against both loops.
  struct Case {
    const char* name;
    std::function<void(DWORD loop, DWORD frame)> call;
  } cases[] = {
      {"create", [&](DWORD l, DWORD f) { remote->CreateFrameEx(Frame(l, f), image); }},
      {"frame image", [&](DWORD l, DWORD f) { remote->SetFrameImageEx(l, f, image); }},
      {"thumbnail", [&](DWORD l, DWORD f) { remote->SetThumbnailImageEx(l, f, image); }},
      {"get thumbnail",
       [&](DWORD l, DWORD f) {
         CString path;
         remote->GetThumbnailImageEx(l, f, path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { c.call(13, 5); }), std::make_pair(1003, ownText));
    EXPECT_EQ(ErrorOf([&] { c.call(14, 6); }), std::make_pair(1003, joinedText));
  }
  EXPECT_EQ(Sent(), 0u);

  auto frame = Frame(13, 5);
  // The error itself is checked above and dropped here. What counts is that the frame still holds
  // loop id 13 after the throw, not an id put in for the call.
  ErrorOf([&] { remote->CreateFrameEx(frame, image); });
  EXPECT_EQ(frame->GetLoopId(), 13u) << "the frame keeps its local loop id";
}

TEST_F(RemoteFrameOperationsTest, ATransferForSomethingGoneLocallyIsDoneWithoutTheService) {
  // Pairing a missing file with a missing photo shows the order of the checks: the row is looked
  // up first, otherwise the file would be tried and fileWaits would not stay empty.
  const std::string missing = (world.Temp() / "gone.jpg").string();
  remote->CreateFrameEx(Frame(99, 1), image);        // loop gone
  remote->CreateFrameEx(Frame(kLoop, 77), missing);  // photo removed meanwhile
  remote->SetFrameImageEx(99, 1, image);             // loop gone
  remote->SetFrameImageEx(kLoop, 77, missing);       // photo removed meanwhile
  EXPECT_EQ(Sent(), 0u);
  EXPECT_TRUE(fileWaits.empty()) << "no file was waited for";

  // Not created on the service yet: neither image may be dropped quietly.
  const auto notCreated = std::make_pair(
      1014, std::string("Quorvale has encountered an error.  Use the Refresh "
                        "command to refresh the loop."));
  // Photo 2 has a row but service id 0, which raises 1014, whereas a photo without a row ends the
  // frame image transfer normally.
  EXPECT_EQ(ErrorOf([&] { remote->SetThumbnailImageEx(kLoop, 2, image); }), notCreated);
  EXPECT_EQ(ErrorOf([&] { remote->SetFrameImageEx(kLoop, 2, image); }), notCreated);
  EXPECT_EQ(Sent(), 0u);
  // The two image transfers differ for a photo without a row: the thumbnail raises 1011, while
  // SetFrameImageEx returned normally for the same photo above.
  EXPECT_EQ(ErrorOf([&] { remote->SetThumbnailImageEx(kLoop, 77, image); }).first, 1011);
}

TEST_F(RemoteFrameOperationsTest, AnImageFileThatCannotBeReadIsAFailureNotADoneRequest) {
  const std::string missing = (world.Temp() / "gone.jpg").string();
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"frame image", [&] { remote->SetFrameImageEx(kLoop, 1, missing); }},
      {"thumbnail", [&] { remote->SetThumbnailImageEx(kLoop, 1, missing); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must see its own waits only; without this the second would find eight.
    fileWaits.clear();
    const auto [code, text] = ErrorOf(c.call);
    EXPECT_EQ(code, 1093);
    EXPECT_EQ(text,
              "Your disk is running out of space. Quorvale requires additional disk space to "
              "perform this operation.");
    // There is no wait after the last open, so five opens give four waits, 2000 ms in all.
    EXPECT_EQ(fileWaits, (std::vector<DWORD>{500, 500, 500, 500})) << "five opens";
  }
  EXPECT_EQ(Sent(), 0u);

  // A new photo whose thumbnail cannot be read is a done request: failing
  // it would remove the user's photo.
  fileWaits.clear();
  auto frame = Frame(kLoop, 2);
  // The -1 means that nothing was thrown. The frame id staying 0 below tells this outcome from a
  // real upload.
  EXPECT_EQ(ErrorOf([&] { remote->CreateFrameEx(frame, missing); }).first, -1);
  EXPECT_EQ(fileWaits, (std::vector<DWORD>{500, 500, 500, 500})) << "five opens";
  EXPECT_EQ(frame->GetLoopId(), kLoop);
  EXPECT_EQ(frame->GetFrameId(), 0u);
  EXPECT_EQ(Sent(), 0u);

  const std::string folder = (world.Temp() / "a-folder").string();
  fs::create_directories(folder);
  // A folder exists but is not a plain file, so it gets its own code, 1094, instead of the 1093 of
  // an unreadable file.
  EXPECT_EQ(ErrorOf([&] { remote->SetThumbnailImageEx(kLoop, 1, folder); }).first, 1094)
      << "only a plain file is sent";
}

TEST_F(RemoteFrameOperationsTest, FramesGoUpAndImagesComeDownWhole) {
  auto frame = Frame(kLoop, 2);
  remote->CreateFrameEx(frame, image);
  EXPECT_NE(frame->GetFrameId(), 0u);
  EXPECT_EQ(frame->GetLoopId(), kLoop) << "the local loop id is back";
  // The later update and thumbnail download find the photo through the row's FRAME_ID, so the new
  // id has to be stored before them.
  Run("UPDATE QV_TAB_FRAME SET FRAME_ID = " + std::to_string(frame->GetFrameId()) +
      " WHERE LOCAL_ID = 2");

  // An update whose copy predates the service's answer takes the row's id.
  auto update = Frame(kLoop, 2);
  update->SetCaption("renamed");
  remote->UpdateFrameEx(update);
  EXPECT_EQ(update->GetFrameId(), frame->GetFrameId());
  EXPECT_EQ(update->GetLoopId(), kLoop);
  EXPECT_EQ(Stored(serviceLoop).frames.back().caption, "renamed");

  CString path;
  std::string type;
  DWORD views = 0;
  remote->GetFrameImageEx(kLoop, 1, path, type, views);
  EXPECT_EQ(qvtest::ReadFile(path.str()), jpeg);
  EXPECT_EQ(type, "image/jpeg");
  EXPECT_EQ(views, 0u);
  EXPECT_EQ(fs::path(path.str()).parent_path(), world.Temp());
  // A search from position 0 backwards can match only at the start, so the result 0 means that the
  // name begins with QV.
  EXPECT_EQ(fs::path(path.str()).filename().string().rfind("QV", 0), 0u);
  struct stat info {};
  ASSERT_EQ(stat(path.GetString(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a private file";

  CString thumbPath;
  remote->GetThumbnailImageEx(kLoop, 2, thumbPath);
  // Photo 2 was created from this image, so equal bytes show that the upload and the download both
  // left it unchanged.
  EXPECT_EQ(qvtest::ReadFile(thumbPath.str()), qvtest::ReadFile(image));
  EXPECT_NE(thumbPath, path);

  EXPECT_EQ(ErrorOf([&] { remote->GetFrameImageEx(kLoop, 77, path, type, views); }).first, 1011);
}

TEST_F(RemoteFrameOperationsTest, AViewIsCountedOnlyForAFrameTheServiceHas) {
  qvtest::EventCapture events;
  // Starting at 5 makes both outcomes visible: an uncounted view leaves 5, and a counted one
  // replaces it.
  auto counter = std::make_shared<DWORD>(5);
  remote->IncrementViewCount(kLoop, 2, counter);
  EXPECT_EQ(*counter, 5u);
  EXPECT_TRUE(events.Take().empty());
  EXPECT_EQ(Sent(), 0u);

  remote->IncrementViewCount(kLoop, 1, counter);
  remote->IncrementViewCount(kLoop, 1, counter);
  // The counter takes the service's total of 2 views; adding to the old value would have given 7.
  EXPECT_EQ(*counter, 2u);
  const auto seen = events.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, QVEvent::FrameViewed);
  EXPECT_EQ(seen[1].numbers, (std::map<std::string, DWORD>{{"LoopId", kLoop}, {"FrameId", 1}}));

  CLocalReplicator local;
  // The local half then stores the counter's value in the row, so the two replicators must share
  // the same counter.
  local.IncrementViewCount(kLoop, 1, counter);
  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOCAL_ID = 1"), "2");
}

TEST_F(RemoteFrameOperationsTest, MissingImagesAreFetchedIntoTheCachesAtOnce) {
  // One view is counted on the service beforehand, so the 1 expected below can come only from its
  // answer.
  owner->IncrementViewCount(serviceLoop, serviceFrame);
  CFrameManagerBase frames;

  CString thumb;
  frames.GetThumbnailImage(kLoop, 1, thumb);
  ASSERT_TRUE(thumbs->Contains(kLoop, 1));
  EXPECT_EQ(qvtest::ReadFile(thumb.str()), jpeg);
  EXPECT_TRUE(fs::exists(CThumbnailCache::GetLowResPath(kLoop, 1).str()));

  CString zoom;
  std::string work;
  DWORD views = 0;
  frames.GetFrameImage(kLoop, 1, true, zoom, work, views);
  ASSERT_TRUE(zooms->Contains(kLoop, 1));
  EXPECT_EQ(qvtest::ReadFile(zoom.str()), jpeg);
  EXPECT_EQ(views, 1u) << "the service's count came with the image";
  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOCAL_ID = 1"), "1");
  EXPECT_EQ(queue->GetQueueLength(), 0u) << "a downloaded image counts no view of its own";

  // Downloads arrive in this folder under names beginning with QV. None may remain once the caches
  // hold the images.
  for (const auto& entry : fs::directory_iterator(world.Temp()))
    EXPECT_NE(entry.path().filename().string().rfind("QV", 0), 0u) << entry.path();

  EXPECT_EQ(ErrorOf([&] { frames.GetThumbnailImage(kLoop, 2, thumb); }).first, 1014)
      << "a frame the service does not have yet";
}

TEST_F(RemoteFrameOperationsTest, FetchingFromALoopItsStarterDeletedRemovesTheLoop) {
  owner->RemoveLoop(serviceLoop);
  CFrameManagerBase frames;
  CString zoom;
  std::string work;
  DWORD views = 0;
  // The fetch both raises 1133 and removes the local loop with its photos, so a caller must not
  // expect the rows to exist afterwards.
  EXPECT_EQ(ErrorOf([&] { frames.GetFrameImage(kLoop, 1, false, zoom, work, views); }).first, 1133);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");
}

TEST_F(RemoteFrameOperationsTest, ASecureScreenSaverShowingTheLoopGetsItsImagesAhead) {
  // The first three cases each break one condition of the last, which shows that all three are
  // needed together.
  struct Case {
    const char* name;
    const char* secure;
    DWORD saverOn;
    DWORD saverLoop;
    bool fetched;
  } cases[] = {
      {"screen saver not secure", "0", 1, kLoop, false},
      {"screen saver off", "1", 0, kLoop, false},
      {"another loop shown", "1", 1, 99, false},
      {"this loop shown securely", "1", 1, kLoop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegKey desktop(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_ALL_ACCESS, true);
    desktop.WriteString("ScreenSaverIsSecure", c.secure);
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\").c_str(),
                 KEY_ALL_ACCESS, true);
    saver.WriteDword("SetScreensaver", c.saverOn);
    saver.WriteDword("LoopLocalId", c.saverLoop);
    // An image already in a cache would pass for a fetched one, so each case starts with both
    // caches empty for this photo.
    if (zooms->Contains(kLoop, 1)) zooms->Remove(kLoop, 1);
    if (thumbs->Contains(kLoop, 1)) thumbs->Remove(kLoop, 1);

    // The answer to the photo's creation, which the row does not know yet.
    Run("UPDATE QV_TAB_FRAME SET FRAME_ID = 0 WHERE LOCAL_ID = 1");
    auto answer = std::make_shared<CFrameItem>();
    answer->SetLoopId(kLoop);
    answer->SetLocalId(1);
    answer->SetFrameId(serviceFrame);
    answer->SetCaption("first");
    // The fetch is triggered by the row receiving its service id, which is why FRAME_ID goes back
    // to 0 in each case.
    CLocalReplicator().UpdateFrameRow(answer, true);
    EXPECT_EQ(zooms->Contains(kLoop, 1), c.fetched);
    EXPECT_EQ(thumbs->Contains(kLoop, 1), c.fetched) << "the loop is not playing";
  }
  EXPECT_TRUE(fs::exists(CThumbnailCache::GetLowResPath(kLoop, 1).str()));
}

}  // namespace
