// Adding photos from the main player window, made from the real class over
// a real Main.db and the service stand-in: files dropped through the
// display's drop transport, the outside clipboard's file list pasted at the
// hovered frame, and the picture dialog's choice; each ends in the frames
// the import job writes, or in the box that refuses it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/model/CUserProfile.h"
#include "data/share/LoopSharing.h"
#include "platform/commdlg/CommDlg.h"
#include "platform/ole/DragDrop.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "player/CPlayerDropTarget.h"
#include "player/CPlayerWnd.h"
#include "player/tests/PlayerWndBaseFixture.h"
#include "testsupport/DialogDriver.h"

namespace playerphotos {

namespace fs = std::filesystem;
using Worker = CPlayerContainerWnd_Thread;

// Compared with the recorded boxes as whole strings, so any change of wording in the program has
// to be repeated here.
constexpr char kNotAuthorized[] = "You are not authorized to perform this operation";
constexpr char kNotRegistered[] = "You must be registered to perform this operation";

enum class Kind { kOwn, kJoined, kCollaborative };

// A case first writes its loop with PlayingLoop, then opens the window, finds a point on the
// strip, acts, waits for the import and reads the frames back from the database. The rows must be
// complete before OpenPlayer, because the strip is loaded there.
class PlayerWndPhotosTest : public striptest::StripTest {
 protected:
  void SetUp() override {
    striptest::StripTest::SetUp();
    // A failed ASSERT in the base only leaves the base's own function. Without this check the
    // set-up would go on with a world that is only half built.
    if (HasFatalFailure()) return;
    world.SetEnv("QV_PORTAL", "off");
    // The new frames' requests stay queued: the photos land in Main.db only.
    StartReplicationHeld();
    profile = module->GetUserProfile();
    profile->SetFirstName("Ann");
    profile->SetLastName("Berg");
    profile->SetEmail("ann@example.test");
    SharingHost host;
    // The host's functions capture this fixture, so they must be taken out again before it is
    // destroyed.
    host.user_profile = [this] { return profile; };
    // Records the text in place of a box that would wait for a click. The lock lets a call come
    // from a worker thread while the test reads the list.
    host.show_warning = [this](const CString& text, const CString&, HWND) {
      std::lock_guard<std::mutex> lock(mutex);
      boxes.push_back(text.str());
    };
    // Information and warnings land in the same list, so a test that expects no box rules out
    // both.
    host.show_info = host.show_warning;
    previousHost = SetSharingHost(host);
    photos = world.Temp() / "photos";
    fs::create_directories(photos);
  }
  void TearDown() override {
    // Comes first because it stops the workers: no job can then call the host while it is being
    // swapped, or use the database while the base takes its world down.
    ClosePlayer();
    SetSharingHost(previousHost);
    // The outside clipboard is not part of the fixture, so a file list left there would carry over
    // into the next test.
    platform::headless::SetOutsideClipboard({std::nullopt, {}});
    striptest::StripTest::TearDown();
  }

  // The one loop that plays: own, joined, or joined and collaborative, with
  // frames ordered as their ids.
  void PlayingLoop(DWORD id, Kind kind, const std::vector<DWORD>& frames) {
    // Takes the loops of earlier cases out of play. The new one is then the only loop in the strip
    // and has display index 0, which the PointAt calls count on.
    Run("UPDATE QV_TAB_LOOP SET NOW_PLAYING = 0");
    Loop(id, kind == Kind::kOwn ? 1 : 2, true, frames);
    // Only kCollaborative sets the flag. A kJoined loop gets the same second argument in Loop and
    // differs in this column alone.
    Run("UPDATE QV_TAB_LOOP SET COLLABORATIVE = " +
        std::to_string(kind == Kind::kCollaborative ? 1 : 0) +
        " WHERE LOCAL_ID = " + std::to_string(id));
    // The rows were changed by plain SQL, behind the back of the cache, which could otherwise
    // still answer with the old ones.
    CLoopCache::Clear();
  }

  // The main window with its strip loaded and its drop target registered,
  // as its creation leaves them; the display stands still.
  CPlayerWnd& OpenPlayer() {
    ClosePlayer();
    player = std::make_unique<CPlayerWnd>(false, false);
    EXPECT_NE(player->Create(nullptr), nullptr);
    // Creation attached the strip and registered the window's drop target;
    // the start-up finish that fills the strip waits for the test clock.
    EXPECT_NE(player->DropTarget(), nullptr);
    // Must follow the writing of the loop and its captions, as rows changed later are not picked
    // up here.
    player->LoadNowPlayingLoops();
    player->FirstWorker()->Start();
    player->SecondWorker()->Start();
    qvtest::Pump();
    // A point found by PointAt has to stay over the same frame until the drop or paste arrives,
    // which a moving strip would not allow.
    player->DisplayCtrl()->Pause(false);
    return *player;
  }
  // Does nothing without a window, so both OpenPlayer and TearDown may call it at any time.
  void ClosePlayer() {
    if (!player) return;
    // Both workers stop before the controls go, so that no running job meets a destroyed child.
    // The object itself is released last, after the pump has delivered what the destruction left
    // in the queue.
    StopWorkerThread(player->FirstWorker());
    StopWorkerThread(player->SecondWorker());
    player->DestroyChildren(true);
    if (player->m_hWnd) DestroyWindow(player->m_hWnd);
    qvtest::Pump();
    player.reset();
  }

  // A screen point over the frame `frame` of display loop `loop`; frame -1:
  // a point over no loop at all.
  bool PointAt(int loop, int frame, POINT* screen) {
    CPlayerDisplayCtrl* display = player->DisplayCtrl();
    RECT client{};
    GetClientRect(display->m_hWnd, &client);
    // Tries points in a grid from the middle of the display downwards, 5 pixels apart across and 7
    // down, and takes the first that fits. This asks the display's own hit test and needs no
    // knowledge of frame sizes.
    for (int y = client.bottom / 2; y < client.bottom; y += 7) {
      for (int x = 2; x < client.right; x += 5) {
        const RibbonHit hit = display->HitTest(POINT{x, y});
        // For a frame, the loop and frame must match and bit 0x02 must be set in the hit's flags.
        // For -1, no loop may be hit at all.
        const bool wanted =
            frame < 0 ? !hit.found() : hit.loop == loop && hit.frame == frame && (hit.flags & 0x02);
        if (!wanted) continue;
        *screen = POINT{x, y};
        // The hit test works in the display's client coordinates, while the simulated pointer
        // takes screen coordinates.
        ClientToScreen(display->m_hWnd, screen);
        return true;
      }
    }
    // The caller's point is left untouched, so callers assert on the result before they use it.
    return false;
  }

  std::vector<fs::path> Jpegs(const std::vector<std::string>& names) {
    std::vector<fs::path> made;
    for (const auto& name : names) {
      made.push_back(photos / name);
      // The seed rises with every file, so no two pictures are made from the same one, even when a
      // later case uses the same name again.
      qvtest::WriteFile(made.back(), devservice::MakeJpeg(++seed, 320, 240));
    }
    return made;
  }
  static std::vector<std::string> Strings(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths)
      out.push_back(path.string());
    return out;
  }

  // Waits until every job queued on the first worker so far has run.
  void WaitForImports() {
    // Set on the worker thread and read on this one, hence atomic. The job holds a reference to
    // it, so it must run before this function returns.
    std::atomic<bool> done{false};
    player->FirstWorker()->PostImportJob(
        MakeJob<Worker>("marker", [&](Worker*) { done.store(true); }));
    // Messages are handled during the wait, so the window stays responsive to the worker. A
    // timeout ends only this helper, and the test goes on to its own checks with a failure
    // recorded.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    qvtest::Pump();
  }
  // "caption:order" of the loop's frames, by order.
  std::vector<std::string> Frames(DWORD loop) {
    // The id breaks ties, so two frames with the same order number still come out in a fixed
    // sequence and both show up in the comparison.
    return Rows("SELECT CAPTION || ':' || ORDER_NUM FROM QV_TAB_FRAME WHERE LOOP_ID = " +
                std::to_string(loop) + " ORDER BY ORDER_NUM, LOCAL_ID");
  }

  std::shared_ptr<CUserProfile> profile;
  SharingHost previousHost;
  std::unique_ptr<CPlayerWnd> player;
  fs::path photos;
  unsigned seed = 0;
};

// The display frame counts from 0 and the captions from 1. In the first case frame 1 is f2, so the
// five files take orders 3 to 7 and f3 moves from 3 to 8.
TEST_F(PlayerWndPhotosTest, ADropGoesToTheLoopAndFrameUnderThePointerWhenTheUserMayAdd) {
  struct Case {
    const char* what;
    Kind kind;
    bool registered;
    int frame;  // the display frame dropped on; -1: no loop under the pointer
    std::vector<std::string> files;
    std::vector<std::string> frames;
    std::vector<std::string> boxes;
  } cases[] = {
      {"five files on a frame of an own loop go after that frame",
       Kind::kOwn,
       true,
       1,
       {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"},
       {"f1:1", "f2:2", "a.jpg:3", "b.jpg:4", "c.jpg:5", "d.jpg:6", "e.jpg:7", "f3:8"},
       {}},
      {"a joined collaborative loop takes them at its end",
       Kind::kCollaborative,
       true,
       0,
       {"a.jpg", "b.jpg"},
       {"f1:1", "f2:2", "f3:3", "a.jpg:4", "b.jpg:5"},
       {}},
      {"a joined loop that is not collaborative refuses",
       Kind::kJoined,
       true,
       0,
       {"a.jpg"},
       {"f1:1", "f2:2", "f3:3"},
       {kNotAuthorized}},
      {"an unregistered user is told so",
       Kind::kOwn,
       false,
       0,
       {"a.jpg"},
       {"f1:1", "f2:2", "f3:3"},
       {kNotRegistered}},
      {"an empty part of the display takes nothing",
       Kind::kOwn,
       true,
       -1,
       {"a.jpg"},
       {"f1:1", "f2:2", "f3:3"},
       {}},
  };
  DWORD loop = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case has a loop and ids of its own: loop 11 gets frames 111 to 113, so rows from an
    // earlier case cannot mix in.
    ++loop;
    const DWORD first = loop * 10;
    PlayingLoop(loop, c.kind, {first + 1, first + 2, first + 3});
    // Gives the frames names and orders that can be read in the results: in loop 11, id 112 less
    // 110 becomes caption f2 with order 2.
    Run("UPDATE QV_TAB_FRAME SET CAPTION = 'f' || (LOCAL_ID - " + std::to_string(first) +
        "), ORDER_NUM = LOCAL_ID - " + std::to_string(first) +
        " WHERE LOOP_ID = " + std::to_string(loop));
    // PlayingLoop cleared the cache before this last update, so it has to be cleared again before
    // the window loads the loop.
    CLoopCache::Clear();
    // An empty address is what makes the user count as unregistered. It is set in every case, so
    // the case after the unregistered one is registered again.
    profile->SetEmail(c.registered ? "ann@example.test" : "");
    OpenPlayer();
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Anything shown while the window opened is dropped, leaving only the boxes the drop itself
      // causes.
      boxes.clear();
    }
    POINT at{};
    ASSERT_TRUE(PointAt(0, c.frame, &at));
    platform::testinput::DropFiles(at, Strings(Jpegs(c.files)));
    qvtest::Pump();
    // Also needed where nothing should be added: without the wait, an import wrongly queued might
    // not have reached the database yet and the check would pass.
    WaitForImports();
    EXPECT_EQ(Frames(loop), c.frames);
    EXPECT_EQ(Boxes(), c.boxes);
    // The dropped files were the user's own: they stay.
    for (const auto& name : c.files)
      EXPECT_TRUE(fs::exists(photos / name)) << name;
  }
}

TEST_F(PlayerWndPhotosTest, TemporaryFilesOfADropGoWithTheImport) {
  PlayingLoop(40, Kind::kOwn, {401, 402});
  Run("UPDATE QV_TAB_FRAME SET CAPTION = 'f' || (LOCAL_ID - 400), ORDER_NUM = LOCAL_ID - 400 "
      "WHERE LOOP_ID = 40");
  CLoopCache::Clear();
  OpenPlayer();
  const std::vector<fs::path> made = Jpegs({"QVDnD1.jpg"});
  POINT at{};
  ASSERT_TRUE(PointAt(0, 0, &at));
  // The call below passes -1 for both loop and frame, so the place comes from the pointer. It
  // rests on the first frame, and the photo therefore lands at order 2.
  platform::testinput::MoveTo(at);
  qvtest::Pump();
  // The true marks the files as temporary, to be deleted once they have been imported.
  player->AddDroppedFiles({CString(made[0].string())}, true, -1, -1);
  WaitForImports();
  EXPECT_EQ(Frames(40), (std::vector<std::string>{"f1:1", "QVDnD1.jpg:2", "f2:3"}));
  // Checked only after the wait, as the import has to read the file before it can go.
  EXPECT_FALSE(fs::exists(made[0]));
}

TEST_F(PlayerWndPhotosTest, PastingTakesTheOutsideFileListAtTheHoveredFrame) {
  struct Case {
    const char* what;
    platform::headless::ClipboardContent clipboard;
    bool hovered;
    std::vector<std::string> frames;
  } cases[] = {
      {"a file list goes after the hovered frame",
       {std::nullopt, {"x.jpg", "y.jpg"}},
       true,
       {"f1:1", "x.jpg:2", "y.jpg:3", "f2:4"}},
      {"text only adds nothing", {std::string("x.jpg"), {}}, true, {"f1:1", "f2:2"}},
      {"without a hovered frame nothing is pasted",
       {std::nullopt, {"x.jpg"}},
       false,
       {"f1:1", "f2:2"}},
  };
  DWORD loop = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++loop;
    const DWORD first = loop * 10;
    PlayingLoop(loop, Kind::kOwn, {first + 1, first + 2});
    Run("UPDATE QV_TAB_FRAME SET CAPTION = 'f' || (LOCAL_ID - " + std::to_string(first) +
        "), ORDER_NUM = LOCAL_ID - " + std::to_string(first) +
        " WHERE LOOP_ID = " + std::to_string(loop));
    CLoopCache::Clear();
    OpenPlayer();
    platform::headless::ClipboardContent content = c.clipboard;
    // The case lists bare names, and the clipboard needs full paths of files that exist. With text
    // only, the list stays empty and no picture is made.
    content.files = Strings(Jpegs(c.clipboard.files));
    platform::headless::SetOutsideClipboard(content);
    POINT at{};
    ASSERT_TRUE(PointAt(0, c.hovered ? 0 : -1, &at));
    // The paste command carries no position, so the window must have seen the pointer move, and
    // the pump must have run, before it is sent.
    platform::testinput::MoveTo(at);
    qvtest::Pump();
    SendMessage(player->m_hWnd, WM_COMMAND, CPlayerWnd::kCmdPaste, 0);
    WaitForImports();
    EXPECT_EQ(Frames(loop), c.frames);
  }
}

TEST_F(PlayerWndPhotosTest, AddPhotosAppendsWhatThePictureDialogChose) {
  struct Case {
    const char* what;
    Kind kind;
    bool ok;  // OK in the dialog, else Cancel
    std::vector<std::string> frames;
    std::vector<std::string> boxes;
    bool dialogShown;
    // The default lets the cases that do not use the pointer leave this value out.
    bool hovered = false;  // AddPhotosToLoop(-2) over the loop, else notification 126
  } cases[] = {
      {"two chosen photos go at the end of an own loop",
       Kind::kOwn,
       true,
       {"f1:1", "f2:2", "p.jpg:3", "q.jpg:4"},
       {},
       true},
      {"a cancelled dialog adds nothing", Kind::kOwn, false, {"f1:1", "f2:2"}, {}, true},
      {"-2 is the hovered loop",
       Kind::kCollaborative,
       true,
       {"f1:1", "f2:2", "p.jpg:3", "q.jpg:4"},
       {},
       true,
       true},
      {"a joined loop that is not collaborative refuses before the dialog",
       Kind::kJoined,
       true,
       {"f1:1", "f2:2"},
       {kNotAuthorized},
       false},
  };
  DWORD loop = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++loop;
    const DWORD first = loop * 10;
    PlayingLoop(loop, c.kind, {first + 1, first + 2});
    Run("UPDATE QV_TAB_FRAME SET CAPTION = 'f' || (LOCAL_ID - " + std::to_string(first) +
        "), ORDER_NUM = LOCAL_ID - " + std::to_string(first) +
        " WHERE LOOP_ID = " + std::to_string(loop));
    CLoopCache::Clear();
    OpenPlayer();
    {
      std::lock_guard<std::mutex> lock(mutex);
      boxes.clear();
    }
    // The files must be in the folder before the dialog opens, since it is given their names only.
    Jpegs({"p.jpg", "q.jpg"});
    bool shown = false;
    qvtest::DialogDriver driver;
    // Set up before the action, because the dialog is modal and the call that opens it does not
    // return until it is closed.
    driver.OnNext(kFileDialogNameId, [&, ok = c.ok](HWND frame) {
      shown = true;
      SetDlgItemText(frame, kFileDialogNameId, photos.string().c_str());
      // The first OK carries a folder, which makes the dialog change to it and stay open. It is
      // sent, not posted, so the change is complete before the bare names are entered and looked
      // up there.
      SendMessage(frame, WM_COMMAND, IDOK, 0);
      SetDlgItemText(frame, kFileDialogNameId, "\"p.jpg\" \"q.jpg\"");
      // Posted, so this function returns before the dialog begins to close.
      PostMessage(frame, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
      PostMessage(frame, WM_COMMAND, IDCANCEL, 0);  // reached only when OK was refused
    });
    if (c.hovered) {
      POINT at{};
      ASSERT_TRUE(PointAt(0, 1, &at));
      platform::testinput::MoveTo(at);
      qvtest::Pump();
      // The -2 names no loop by index, so the pointer has to be over the loop already.
      player->AddPhotosToLoop(-2);
    } else {
      DisplayNotify note;
      note.hdr.hwndFrom = player->DisplayCtrl()->m_hWnd;
      note.hdr.idFrom = kDisplayCtrlId;
      note.hdr.code = 126;
      note.loop = 0;
      // Returns only when the handler and any dialog it opened are finished, so the flag is final
      // by the time it is checked.
      SendMessage(player->m_hWnd, WM_NOTIFY, kDisplayCtrlId, reinterpret_cast<LPARAM>(&note));
    }
    WaitForImports();
    // For the refused loop this shows that the permission is checked before the user is asked to
    // choose anything.
    EXPECT_EQ(shown, c.dialogShown);
    EXPECT_EQ(Frames(loop), c.frames);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

}  // namespace playerphotos
