// The base's event table against a real Main.db: what each data event does
// to the strip, with and without a strip, for the screen-saver loop and for
// another, and what the screen saver's instances are told.
#include "player/tests/PlayerWndBaseFixture.h"

namespace striptest {
namespace {

// The first is a loop that Base creates, the second is none of them, so with it no event concerns
// the screen saver.
constexpr DWORD kSaver = 1, kOtherSaver = 99;

// Loops 1 (own, frames 11, 12) and 2 (joined, frame 21) play; loop 4 (own,
// frame 41) exists and does not play yet.
class StripEventsTest : public StripTest {
 protected:
  // Empties both tables before filling them, so whatever a case's SQL changed is gone by the next
  // run. It has to come before the window opens, since the strip is loaded from these rows.
  void Base() {
    Run("DELETE FROM QV_TAB_FRAME");
    Run("DELETE FROM QV_TAB_LOOP");
    Loop(1, 1, true, {11, 12});
    Loop(2, 2, true, {21});
    Loop(4, 1, false, {41});
  }
};

// One event with the state it should leave behind. Keys holds the loop, the frame and the playing
// flag; an empty one is left out of the bag. In `strip`, "1:11,12" is loop 1 with its frames in
// order, "4:-" a loop without frames, and "ad" an ad slot.
struct EventCase {
  const char* name;
  const char* event;
  Keys keys;
  const char* before;  // SQL run once the strip is loaded, or null
  std::vector<std::string> strip;
  std::vector<std::string> forwards;  // when the loop is the screen saver's
  // Calls to other windows, expected only while there is a strip.
  std::vector<std::string> contract;
};

// Each playing loop is followed by its ad slot. Loop 4 is missing because it does not play, and a
// strip with a single loop left has no ad slot.
const std::vector<std::string> kLoaded = {"1:11,12", "ad", "2:21", "ad"};

TEST_F(StripEventsTest, EveryEventWithAndWithoutStripForTheSaverLoopAndAnother) {
  // The inserted frame 13 has order 50 in one case and 0 in the other, so it lands behind 11 and
  // 12 or in front of them. Several cases leave the strip alone and still expect a forward: the
  // screen saver is told about frames of its loop whether or not the loop plays in the strip.
  const EventCase cases[] = {
      {"a created loop goes to the end with its ad slot",
       QVEvent::LoopCreated,
       {4, {}, {}},
       nullptr,
       {"1:11,12", "ad", "2:21", "ad", "4:-", "ad"},
       {},
       {}},
      {"a loop that starts playing goes where the now-playing order puts it",
       QVEvent::LoopUpdated,
       {4, {}, 1},
       "UPDATE QV_TAB_LOOP SET NOW_PLAYING = 1 WHERE LOCAL_ID = 4",
       {"1:11,12", "ad", "2:21", "ad", "4:41", "ad"},
       {},
       {}},
      {"a loop that stops playing leaves with its ad slot, and the last one's goes",
       QVEvent::LoopUpdated,
       {2, {}, 0},
       nullptr,
       {"1:11,12"},
       {},
       {}},
      {"a shown loop that still plays is refreshed in place",
       QVEvent::LoopUpdated,
       {1, {}, 1},
       "UPDATE QV_TAB_LOOP SET CAPTION = 'New' WHERE LOCAL_ID = 1",
       kLoaded,
       {},
       {}},
      {"a loop neither shown nor playing changes nothing",
       QVEvent::LoopUpdated,
       {4, {}, 0},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a removed playing loop leaves",
       QVEvent::LoopRemoved,
       {1, {}, 1},
       nullptr,
       {"2:21"},
       {},
       {}},
      {"a removed loop that did not play stays",
       QVEvent::LoopRemoved,
       {1, {}, 0},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a loop removed on the service tells the saver",
       QVEvent::RemoteLoopRemoved,
       {1, {}, 1},
       nullptr,
       {"2:21"},
       {"OnRemoteLoopRemoved(1, 1)"},
       {}},
      {"a joined loop is added and the window raised",
       QVEvent::LoopSubscribed,
       {4, {}, {}},
       nullptr,
       {"1:11,12", "ad", "2:21", "ad", "4:-", "ad"},
       {},
       {}},
      {"a displayed loop comes with its frames",
       QVEvent::LoopDisplayed,
       {4, {}, {}},
       nullptr,
       {"1:11,12", "ad", "2:21", "ad", "4:41", "ad"},
       {},
       {}},
      {"a displayed loop already shown is centred",
       QVEvent::LoopDisplayed,
       {2, {}, {}},
       nullptr,
       kLoaded,
       {},
       {}},
      {"an own loop handed over opens in the studio",
       QVEvent::LoopOwnershipUpdated,
       {1, {}, {}},
       nullptr,
       kLoaded,
       {},
       {"CQVLoopViewerDlg::OpenLoop(1, 0, 1, 0)"}},
      {"a joined loop handed over opens nothing",
       QVEvent::LoopOwnershipUpdated,
       {2, {}, {}},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a created frame joins its loop in order",
       QVEvent::FrameCreated,
       {1, 13, {}},
       "INSERT INTO QV_TAB_FRAME SELECT 13, 0, 1, 'f13', 50, ROTATION, URL, CREATION_DATE, "
       "EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, THUMB_IMAGE_URL, ZOOM_IMAGE_URL, "
       "ZOOM_AD_URL, VIEW_COUNT, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE FROM QV_TAB_FRAME "
       "WHERE LOCAL_ID = 11",
       {"1:11,12,13", "ad", "2:21", "ad"},
       {"OnFrameAdded(1, 13, 1)"},
       {}},
      {"an added frame of a playing loop joins it",
       QVEvent::FrameAdded,
       {1, 13, 1},
       "INSERT INTO QV_TAB_FRAME SELECT 13, 0, 1, 'f13', 0, ROTATION, URL, CREATION_DATE, "
       "EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, THUMB_IMAGE_URL, ZOOM_IMAGE_URL, "
       "ZOOM_AD_URL, VIEW_COUNT, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE FROM QV_TAB_FRAME "
       "WHERE LOCAL_ID = 11",
       {"1:13,11,12", "ad", "2:21", "ad"},
       {"OnFrameAdded(1, 13, 1)"},
       {}},
      {"an added frame of a loop that does not play changes nothing",
       QVEvent::FrameAdded,
       {1, 13, 0},
       nullptr,
       kLoaded,
       {"OnFrameAdded(1, 13, 1)"},
       {}},
      {"a removed frame leaves",
       QVEvent::FrameRemoved,
       {1, 12, 1},
       nullptr,
       {"1:11", "ad", "2:21", "ad"},
       {"OnFrameRemoved(1, 12, 1)"},
       {}},
      {"an updated frame is read again and sorted",
       QVEvent::FrameUpdated,
       {1, 11, 1},
       "UPDATE QV_TAB_FRAME SET ORDER_NUM = 99 WHERE LOCAL_ID = 11",
       {"1:12,11", "ad", "2:21", "ad"},
       {"OnFrameUpdated(1, 11, 1)"},
       {}},
      {"an updated frame of a loop that does not play changes nothing",
       QVEvent::FrameUpdated,
       {1, 11, 0},
       "UPDATE QV_TAB_FRAME SET ORDER_NUM = 99 WHERE LOCAL_ID = 11",
       kLoaded,
       {"OnFrameUpdated(1, 11, 0)"},
       {}},
      {"a new thumbnail reloads the frame",
       QVEvent::FrameThumbnailUpdated,
       {1, 12, 1},
       nullptr,
       kLoaded,
       {"OnFrameThumbnailUpdated(1, 12, 1)"},
       {}},
      {"a frame of a loop not shown is skipped",
       QVEvent::FrameCreated,
       {4, 42, {}},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a frame gone by then is skipped",
       QVEvent::FrameCreated,
       {1, 77, {}},
       nullptr,
       kLoaded,
       {"OnFrameAdded(1, 77, 1)"},
       {}},
      {"a bag without its frame changes nothing",
       QVEvent::FrameCreated,
       {1, {}, {}},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a bag without IsPlaying changes nothing",
       QVEvent::LoopUpdated,
       {2, {}, {}},
       nullptr,
       kLoaded,
       {},
       {}},
      {"a bag without LoopId changes nothing",
       QVEvent::LoopRemoved,
       {{}, {}, 1},
       nullptr,
       kLoaded,
       {},
       {}},
  };
  for (const EventCase& c : cases) {
    for (bool strip : {true, false}) {
      // Every case runs four times, and each run starts from a rebuilt database and a new window,
      // so no run depends on the one before.
      for (bool saver : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (strip ? ", with strip" : ", without strip") +
                     (saver ? ", saver loop" : ", another saver loop"));
        Base();
        SetScreenSaverLoopId(saver ? kSaver : kOtherSaver);
        OpenWindow();
        ASSERT_EQ(Strip(), kLoaded);
        if (!strip) HideStrip();
        // Runs after the strip is loaded, so the strip can learn of the change through the event
        // alone.
        if (c.before) Run(c.before);
        // Without this the handler could be served the record from before the SQL, and the cases
        // that change a row would test the cache instead.
        CLoopCache::Clear();
        // Throws away what opening and loading have recorded, so that the checks below see the
        // event's own calls.
        sources.Take();
        qvtest::ContractLog::Clear();

        EXPECT_TRUE(Post(c.event, c.keys)) << "the bag was not released";

        // Without a strip there is nothing to update, yet the forwards on the next line are the
        // same in both runs: they hang on the screen saver's loop and not on the strip.
        EXPECT_EQ(Strip(), strip ? c.strip : std::vector<std::string>{"no strip"});
        EXPECT_EQ(sources.Take(), saver ? c.forwards : std::vector<std::string>{});
        EXPECT_EQ(qvtest::ContractLog::Calls(), strip ? c.contract : std::vector<std::string>{});
        // The playing flag plays no part: a removed loop 1 clears the saver's loop even when the
        // bag says 0 and the strip keeps showing it. An absent loop key does not equal kSaver, so
        // the bag without LoopId clears nothing.
        const bool removesSaver =
            std::string(c.event).find("LoopRemoved") != std::string::npos && c.keys.loop == kSaver;
        EXPECT_EQ(GetScreenSaverLoopId(), saver ? (removesSaver ? 0u : kSaver) : kOtherSaver);
        // Compared as std::string, so the text of the names counts and not their addresses. The
        // window is raised with or without a strip, but not for a bag that lacks its loop.
        const bool raises = c.keys.loop && (std::string(c.event) == QVEvent::LoopSubscribed ||
                                            std::string(c.event) == QVEvent::LoopDisplayed);
        EXPECT_EQ(wnd->shown, raises ? 1 : 0);
        EXPECT_EQ(wnd->afterSubscribed,
                  strip && std::string(c.event) == QVEvent::LoopSubscribed ? 1 : 0);
        // Incomplete bags and frames that are gone are passed over without a message box.
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        CloseWindow();
      }
    }
  }
}

TEST_F(StripEventsTest, ARefreshedLoopEntryCarriesTheNewRecord) {
  Base();
  OpenWindow();
  Run("UPDATE QV_TAB_LOOP SET CAPTION = 'Renamed', LOOP_TYPE = 2 WHERE LOCAL_ID = 1");
  // The row was changed behind the cache's back, so the cache is emptied to have the event read it
  // again.
  CLoopCache::Clear();
  ASSERT_TRUE(Post(QVEvent::LoopUpdated, {1, {}, 1}));
  DisplayLoop loop;
  ASSERT_EQ(wnd->DisplayCtrl()->GetLoopAt(0, &loop), 1);
  // The strip's entry shows the caption together with the owner's name, while the loop record
  // below holds the bare caption. Both have to follow the update.
  EXPECT_EQ(loop.caption.str(), "Renamed - owner");
  EXPECT_EQ(loop.flags, 0);
  ASSERT_NE(wnd->FindLoop(0), nullptr);
  EXPECT_EQ(wnd->FindLoop(0)->GetCaption().str(), "Renamed");
}

TEST_F(StripEventsTest, AReducedAttachmentHearsOnlyTheMessageEvents) {
  Base();
  SetScreenSaverLoopId(kSaver);
  // Built by hand instead of through OpenWindow, so that it has no strip and is subscribed to the
  // message events alone.
  wnd = std::make_unique<StripWnd>();
  wnd->Create(nullptr, RECT{0, 0, 800, 200}, "strip", WS_POPUP);
  wnd->SubscribeMessageEvents(wnd->m_hWnd);
  // Loop 1 is the screen saver's, so with the data events attached this would have been forwarded.
  // The empty list below shows that nobody listened, and the bag is still released.
  EXPECT_TRUE(Post(QVEvent::FrameCreated, {1, 11, {}}));
  EXPECT_TRUE(Post(QVEvent::LoopSubscribed, {4, {}, {}}));
  EXPECT_EQ(sources.Take(), std::vector<std::string>{});
  EXPECT_EQ(wnd->shown, 1);
  EXPECT_EQ(wnd->DisplayCtrl(), nullptr);

  // Showing the player again builds the strip from the local data.
  wnd->ReInitialize(wnd->m_hWnd);
  // ReInitialize alone does not fill the strip; the loops are loaded by this second call.
  wnd->LoadNowPlayingLoops();
  EXPECT_EQ(Strip(), kLoaded);
  EXPECT_TRUE(Post(QVEvent::FrameRemoved, {1, 12, 1}));
  EXPECT_EQ(Strip(), (std::vector<std::string>{"1:11", "ad", "2:21", "ad"}));

  // Without the data events the strip stays as it is; joins still arrive.
  wnd->UnsubscribeEvents(false);
  // Frame 11 stays in the strip, as the last check shows, because the data events are no longer
  // heard. The join after it is a message event and still adds loop 4.
  EXPECT_TRUE(Post(QVEvent::FrameRemoved, {1, 11, 1}));
  EXPECT_TRUE(Post(QVEvent::LoopSubscribed, {4, {}, {}}));
  EXPECT_EQ(Strip(), (std::vector<std::string>{"1:11", "ad", "2:21", "ad", "4:-", "ad"}));
}

// ReInitialize over running workers with picture jobs queued: the old
// workers are gone, the new ones wait to be started, the strip builds anew.
TEST_F(StripEventsTest, ReInitializeWithRunningWorkersStartsOver) {
  Base();
  StripWnd& w = OpenWindow();
  DisplayFrame frame;
  ASSERT_EQ(w.DisplayCtrl()->GetFrameAt(0, 0, &frame), 1);
  // The queued jobs hold this bare pointer into the display control, so the workers have to be
  // stopped before the control may go.
  PreparedImages* prepared = &w.DisplayCtrl()->Prepared();
  // Enough jobs that some are likely to be still queued or running when ReInitialize comes. Each
  // captures its own copy of the path, so it does not depend on the local `frame`.
  for (int i = 0; i < 50; ++i) {
    w.SecondWorker()->PostFrameImageJob(MakeJob<CPlayerContainerWnd_Thread>(
        "LoadFrameImageJob", [prepared, path = frame.imagePath](CPlayerContainerWnd_Thread* self) {
          LoadFrameImageJob(self, 1, 11, 0, -1, path, prepared, 144);
        }));
  }
  w.ReInitialize(w.m_hWnd);
  // The new worker exists but has no thread until the loops are loaded.
  EXPECT_FALSE(w.SecondWorker()->HasThread());
  w.LoadNowPlayingLoops();
  EXPECT_EQ(Strip(), kLoaded);
}

TEST_F(StripEventsTest, AFrameGoneByThenIsLoggedOnce) {
  Base();
  OpenWindow();
  // Neither 77 nor 78 is in the database. One event would add a frame and the other update one,
  // and both lead to a log line that names frame and loop.
  EXPECT_TRUE(Post(QVEvent::FrameCreated, {1, 77, {}}));
  EXPECT_TRUE(Post(QVEvent::FrameUpdated, {2, 78, 1}));
  EXPECT_EQ(Strip(), kLoaded);
  // Polls the file, since the lines may be written after Post has returned.
  EXPECT_TRUE(qvtest::WaitFor([&] {
    const std::string log = qvtest::ReadFile(DataFolder() / "Logs/server.log");
    return log.find("Frame 77 of loop 1 is gone") != std::string::npos &&
           log.find("Frame 78 of loop 2 is gone") != std::string::npos;
  }));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// Unlike a missing frame, which goes to the log, a missing loop is shown to the user: one box for
// each of the two events.
TEST_F(StripEventsTest, AFailedReadShowsTheServiceErrorAndLeavesTheStrip) {
  Base();
  OpenWindow();
  // Loop 8 does not exist: the read fails.
  EXPECT_TRUE(Post(QVEvent::LoopCreated, {8, {}, {}}));
  EXPECT_TRUE(Post(QVEvent::LoopOwnershipUpdated, {8, {}, {}}));
  EXPECT_EQ(Strip(), kLoaded);
  EXPECT_EQ(Boxes().size(), 2u);
}

TEST_F(StripEventsTest, TrayCommandsAndDragNotes) {
  Base();
  OpenWindow();
  // SendMessage returns after the command has been handled, so the log can be read at once.
  SendMessage(wnd->m_hWnd, WM_COMMAND, kCmdTrayShowMessages, 0);
  EXPECT_EQ(qvtest::ContractLog::Calls(), std::vector<std::string>{"CMessagesDlg::ShowDialog()"});

  DisplayNotify note{};
  note.hdr.idFrom = kDisplayCtrlId;
  note.hdr.code = kDisplayDragStart;
  note.loop = 2;
  SendMessage(wnd->m_hWnd, WM_NOTIFY, kDisplayCtrlId, reinterpret_cast<LPARAM>(&note));
  // Dragging a loop marks it as busy for the first worker. The end of the drag sets this back to
  // -1, although the note still carries loop 2.
  EXPECT_EQ(wnd->FirstWorker()->BusyLoop(), 2);
  note.hdr.code = kDisplayDragEnd;
  SendMessage(wnd->m_hWnd, WM_NOTIFY, kDisplayCtrlId, reinterpret_cast<LPARAM>(&note));
  EXPECT_EQ(wnd->FirstWorker()->BusyLoop(), -1);

  SendMessage(wnd->m_hWnd, WM_COMMAND, kCmdTrayExit, 0);
  MSG msg;
  // The exit command does not close the window itself but posts a message for it. The same value
  // as lower and upper limit picks out just that message.
  ASSERT_TRUE(PeekMessage(&msg, wnd->m_hWnd, kMsgExitPlayer, kMsgExitPlayer, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
}

}  // namespace
}  // namespace striptest
