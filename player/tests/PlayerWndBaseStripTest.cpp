// The strip's layout rule, join positions and removals, the finders, the
// tray tooltip, frame widths, the second worker's jobs answered while the
// window thread waits, and the ad slots.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "platform/inet/ConnectedState.h"
#include "player/tests/PlayerWndBaseFixture.h"
#include "replication/messages/CMessageList.h"

namespace striptest {
namespace {

namespace fs = std::filesystem;

// Waits, serving this thread's messages, until the worker has run what was
// queued before; then stops it.
bool Drain(CPlayerContainerWnd_Thread& worker) {
  std::atomic<bool> done{false};
  worker.PostFrameLayoutJob(MakeJob<CPlayerContainerWnd_Thread>(
      "marker", [&](CPlayerContainerWnd_Thread*) { done = true; }));
  const bool ran = qvtest::WaitFor([&] {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    qvtest::Pump();
    return done.load();
  });
  StopWorkerThread(&worker);
  return ran;
}

TEST_F(StripTest, LayoutRuleJoinPositionsAndRemovals) {
  struct Case {
    const char* name;
    std::vector<DWORD> playing;  // loops shown at start, frames 10 x id + 1, + 2
    std::function<void(StripWnd&)> act;
    std::vector<std::string> strip;
    size_t pendingLeft = 0;
  } cases[] = {
      {"one loop has no ad slot", {1}, nullptr, {"1:11,12"}},
      {"two loops alternate with ad slots", {1, 2}, nullptr, {"1:11,12", "ad", "2:21,22", "ad"}},
      {"no playing loop leaves the strip empty", {}, nullptr, {}},
      {"a second loop puts an ad slot after the first, then one after itself",
       {1},
       [](StripWnd& w) { w.AddLoopToStrip(4, 4, false); },
       {"1:11,12", "ad", "4:-", "ad"}},
      {"a joined loop goes after the ad slot of the loop that was clicked",
       {1, 2},
       [](StripWnd& w) {
         w.AddPendingJoinPosition(504, 1);
         w.AddLoopToStrip(4, 3, true);
       },
       {"1:11,12", "ad", "4:-", "ad", "2:21,22", "ad"}},
      {"an anchor no longer shown sends the joined loop to the end",
       {1, 2},
       [](StripWnd& w) {
         w.AddPendingJoinPosition(504, 3);
         w.AddLoopToStrip(4, 3, true);
       },
       {"1:11,12", "ad", "2:21,22", "ad", "4:-", "ad"}},
      {"a pending position of another loop stays",
       {1},
       [](StripWnd& w) {
         w.AddPendingJoinPosition(777, 1);
         w.AddLoopToStrip(4, 3, true);
       },
       {"1:11,12", "ad", "4:-", "ad"},
       1},
      {"removing the first of two leaves the second alone",
       {1, 2},
       [](StripWnd& w) { w.RemoveLoop(1); },
       {"2:21,22"}},
      {"removing the middle of three keeps the rule",
       {1, 2, 3},
       [](StripWnd& w) { w.RemoveLoop(2); },
       {"1:11,12", "ad", "3:31,32", "ad"}},
      {"removing the only loop empties the strip", {1}, [](StripWnd& w) { w.RemoveLoop(1); }, {}},
      {"removing a loop not shown does nothing",
       {1, 2},
       [](StripWnd& w) { w.RemoveLoop(3); },
       {"1:11,12", "ad", "2:21,22", "ad"}},
      {"a frame already shown is not added twice",
       {1},
       [](StripWnd& w) { w.AddFrameToStrip(1, 12, 4); },
       {"1:11,12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DELETE FROM QV_TAB_FRAME");
    Run("DELETE FROM QV_TAB_LOOP");
    for (DWORD id : {1u, 2u, 3u})
      Loop(id, 1, std::find(c.playing.begin(), c.playing.end(), id) != c.playing.end(),
           {10 * id + 1, 10 * id + 2});
    Loop(4, 2, false, {41});
    StripWnd& w = OpenWindow();
    if (c.act) c.act(w);
    EXPECT_EQ(Strip(), c.strip);
    EXPECT_EQ(w.PendingJoinCount(), c.pendingLeft);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
  }
}

TEST_F(StripTest, FramesAreOrderedByTheirOrderNumbers) {
  Loop(1, 1, true, {11, 12, 13});
  Run("UPDATE QV_TAB_FRAME SET ORDER_NUM = 30 - LOCAL_ID");
  CLoopCache::Clear();
  OpenWindow();
  EXPECT_EQ(Strip(), std::vector<std::string>{"1:13,12,11"});
}

TEST_F(StripTest, EntriesCarryTheirRecordsAndAdSlotsTheirLoopsCopy) {
  Loop(1, 1, true, {11});
  Loop(2, 2, true, {21});
  Run("UPDATE QV_TAB_FRAME SET URL = 'http://example.test/' WHERE LOCAL_ID = 21");
  CLoopCache::Clear();
  StripWnd& w = OpenWindow();
  CPlayerDisplayCtrl& display = *w.DisplayCtrl();

  DisplayLoop own, joined, slot;
  ASSERT_EQ(display.GetLoopAt(0, &own), 1);
  ASSERT_EQ(display.GetLoopAt(2, &joined), 1);
  ASSERT_EQ(display.GetLoopAt(3, &slot), 1);
  EXPECT_EQ(own.caption.str(), "Loop 1 - owner");
  EXPECT_EQ(own.owner.str(), "Loop 1 - owner");
  EXPECT_EQ(own.flags, kLoopReorderable);
  EXPECT_EQ(joined.flags, 0);
  EXPECT_EQ(joined.type, 2);
  EXPECT_EQ(slot.id, 0);
  EXPECT_EQ(slot.flags, kLoopAdSlot);
  EXPECT_TRUE(slot.caption.IsEmpty());

  DisplayFrame photo, linked, ad;
  ASSERT_EQ(display.GetFrameAt(0, 0, &photo), 1);
  ASSERT_EQ(display.GetFrameAt(2, 0, &linked), 1);
  ASSERT_EQ(display.GetFrameAt(3, 0, &ad), 1);
  EXPECT_EQ(photo.caption.str(), "f11");
  EXPECT_FALSE(photo.imagePath.IsEmpty());
  EXPECT_EQ(photo.value1, 3000);
  EXPECT_EQ(photo.value2, 1);
  EXPECT_EQ(photo.flags, 0);
  EXPECT_EQ(linked.flags, kFrameClickAction);
  EXPECT_EQ(ad.frameId, 0);
  EXPECT_EQ(ad.flags, kFrameSearching | kFrameClickAction);
  DisplayLoopEntry* slotEntry = nullptr;
  ASSERT_GE(display.FindLoopEntry(0, &slotEntry), 0);
  EXPECT_EQ(slotEntry->frames[0]->width, 180);

  // The finders: an ad slot answers the loop before it; a placeholder and
  // places outside the strip answer nothing.
  ASSERT_NE(w.FindLoop(3), nullptr);
  EXPECT_EQ(w.FindLoop(3)->GetLocalId(), 2u);
  EXPECT_EQ(w.FindLoop(4), nullptr);
  EXPECT_EQ(w.FindLoop(-1), nullptr);
  ASSERT_NE(w.FindFrame(2, 0), nullptr);
  EXPECT_EQ(w.FindFrame(2, 0)->GetLocalId(), 21u);
  EXPECT_EQ(w.FindFrame(2, 1), nullptr);
  w.AddLoopToStrip(4, 4, false);  // not in Main.db: an error box, nothing added
  EXPECT_EQ(Boxes().size(), 1u);
  Loop(4, 1, false, {});
  w.AddLoopToStrip(4, 4, false);
  EXPECT_EQ(Strip().back(), "ad");
  EXPECT_EQ(w.FindFrame(4, 0), nullptr) << "a placeholder holds no frame";
}

TEST_F(StripTest, ZoomImageComesFromTheCacheOrTellsTheError) {
  Loop(1, 1, true, {11, 12});
  const auto source = world.Temp() / "zoom.jpg";
  qvtest::WriteFile(source, devservice::MakeJpeg(5, 64, 48));
  GetZoomImageCache()->Put(1, 11, source.c_str());
  StripWnd& w = OpenWindow();

  CString path;
  CFrameItem* frame = w.GetFrameZoomImage(0, 0, path);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetLocalId(), 11u);
  EXPECT_TRUE(fs::is_regular_file(path.GetString())) << path.str();
  EXPECT_EQ(Boxes().size(), 0u);

  // Frame 12 has no image anywhere: the service knows no such frame.
  frame = w.GetFrameZoomImage(0, 1, path);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_EQ(Boxes().size(), 1u);

  path = "kept?";
  EXPECT_EQ(w.GetFrameZoomImage(5, 0, path), nullptr);
  EXPECT_TRUE(path.IsEmpty());
}

TEST_F(StripTest, TrayTooltipTellsMessagesAndConnection) {
  StripWnd& w = OpenWindow();
  RegKey general(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                 true);
  general.WriteDword("NotifyUpdates", 1);
  CMessageList::Instance()->SetNotifyUpdates(true);
  platform::ForceConnectedStateForTesting(true);
  EXPECT_EQ(w.BuildTrayTooltip().str(),
            "Quorvale Player\nMessage: No new messages\nStatus: Connected");

  for (DWORD loop : {61u, 62u, 63u}) {
    auto* bag = new CPropertyBag(1);
    bag->AddRef();
    bag->SetValue(new DWORD(loop), QVBagKey::LoopId);
    bag->SetValue(new CString("Gone"), QVBagKey::LoopCaption);
    bag->SetValue(new CString("owner"), QVBagKey::LoopOwner);
    bag->SetValue(new DWORD(0), QVBagKey::IsPlaying);
    CMessageList::Instance()->OnNotification(QVEvent::RemoteLoopRemoved, bag);
    bag->Release();
  }
  ASSERT_EQ(CMessageList::Instance()->GetNumNewMessages(), 3);
  platform::ForceConnectedStateForTesting(false);
  EXPECT_EQ(w.BuildTrayTooltip().str(),
            "Quorvale Player\nMessage: 3 new messages\nStatus: Not Connected");
  platform::ForceConnectedStateForTesting(true);
}

TEST_F(StripTest, FrameWidthsFromHeadersAnd180WhileMeasuring) {
  StripWnd& w = OpenWindow(false);
  struct Case {
    const char* name;
    int width, height;  // of the thumbnail on disk; 0: none
    bool background;
    int expected;
    size_t measuresQueued;
  } cases[] = {
      {"taller than the strip is scaled to it", 400, 288, false, 200, 0},
      {"lower than the strip keeps its width", 150, 100, false, 150, 0},
      {"measured in the background as well", 400, 288, true, 200, 1},
      {"no thumbnail yet: 180 while the worker measures", 0, 0, true, 180, 1},
  };
  // The second worker is stopped so what is queued stays queued.
  StopWorkerThread(w.SecondWorker());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameItem frame;
    if (c.width) {
      const auto file = world.Temp() / (std::string("w") + std::to_string(c.width) + ".jpg");
      qvtest::WriteFile(file, devservice::MakeJpeg(1, c.width, c.height));
      frame.SetThumbImagePath(file.c_str());
    }
    const size_t before = w.SecondWorker()->QueuedJobs();
    EXPECT_EQ(w.GetFrameDisplayWidth(frame, 0, c.background), c.expected);
    EXPECT_EQ(w.SecondWorker()->QueuedJobs() - before, c.measuresQueued);
  }
  // A header that cannot be read gives 0: the control measures what it
  // loads.
  const auto broken = world.Temp() / "broken.jpg";
  qvtest::WriteFile(broken, "\xFF\xD8not a picture");
  CFrameItem frame;
  frame.SetThumbImagePath(broken.c_str());
  EXPECT_EQ(w.GetFrameDisplayWidth(frame, 0, false), 0);
}

// A loop of five frames without thumbnails in the cache but with them
// waiting on disk for the worker's fetch: each frame shows at 180 until the
// worker's 1003 arrives, and the 1001 brings its picture.
TEST_F(StripTest, TheSecondWorkerMeasuresAndLoadsWhileTheWindowWaits) {
  Loop(1, 1, true, {11, 12, 13, 14, 15}, false);
  StripWnd& w = OpenWindow(false);
  StopWorkerThread(w.SecondWorker());
  w.LoadNowPlayingLoops();
  DisplayLoopEntry* loop = nullptr;
  ASSERT_EQ(w.DisplayCtrl()->FindLoopEntry(1, &loop), 0);
  for (const auto& frame : loop->frames)
    EXPECT_EQ(frame->width, kMeasuringWidth);
  EXPECT_EQ(w.SecondWorker()->QueuedJobs(), 5u);

  // The thumbnails reach the cache (as a download would) before the
  // worker runs; frame 13's is damaged.
  for (DWORD id : {11u, 12u, 14u, 15u})
    Thumb(1, id, 400, 288);
  const auto broken = world.Temp() / "broken13.jpg";
  qvtest::WriteFile(broken, "\xFF\xD8\xFF\xE0 damaged");
  GetThumbnailImageCache()->Put(1, 13, broken.c_str());

  // A fresh worker over the same owner runs the queued jobs' kind.
  auto worker = std::make_unique<CPlayerContainerWnd_Thread>(w.m_hWnd);
  worker->Start();
  for (DWORD id : {11u, 12u, 13u, 14u, 15u}) {
    worker->PostFrameLayoutJob(MakeJob<CPlayerContainerWnd_Thread>(
        "MeasureFrameImageJob", [id](CPlayerContainerWnd_Thread* self) {
          MeasureFrameImageJob(self, 1, id, 0, -1, true);
        }));
  }
  // The window thread serves the sent 1003s while it waits.
  ASSERT_TRUE(Drain(*worker));
  std::vector<int> widths;
  for (const auto& frame : loop->frames)
    widths.push_back(frame->width);
  EXPECT_EQ(widths, (std::vector<int>{200, 200, kMeasuringWidth, 200, 200}));

  // A 1001 from a real job brings frame 11's picture, decoded on the worker.
  DisplayFrame entry;
  ASSERT_EQ(w.DisplayCtrl()->GetFrameAt(0, 0, &entry), 1);
  worker = std::make_unique<CPlayerContainerWnd_Thread>(w.m_hWnd);
  worker->Start();
  PreparedImages* prepared = &w.DisplayCtrl()->Prepared();
  worker->PostFrameImageJob(MakeJob<CPlayerContainerWnd_Thread>(
      "LoadFrameImageJob", [prepared](CPlayerContainerWnd_Thread* self) {
        LoadFrameImageJob(self, 1, 11, 0, -1, CString(), prepared, 144);
      }));
  ASSERT_TRUE(Drain(*worker));
  ASSERT_EQ(w.DisplayCtrl()->GetFrameAt(0, 0, &entry), 1);
  EXPECT_FALSE(entry.imagePath.IsEmpty());
  EXPECT_EQ(entry.flags & kFrameNoImage, 0);
}

TEST_F(StripTest, ImageLoadedRecordsChangeOnlyTheirLoopsFrame) {
  Loop(1, 1, true, {11, 12});
  Loop(2, 1, true, {21});
  StripWnd& w = OpenWindow();
  auto send = [&](DWORD loop, DWORD frame, int loopIndex, bool failed, const char* path) {
    FrameImageNotify record;
    record.hdr.idFrom = kJobNotifyId;
    record.hdr.code = kNotifyFrameImageLoaded;
    record.loopId = loop;
    record.frameId = frame;
    record.loopIndex = loopIndex;
    record.failed = failed;
    record.path = path;
    SendMessage(w.m_hWnd, WM_NOTIFY, kJobNotifyId, reinterpret_cast<LPARAM>(&record));
  };
  CPlayerDisplayCtrl& display = *w.DisplayCtrl();
  display.GetFrameEntry(0, 1)->requested = true;

  // Loop index 2 holds loop 2, not loop 1: nothing happens.
  send(1, 12, 2, false, "");
  DisplayFrame frame;
  display.GetFrameAt(0, 1, &frame);
  EXPECT_EQ(frame.flags & kFrameNoImage, 0);
  // The service was busy: asked again later.
  send(1, 12, 0, true, "");
  EXPECT_FALSE(display.GetFrameEntry(0, 1)->requested);
  // Any other failure: no image.
  send(1, 12, 0, false, "");
  display.GetFrameAt(0, 1, &frame);
  EXPECT_NE(frame.flags & kFrameNoImage, 0);
}

TEST_F(StripTest, AdSlotsAskTheFetcherAndTakeWhatItBrings) {
  Loop(1, 1, true, {11});
  Loop(2, 1, true, {21});
  DWORD connection = 0;
  ASSERT_TRUE(CDataServer::Instance()->Connect(connection));
  StripWnd& w = OpenWindow();
  CAdImageFetcher::Instance()->RegisterWindow(w.m_hWnd, "thumb");

  // The display control asks for the ad of the slot at index 1.
  DisplayNotify note{};
  note.hdr.idFrom = kDisplayCtrlId;
  note.hdr.code = kDisplayAdImageRequest;
  note.loop = 1;
  note.frame = 0;
  SendMessage(w.m_hWnd, WM_NOTIFY, kDisplayCtrlId, reinterpret_cast<LPARAM>(&note));

  DisplayFrame ad;
  ASSERT_TRUE(qvtest::WaitFor([&] {
    qvtest::Pump();
    w.DisplayCtrl()->GetFrameAt(1, 0, &ad);
    return !ad.caption.IsEmpty();
  }));
  // Painting may have asked for the other slot's ad too; each slot takes
  // the ad it asked for.
  EXPECT_EQ(ad.caption.str().rfind("Ad thumb ", 0), 0u) << ad.caption.str();
  EXPECT_TRUE(fs::is_regular_file(ad.imagePath.GetString())) << ad.imagePath.str();
  const CFrameItem* record = w.FindFrame(1, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->GetUrl().str().find("/adclick/thumb_"), std::string::npos);
  bool asked = false;
  for (const devservice::LogEntry& entry : service.RequestLog()) {
    asked = asked || (entry.path.find("/xserver/") == 0 &&
                      entry.path.find("/lid=501/") != std::string::npos &&
                      entry.path.find("/keyword=kw1/") != std::string::npos);
  }
  EXPECT_TRUE(asked) << "no ad request named the slot's loop and keywords";

  // Leaving the view at the left marks an ad frame, never a photo; coming
  // round to the right edge again brings a fresh ad.
  auto notify = [&](int code, int loop, int frame) {
    note.hdr.code = static_cast<UINT>(code);
    note.loop = loop;
    note.frame = frame;
    SendMessage(w.m_hWnd, WM_NOTIFY, kDisplayCtrlId, reinterpret_cast<LPARAM>(&note));
  };
  notify(kDisplayFrameLeft, 0, 0);
  notify(kDisplayFrameLeft, 1, 0);
  DisplayFrame photo;
  w.DisplayCtrl()->GetFrameAt(0, 0, &photo);
  EXPECT_EQ(photo.flags & kFrameAnnounceAtRightEdge, 0);
  w.DisplayCtrl()->GetFrameAt(1, 0, &ad);
  EXPECT_NE(ad.flags & kFrameAnnounceAtRightEdge, 0);
  const std::string first = ad.caption.str();
  notify(kDisplayFrameAtRightEdge, 1, 0);
  EXPECT_TRUE(qvtest::WaitFor([&] {
    qvtest::Pump();
    w.DisplayCtrl()->GetFrameAt(1, 0, &ad);
    return ad.caption.str() != first;
  })) << "no fresh ad after "
      << first;
  CAdImageFetcher::Instance()->UnregisterWindow(w.m_hWnd);
}

}  // namespace
}  // namespace striptest
