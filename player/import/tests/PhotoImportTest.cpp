// The photo import job on a real worker against a real Main.db in the
// test's world and the service stand-in: renumbering, captions, the busy
// loop, the message to the main window, the frame limit, files that are no
// pictures, and a full temporary folder.
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/managers/LoopCache.h"
#include "data/model/CUserProfile.h"
#include "devservice/AdImages.h"
#include "foundation/ImageFiles.h"
#include "foundation/MessageBox.h"
#include "platform/imaging/Image.h"
#include "player/import/PhotoImport.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "player/jobs/UiThreadCall.h"
#include "replication/tests/TablesServiceSupport.h"
#include "replication/tests/WorkersTestSupport.h"
#include "shell/core/module/CPlayerModule.h"
#include "testsupport/IptcFiles.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Worker = CPlayerContainerWnd_Thread;

// The limit tests look for this as part of the box's text, so the box may say more around it.
constexpr char kLimitText[] =
    "The maximum loop size has been reached - no more photos may be added to this loop.";
// Compared with the whole text of the box, so no word around it may differ.
constexpr char kDiskFullText[] =
    "Your disk is running out of space. Quorvale requires additional disk space to perform this "
    "operation.";

// One message box as the presenter received it. The thread is the one the presenter ran on, which
// lets a test tell the user-interface thread from the worker.
struct Box {
  std::string text;
  DWORD thread;
};

// The test's own thread plays the user-interface thread: it makes the call window and the main
// window, and has to serve messages while the worker runs, because the job's boxes and its read of
// the user's name are carried out here.
class PhotoImportTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    // The final 0 keeps a backend that the environment already names.
    setenv("QV_DISPLAY_BACKEND", "headless", 0);
    rtest::WorkersWorldTest::SetUp();
    // A fatal failure inside the base's set-up only returns from that function, so without this
    // check the rest would go on with a half-made world.
    if (HasFatalFailure()) return;
    // The photos' requests wait in the queue until a test lets them go.
    StartReplicationHeld();
    module = std::make_unique<CPlayerModule>();
    // The job shortens this name for the frames it adds: Ann Berg becomes the author "Ann B.".
    module->GetUserProfile()->SetFirstName("Ann");
    module->GetUserProfile()->SetLastName("Berg");
    // Stands in for real boxes and answers OK at once, so no test waits for a click. It runs on
    // whichever thread shows the box, hence the lock.
    SetMessageBoxPresenter([this](EMessageBoxKind, const CString& text, const CString&, HWND) {
      std::lock_guard<std::mutex> lock(mutex);
      boxes.push_back({text.str(), GetCurrentThreadId()});
      return IDOK;
    });
    // The call window belongs to the thread that makes it, so it has to be made here and not on
    // the worker.
    calls = std::make_unique<CUiThreadCall>();
    mainWindow = qvtest::MakeRecordingWindow(&mainLog);
    worker = std::make_unique<Worker>(mainWindow);
    worker->Start();
    reports.mainWindow = mainWindow;
    reports.uiThread = calls->Window();
    photos = world.Temp() / "photos";
    fs::create_directories(photos);
  }
  void TearDown() override {
    // The worker ends first, since its jobs use the windows, the presenter and the module released
    // below. A null worker, left when the set-up stopped early, is accepted.
    StopWorkerThread(worker.get());
    worker.reset();
    if (mainWindow) DestroyWindow(mainWindow);
    calls.reset();
    // The presenter holds a pointer to this fixture, so it must be gone before the fixture is.
    SetMessageBoxPresenter(nullptr);
    module.reset();
    rtest::WorkersWorldTest::TearDown();
  }

  // Queues the import and waits for it, serving this thread's messages as
  // the user-interface thread does.
  void Import(DWORD loop,
              const std::vector<fs::path>& files,
              DWORD after = 0,
              int deleteSources = 0) {
    std::vector<CString> paths;
    for (const fs::path& file : files)
      paths.emplace_back(file.string());
    ASSERT_TRUE(QueuePhotoImport(worker.get(), reports, loop, paths, after, deleteSources));
    std::atomic<bool> done{false};
    // The worker takes its oldest job first, so this marker, queued behind the import, runs only
    // after the import has ended.
    worker->PostImportJob(MakeJob<Worker>("marker", [&](Worker*) { done.store(true); }));
    ASSERT_TRUE(PumpUntil(done)) << "the import did not end";
  }
  // Serves this thread's messages until `flag` is set (or a bound passed).
  static bool PumpUntil(const std::atomic<bool>& flag) {
    const bool done = qvtest::PumpUntil([&] { return flag.load(); }, std::chrono::seconds(60));
    // The photo message is posted, not sent, and may still be in the queue when the flag is seen;
    // one more round delivers it before a test counts messages.
    qvtest::Pump();
    return done;
  }

  // Each picture gets a new seed. The name may contain a subfolder, which must already exist.
  fs::path Jpeg(const std::string& name, int width = 320, int height = 240) {
    const fs::path path = photos / name;
    qvtest::WriteFile(path, devservice::MakeJpeg(++seed, width, height));
    return path;
  }
  // A plain picture of 200 x 100; at a thumbnail height of 144 it becomes 288 wide.
  fs::path Png(const std::string& name) {
    const fs::path path = photos / name;
    platform::Image image;
    EXPECT_TRUE(image.Create(200, 100, 24));
    image.Fill(platform::ImageColor::Rgb(10, 200, 30));
    EXPECT_TRUE(image.Save(path.string(), platform::kImagePng));
    return path;
  }
  // Writes a plain JPEG first and then a copy that carries the IPTC data, so a second file,
  // "plain-" and the name, stays beside it in the folder.
  fs::path WithCaption(const std::string& name, std::vector<qvtest::IptcDatasetBytes> datasets) {
    const fs::path plain = Jpeg("plain-" + name);
    const fs::path path = photos / name;
    EXPECT_TRUE(qvtest::WriteJpegWithIptc(plain, path, datasets));
    return path;
  }

  // A loop whose frames have the given captions, ordered 1, 2, ...; its
  // frames' local ids follow `firstFrame`.
  void LoopWithFrames(DWORD loop, DWORD firstFrame, int count, int loopType = 1) {
    AddLoop(loop, 0, "Loop " + std::to_string(loop), loopType);
    for (int i = 0; i < count; ++i) {
      const DWORD id = firstFrame + static_cast<DWORD>(i);
      AddFrame(loop, id, 0, "f" + std::to_string(i + 1));
      // Frames are added without an order, so it is set afterwards, starting at 1 as the job
      // numbers them.
      Run("UPDATE QV_TAB_FRAME SET ORDER_NUM = " + std::to_string(i + 1) +
          " WHERE LOCAL_ID = " + std::to_string(id));
    }
    // The orders were written straight to the database, so loops cached before that must not be
    // used by the import.
    CLoopCache::Clear();
  }
  // "caption:order", by order.
  std::vector<std::string> Frames(DWORD loop) {
    // The local id breaks ties, so frames that wrongly shared an order would still be listed the
    // same way in each run.
    return Rows("SELECT CAPTION || ':' || ORDER_NUM FROM QV_TAB_FRAME WHERE LOOP_ID = " +
                std::to_string(loop) + " ORDER BY ORDER_NUM, LOCAL_ID");
  }
  std::vector<Box> Boxes() {
    // Returns a copy made under the lock, so a test can examine it while the presenter may still
    // add boxes.
    std::lock_guard<std::mutex> lock(mutex);
    return boxes;
  }
  // How often server.log holds `text`, once the logger thread has written
  // at least `expected` of them (or a bound passed).
  size_t LogCount(const std::string& text, size_t expected) {
    size_t count = 0;
    qvtest::WaitFor([&] {
      const std::string log = qvtest::ReadFile(DataFolder() / "Logs/server.log");
      // Each look reads the whole log again, so the count starts over. It covers the whole test
      // and not just the last import, which is why later checks expect running totals.
      count = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
      return count >= expected;
    });
    return count;
  }
  // The job's temporary files in the temporary folder.
  static std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Only names starting with THUMB or RESIZED count; other files in a shared temporary folder
      // are ignored.
      if (name.rfind("THUMB", 0) == 0 || name.rfind("RESIZED", 0) == 0) left.push_back(name);
    }
    return left;
  }
  static void SetFrameLimitMessage(DWORD value) {
    RegKey general;
    ASSERT_TRUE(general.Open(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\General",
                             KEY_ALL_ACCESS, true));
    general.WriteDword("ShowExceedMaxFrameErrMesg", value);
  }

  std::unique_ptr<CPlayerModule> module;
  std::unique_ptr<CUiThreadCall> calls;
  qvtest::MessageLog mainLog;
  HWND mainWindow = nullptr;
  std::unique_ptr<Worker> worker;
  // The sleep stays empty unless a test sets it, so the job then really sleeps while its loop is
  // busy.
  PhotoImportReports reports;
  fs::path photos;
  unsigned seed = 0;
  // Guards the boxes, which the presenter may add from another thread.
  std::mutex mutex;
  std::vector<Box> boxes;
};

TEST_F(PhotoImportTest, NewFramesGoAfterTheChosenFrameOrAtTheEnd) {
  struct Case {
    const char* name;
    int loopType;
    int frames;
    // Turned into a local frame id below, since the import takes an id and not an order.
    int after;  // the order of the frame to insert after; 0 appends
    std::vector<std::string> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"three photos after frame 5 of an own loop",
       1,
       8,
       5,
       {"a.jpg", "b.jpg", "c.jpg"},
       {"f1:1", "f2:2", "f3:3", "f4:4", "f5:5", "a.jpg:6", "b.jpg:7", "c.jpg:8", "f6:9", "f7:10",
        "f8:11"}},
      {"a text file among PNGs still makes room",
       1,
       8,
       5,
       {"a.png", "notes.txt", "c.png"},
       {"f1:1", "f2:2", "f3:3", "f4:4", "f5:5", "a.png:6", "c.png:7", "f6:9", "f7:10", "f8:11"}},
      {"after the last frame", 1, 3, 3, {"a.jpg"}, {"f1:1", "f2:2", "f3:3", "a.jpg:4"}},
      {"appended to a joined loop",
       2,
       4,
       0,
       {"a.jpg", "b.jpg"},
       {"f1:1", "f2:2", "f3:3", "f4:4", "a.jpg:5", "b.jpg:6"}},
      {"a loop without frames starts at 1", 1, 0, 0, {"a.jpg", "b.png"}, {"a.jpg:1", "b.png:2"}},
  };
  DWORD loop = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++loop;
    // Keeps the ids of the cases apart: loop 11 has frames from 1100, loop 12 from 1200.
    const DWORD firstFrame = loop * 100;
    LoopWithFrames(loop, firstFrame, c.frames, c.loopType);
    std::vector<fs::path> files;
    for (const std::string& name : c.files) {
      // A folder for each loop lets the cases reuse names such as a.jpg; the caption is the bare
      // file name, without the folder.
      const fs::path folder = photos / std::to_string(loop);
      fs::create_directories(folder);
      if (name.ends_with(".jpg")) {
        files.push_back(Jpeg(std::to_string(loop) + "/" + name));
      } else if (name.ends_with(".png")) {
        files.push_back(Png(std::to_string(loop) + "/" + name));
      } else {
        files.push_back(folder / name);
        qvtest::WriteFile(files.back(), "a shopping list");
      }
    }
    // For the first case, loop 11 and order 5, this is 1100 + 5 - 1 = 1104, the id of f5.
    const DWORD after = c.after ? firstFrame + static_cast<DWORD>(c.after) - 1 : 0;
    Import(loop, files, after);
    // In the text file case f6 moves from 6 to 9 because three files were handed over, while the
    // two pictures take 6 and 7, so order 8 stays empty.
    EXPECT_EQ(Frames(loop), c.expected);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Leftovers(fs::temp_directory_path()), std::vector<std::string>{});
}

TEST_F(PhotoImportTest, PhotosArriveWithTheirCaptionsHereAndOnTheService) {
  service.ClearFaults();  // these photos go to the service
  const DWORD album = ServiceLoop(Agent(), "Album");
  DropAgent();
  AddLoop(1, album, "Album");
  // The first caption is marked as UTF-8; the second is not, so its bytes are read as Latin-1 and
  // \xe8 becomes \xc3\xa8. The agency credit is rewritten as "(Photo by Jo Ko)". The last three
  // carry no caption and fall back to their file names. The literal is split before its last "e",
  // which would otherwise be read as part of the hex escape.
  const std::vector<fs::path> files = {
      WithCaption("utf8.jpg", {qvtest::IptcUtf8Designation(),
                               qvtest::IptcCaptionDataset("Caf\xc3\xa9 \xe2\x80\x94 night")}),
      WithCaption("latin1.jpg", {qvtest::IptcCaptionDataset("Cr\xe8me br\xfbl\xe9"
                                                            "e")}),
      WithCaption("agency.jpg", {qvtest::IptcCaptionDataset(
                                    "Goal! AFP PHOTO / X. Y. Credit should read Jo Ko)")}),
      Jpeg("large photo.jpg", 2000, 1500),
      Png("drawing.png"),
      Jpeg("tiny.jpg", 100, 80),
  };
  Import(1, files);

  const std::vector<std::string> captions = {"Caf\xc3\xa9 \xe2\x80\x94 night",
                                             "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                                             "e",
                                             "Goal! (Photo by Jo Ko)",
                                             "large photo.jpg",
                                             "drawing.png",
                                             "tiny.jpg"};
  std::vector<std::string> expected;
  for (size_t i = 0; i < captions.size(); ++i)
    expected.push_back(captions[i] + ":" + std::to_string(i + 1));
  EXPECT_EQ(Frames(1), expected);
  // DISTINCT makes a single row proof that all six frames have the same three values.
  EXPECT_EQ(Rows("SELECT DISTINCT AUTHOR_NAME || '/' || SAVEABLE || '/' || MY_FRAME FROM "
                 "QV_TAB_FRAME"),
            std::vector<std::string>{"Ann B./1/1"});
  // 2000 x 1500 brought to a height of 144 is 2000 * 144 / 1500 = 192 wide.
  EXPECT_EQ(One("SELECT THUMB_IMAGE_WIDTH FROM QV_TAB_FRAME WHERE ORDER_NUM = 4"), "192");
  EXPECT_EQ(One("SELECT THUMB_IMAGE_WIDTH FROM QV_TAB_FRAME WHERE ORDER_NUM = 5"), "288");
  // At 100 x 80 the JPEG is already below the thumbnail height, so it is not scaled and keeps its
  // 100.
  EXPECT_EQ(One("SELECT THUMB_IMAGE_WIDTH FROM QV_TAB_FRAME WHERE ORDER_NUM = 6"), "100")
      << "a thumbnail copied as it was still has its width";
  const DWORD large = std::stoul(One("SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE ORDER_NUM = 4"));
  CString zoom;
  DWORD views = 0;
  ASSERT_TRUE(CDataServer::Instance()->GetFrameImage(1, large, false, zoom, views));
  int width = 0, height = 0;
  ASSERT_TRUE(GetImageFileSize(zoom, &width, &height));
  // The longer side sets the scale: 2000 * 0.512 = 1024, and 1500 * 0.512 = 768.
  EXPECT_EQ(width, 1024) << "the upload copy fits 1024 x 1024";
  EXPECT_EQ(height, 768);

  // Frames reach the service through the request queue, so its state is compared only once that
  // queue has emptied.
  ASSERT_TRUE(Drained());
  const rtest::ServiceState state = State();
  std::vector<std::string> served;
  // FRAME_ID is the service's id of the frame, unlike LOCAL_ID; reading by order lines the answers
  // up with the captions.
  for (const std::string& id : Rows("SELECT FRAME_ID FROM QV_TAB_FRAME ORDER BY ORDER_NUM"))
    served.push_back(rtest::ServiceState::Text(state.Frame(album, std::stoul(id)), "caption"));
  EXPECT_EQ(served, captions);
  EXPECT_EQ(Leftovers(fs::temp_directory_path()), std::vector<std::string>{});
  for (const fs::path& file : files)
    EXPECT_TRUE(fs::exists(file)) << "the user's own files stay";
}

TEST_F(PhotoImportTest, TheImportWaitsWhileItsLoopIsBeingRearranged) {
  LoopWithFrames(1, 100, 2);
  LoopWithFrames(2, 200, 2);
  std::vector<DWORD> sleeps;
  std::vector<std::string> seenWhileBusy;
  // Runs on the worker thread in place of the real sleep. The vectors need no lock, as this thread
  // reads them only after the import has ended.
  reports.sleep = [&](DWORD ms) {
    sleeps.push_back(ms);
    seenWhileBusy.push_back(std::to_string(Frames(1).size()));
    // Frees the loop during the third sleep, so the fourth look finds it free; three sleeps are
    // expected in all.
    if (sleeps.size() == 3) worker->SetBusyLoop(-1);  // the drag ends
  };
  worker->SetBusyLoop(1);
  Import(1, {Jpeg("a.jpg")});
  EXPECT_EQ(sleeps, (std::vector<DWORD>{500, 500, 500}));
  EXPECT_EQ(seenWhileBusy, (std::vector<std::string>{"2", "2", "2"})) << "nothing added meanwhile";
  EXPECT_EQ(Frames(1).size(), 3u);

  sleeps.clear();
  worker->SetBusyLoop(2);
  Import(1, {Jpeg("b.jpg")});
  EXPECT_TRUE(sleeps.empty()) << "another loop being busy does not hold this one";
  EXPECT_EQ(Frames(1).size(), 4u);
}

TEST_F(PhotoImportTest, TheMainWindowHearsOfTheFirstPhotoOfEachImport) {
  LoopWithFrames(1, 100, 0);
  Import(1, {Jpeg("a.jpg"), Jpeg("b.jpg")});
  Import(1, {Jpeg("c.jpg")});
  // Neither file was ever written, so this third import adds nothing and must post nothing.
  Import(1, {photos / "list.txt", photos / "gone.jpg"});
  const std::vector<qvtest::Seen> told = mainLog.Only(kMsgFirstPhotoImported);
  ASSERT_EQ(told.size(), 2u) << "once per import that added a photo";
  for (const qvtest::Seen& seen : told) {
    EXPECT_EQ(seen.wParam, 0u);
    EXPECT_EQ(seen.lParam, 0);
  }
}

TEST_F(PhotoImportTest, AFullLoopIsToldOncePerBatch) {
  LoopWithFrames(1, 100, 2);
  // With two frames present there is room for one more: a.jpg goes in, b.jpg brings the box, c.jpg
  // and d.jpg are only logged.
  Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 3 WHERE LOCAL_ID = 1");
  CLoopCache::Clear();
  SetFrameLimitMessage(0);  // a batch starts telling again whatever came before

  Import(1, {Jpeg("a.jpg"), Jpeg("b.jpg"), Jpeg("c.jpg"), Jpeg("d.jpg")});
  EXPECT_EQ(Frames(1), (std::vector<std::string>{"f1:1", "f2:2", "a.jpg:3"}));
  std::vector<Box> shown = Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(kLimitText), std::string::npos) << shown[0].text;
  EXPECT_EQ(shown[0].thread, GetCurrentThreadId()) << "shown on the user-interface thread";
  EXPECT_EQ(LogCount("skipped, loop 1 is full", 2), 2u) << "c.jpg and d.jpg";

  Import(1, {Jpeg("e.jpg"), Jpeg("f.jpg")});
  shown = Boxes();
  ASSERT_EQ(shown.size(), 2u) << "the next batch is told again";
  EXPECT_NE(shown[1].text.find(kLimitText), std::string::npos);
  // The total so far: two lines from the first batch and one for f.jpg, as e.jpg brought the box.
  EXPECT_EQ(LogCount("skipped, loop 1 is full", 3), 3u);
  EXPECT_EQ(Frames(1).size(), 3u);
  EXPECT_EQ(Leftovers(fs::temp_directory_path()), std::vector<std::string>{});
}

TEST_F(PhotoImportTest, FilesThatAreNoPicturesOrAreGoneAreSkippedAndStillCounted) {
  LoopWithFrames(1, 100, 3);
  const fs::path text = photos / "notes.txt";
  qvtest::WriteFile(text, "not a photo");
  const fs::path broken = photos / "broken.jpg";
  // Begins with the marker bytes of a JPEG but holds no image, so it is reported differently from
  // the text file. The 30 is the full length of the text.
  qvtest::WriteFile(broken, std::string("\xff\xd8\xff\xe0 then nothing of a picture", 30));
  const fs::path folder = photos / "folder.jpg";
  fs::create_directories(folder);
  const fs::path good = Jpeg("good.jpg");
  const fs::path last = Png("last.png");
  // Frame 100 is f1. Six files are handed over, so f2 moves from 2 to 8 and f3 from 3 to 9, though
  // only two photos fill the gap.
  Import(1, {text, photos / "vanished.jpg", broken, folder, good, last}, 100, /*deleteSources=*/1);

  EXPECT_EQ(Frames(1),
            (std::vector<std::string>{"f1:1", "good.jpg:2", "last.png:3", "f2:8", "f3:9"}));
  EXPECT_TRUE(Boxes().empty()) << "skipped files are logged, not shown";
  EXPECT_EQ(LogCount("notes.txt is no picture; skipped", 1), 1u);
  EXPECT_EQ(LogCount("vanished.jpg cannot be read", 1), 1u);
  EXPECT_EQ(LogCount("broken.jpg is no readable picture", 1), 1u);
  EXPECT_EQ(LogCount("folder.jpg cannot be read (not a file)", 1), 1u);
  EXPECT_TRUE(fs::exists(text)) << "a file that is no picture is left alone";
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_FALSE(fs::exists(good));
  EXPECT_FALSE(fs::exists(last)) << "handed over to be deleted";
  EXPECT_EQ(Leftovers(fs::temp_directory_path()), std::vector<std::string>{});
}

TEST_F(PhotoImportTest, FailuresOfTheDataServiceEndTheImportAsTheyShould) {
  LoopWithFrames(1, 100, 2);
  // The chosen frame is gone: nothing is added and nobody is told.
  Import(1, {Jpeg("a.jpg")}, 999);
  // f2 still has order 2, so the followers were not moved before the missing frame was noticed.
  EXPECT_EQ(Frames(1), (std::vector<std::string>{"f1:1", "f2:2"}));
  EXPECT_TRUE(Boxes().empty());

  // The loop is gone: the job ends at the first photo, and the temporary
  // files it was handed are deleted all the same.
  const std::vector<fs::path> dropped = {Jpeg("x.jpg"), Jpeg("y.jpg"), Jpeg("z.jpg")};
  Import(77, dropped, 0, /*deleteSources=*/1);
  EXPECT_TRUE(Boxes().empty()) << "a loop that went away is no error to show";
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = 77"), "0");
  for (const fs::path& file : dropped)
    EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(Leftovers(fs::temp_directory_path()), std::vector<std::string>{});
  // Covers both imports above, as the log of messages is not emptied between them.
  EXPECT_EQ(mainLog.Count(kMsgFirstPhotoImported), 0u);
}

TEST_F(PhotoImportTest, ABoxSentWhileTheWindowStopsTheWorkerIsShownAndTheStopEnds) {
  LoopWithFrames(1, 100, 1);
  // The loop is full from the start, so the very first photo leads to the limit box.
  Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 1 WHERE LOCAL_ID = 1");
  CLoopCache::Clear();
  std::atomic<bool> running{false};
  reports.sleep = [&](DWORD) {
    // The loop is freed before the flag is set, so once the test's thread sees the flag the job
    // will not sleep again.
    worker->SetBusyLoop(-1);
    running.store(true);
  };
  worker->SetBusyLoop(1);
  std::vector<CString> paths{CString(Jpeg("a.jpg").string())};
  // Queued directly, because the Import helper would wait for the job to end and the stop has to
  // come while it still runs.
  ASSERT_TRUE(QueuePhotoImport(worker.get(), reports, 1, paths, 0, 0));
  ASSERT_TRUE(PumpUntil(running));
  // The job runs on to its box, which this thread serves inside the stop
  // when the stop has begun by then.
  StopWorkerThread(worker.get());
  const std::vector<Box> shown = Boxes();
  // If the stop did not serve messages, the worker would wait for its box and this thread for the
  // worker, and neither would end.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(kLimitText), std::string::npos);
  EXPECT_EQ(shown[0].thread, GetCurrentThreadId());
}

TEST_F(PhotoImportTest, ReportsForAUserInterfaceThatIsGoneAreLoggedAndTheImportGoesOn) {
  LoopWithFrames(1, 100, 1);
  Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 2 WHERE LOCAL_ID = 1");
  CLoopCache::Clear();
  // The reports still hold the old window handle. It is dead but not null, so the job does not
  // fall back to showing boxes on the worker.
  calls.reset();  // its window goes with it
  Import(1, {Jpeg("a.jpg"), Jpeg("b.jpg")});
  EXPECT_EQ(Frames(1), (std::vector<std::string>{"f1:1", "a.jpg:2"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(LogCount("the user-interface thread is gone; a report was lost", 2), 2u)
      << "the name read and the limit box";
  // The lost name read leaves the author empty but does not keep the photo out.
  EXPECT_EQ(One("SELECT AUTHOR_NAME FROM QV_TAB_FRAME WHERE ORDER_NUM = 2"), "");
}

TEST_F(PhotoImportTest, AFullTemporaryFolderFailsThePhotosAndLeavesNoFileBehind) {
  const fs::path temp = world.Temp() / "small-tmp";
  fs::create_directories(temp);
  if (mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "a small temporary folder cannot be mounted here (" << std::strerror(errno)
                 << "); this test needs root";
  }
  // Unmounts on every way out of the test, a failed assertion included. MNT_DETACH works even
  // while a file in the folder is still open.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{temp};
  world.SetEnv("TMPDIR", temp.string());
  // Filled up to the last block.
  {
    const std::string block(4096, 'x');
    FILE* filler = std::fopen((temp / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    // A short write means the folder is full, which ends the loop.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  LoopWithFrames(1, 100, 1);
  const DWORD zoomBytes = GetZoomImageCache()->GetSize();
  const DWORD thumbBytes = GetThumbnailImageCache()->GetSize();
  // The sources lie outside the small folder. Both photos need room in it: the first for its
  // upload copy, the second, 300 pixels high, at least for its thumbnail.
  const std::vector<fs::path> files = {Jpeg("big.jpg", 2000, 1500), Jpeg("small.jpg", 400, 300)};
  Import(1, files);

  EXPECT_EQ(Frames(1), std::vector<std::string>{"f1:1"});
  std::vector<Box> shown = Boxes();
  ASSERT_EQ(shown.size(), 1u) << "told once for the batch";
  EXPECT_EQ(shown[0].text, kDiskFullText);
  // Two lines but one box: the second photo is still tried after the first has failed.
  EXPECT_EQ(LogCount("not added, no room for", 2), 2u);
  EXPECT_EQ(Leftovers(temp), std::vector<std::string>{});
  EXPECT_EQ(GetZoomImageCache()->GetSize(), zoomBytes) << "nothing of theirs in the caches";
  EXPECT_EQ(GetThumbnailImageCache()->GetSize(), thumbBytes);

  fs::remove(temp / "filler");
  Import(1, files);
  EXPECT_EQ(Frames(1), (std::vector<std::string>{"f1:1", "big.jpg:2", "small.jpg:3"}))
      << "with room again the same photos go in";
  // Still the box of the first import; the second one showed none.
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Leftovers(temp), std::vector<std::string>{});
}

}  // namespace
