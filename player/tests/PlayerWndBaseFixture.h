/*
 * Runs a player window against rows the test wrote and turns what it shows into strings a test can
 * compare. SetUp builds the world, the clock, the data service and the player module in that
 * order; a test then writes loops and frames before OpenWindow loads the strip from them. Changes
 * arrive through Post or direct calls on the window, and Strip, Boxes and the recording sources
 * tell the outcome. Both workers must be stopped before the strip they work for is destroyed,
 * which HideStrip and CloseWindow see to.
 */
#pragma once
// A small player window built on CPlayerWndBase, on the headless backend,
// over a real Main.db in the test's world and the service stand-in: loops
// and frames written as rows, thumbnails put into the real cache, events
// posted through the notification center.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/cache/ImageCaches.h"
#include "data/managers/LoopCache.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "foundation/ContractLog.h"
#include "foundation/MessageBox.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "organizer/CMessagesDlg.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "platform/winlib/WindowImpl.h"
#include "player/CPlayerWndBase.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/tests/WorkersTestSupport.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"
#include "shell/core/interfaces/QVLoopManagerEventSource.h"
#include "shell/core/module/CPlayerModule.h"
#include "studio/CQVLoopViewerDlg.h"
#include "testsupport/WindowTestSupport.h"
#include "webservice/CAdManager.h"

namespace striptest {

// What the screen saver's instances were told.
class RecordingSources : public QVLoopManagerEventSource, public QVFrameManagerEventSource {
 public:
  long OnRemoteLoopRemoved(uint32_t loop, long playing) override {
    return Add("OnRemoteLoopRemoved", loop, 0, playing);
  }
  long OnFrameAdded(uint32_t loop, uint32_t frame, long playing) override {
    return Add("OnFrameAdded", loop, frame, playing);
  }
  long OnFrameRemoved(uint32_t loop, uint32_t frame, long playing) override {
    return Add("OnFrameRemoved", loop, frame, playing);
  }
  long OnFrameUpdated(uint32_t loop, uint32_t frame, long playing) override {
    return Add("OnFrameUpdated", loop, frame, playing);
  }
  long OnFrameThumbnailUpdated(uint32_t loop, uint32_t frame, long playing) override {
    return Add("OnFrameThumbnailUpdated", loop, frame, playing);
  }
  // Hands over the calls so far and leaves the list empty, so a second Take tells only what came
  // after the first.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

 private:
  // Leaves out a zero frame, so a loop event reads OnRemoteLoopRemoved(7, 1) and a frame event
  // OnFrameAdded(7, 3, 1); the last number is the playing value.
  long Add(const char* name, uint32_t loop, uint32_t frame, long playing) {
    std::string call = std::string(name) + "(" + std::to_string(loop);
    if (frame) call += ", " + std::to_string(frame);
    calls_.push_back(call + ", " + std::to_string(playing) + ")");
    return 0;
  }
  std::vector<std::string> calls_;
};

// The values an event's bag holds.
struct Keys {
  // An empty value leaves its key out of the bag, which is not the same as a key holding 0.
  std::optional<DWORD> loop, frame, playing;
};

// The window: the base's messages and a record of 0x418.
class StripWnd : public platform::WindowImpl<StripWnd>, public CPlayerWndBase {
 public:
  using platform::WindowImpl<StripWnd>::Create;

  MSG_MAP_BEGIN(StripWnd)
  ON_MESSAGE(kMsgShowPlayer, OnShowPlayer)
  PLAYER_WND_BASE_MSG_MAP()
  MSG_MAP_END()

  LRESULT OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&) {
    ++shown;
    return 0;
  }
  void AfterLoopSubscribed() override { ++afterSubscribed; }

  int shown = 0;
  int afterSubscribed = 0;
};

class StripTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    setenv("QV_DISPLAY_BACKEND", "headless", 0);
    rtest::ServiceWorldTest::SetUp();
    if (HasFatalFailure()) return;
    if (qvtest::X11WantedWithoutDisplay()) GTEST_SKIP() << "no X display";
    testClock.emplace();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    CAdManager::ResetTurnsForTesting();
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    // Ad requests go to the test's own service; the values are in the registry before the data
    // service starts.
    machine.WriteString("AdServerHost", "127.0.0.1");
    machine.WriteDword("AdServerPort", static_cast<DWORD>(service.TlsPort()));
    StartDataService();
    if (HasFatalFailure()) return;
    module = std::make_unique<CPlayerModule>();
    module->m_firstFrameManager = &sources;
    module->m_firstLoopManager = &sources;
    // Boxes are recorded and answered with IDOK at once, so none waits for a user. The lambda
    // holds this fixture, so TearDown must take it out again.
    SetMessageBoxPresenter([this](EMessageBoxKind, const CString& text, const CString&, HWND) {
      std::lock_guard<std::mutex> lock(mutex);
      boxes.push_back(text.str());
      return IDOK;
    });
    qvtest::ContractLog::Clear();
  }
  void TearDown() override {
    // TearDown also runs after the skip in SetUp, which comes before the clock, the module and the
    // presenter are set.
    if (IsSkipped()) {
      rtest::WorkersWorldTest::TearDown();
      return;
    }
    CloseWindow();
    // The studio's notice is a window of this thread.
    CQVLoopViewerDlg::DestroyInstance();
    CMessagesDlg::DestroyInstance();
    CAdImageFetcher::DestroyInstance();
    SetMessageBoxPresenter(nullptr);
    // The module points at sources, which as a later member would be destroyed first, so the
    // module goes here while they still exist.
    module.reset();
    rtest::WorkersWorldTest::TearDown();
    testClock.reset();
  }

  std::optional<platform::ScopedTestClock> testClock;

  // A loop row, playing or not; its frames' order numbers follow their ids.
  void Loop(DWORD id,
            int type,
            bool playing,
            const std::vector<DWORD>& frames,
            bool thumbs = true) {
    // The second id is 500 + id: loop 4 gets 504, the id the join tests pass to
    // AddPendingJoinPosition, and loop 1 the 501 looked for in ad requests.
    AddLoop(id, 500 + id, "Loop " + std::to_string(id), type);
    Run("UPDATE QV_TAB_LOOP SET NOW_PLAYING = " + std::to_string(playing ? 1 : 0) +
        ", KEYWORDS = 'kw" + std::to_string(id) + "' WHERE LOCAL_ID = " + std::to_string(id));
    for (DWORD frame : frames)
      Frame(id, frame, thumbs);
    // The rows were changed by plain SQL behind the cache, so it is emptied to keep old records
    // from being served.
    CLoopCache::Clear();
  }
  void Frame(DWORD loop, DWORD frame, bool thumb = true, int width = 192, int height = 144) {
    AddFrame(loop, frame, 0, "f" + std::to_string(frame));
    if (thumb) Thumb(loop, frame, width, height);
    CLoopCache::Clear();
  }
  std::string Thumb(DWORD loop, DWORD frame, int width, int height) {
    const auto source = world.Temp() / ("thumb" + std::to_string(frame) + ".jpg");
    qvtest::WriteFile(source, devservice::MakeJpeg(frame, width, height));
    GetThumbnailImageCache()->Put(loop, frame, source.c_str());
    CString path;
    GetThumbnailImageCache()->GetPath(loop, frame, path);
    return path.str();
  }

  // A window with the base fully attached and its strip loaded.
  StripWnd& OpenWindow(bool load = true, int width = 1000) {
    CloseWindow();
    wnd = std::make_unique<StripWnd>();
    wnd->Create(nullptr, RECT{0, 0, width, 200}, "strip", WS_POPUP | WS_VISIBLE);
    wnd->Initialize(wnd->m_hWnd);
    // Loaded before the workers are started, so jobs queued by the load wait until the strip is
    // there.
    if (load) wnd->LoadNowPlayingLoops();
    wnd->FirstWorker()->Start();
    wnd->SecondWorker()->Start();
    qvtest::Pump();
    return *wnd;
  }
  // Stopped as the main window hides to the tray: no strip, subscriptions
  // kept.
  void HideStrip() {
    StopWorkerThread(wnd->FirstWorker());
    StopWorkerThread(wnd->SecondWorker());
    wnd->DestroyChildren(true);
  }
  void CloseWindow() {
    // Nothing to do without a window, so TearDown can follow a test that already closed it.
    if (!wnd) return;
    // The workers go first: a job may hold a pointer into the display control, as
    // LoadFrameImageJob does with its PreparedImages, and may send its result to the window.
    StopWorkerThread(wnd->FirstWorker());
    StopWorkerThread(wnd->SecondWorker());
    wnd->UnsubscribeEvents(true);
    wnd->DestroyChildren(true);
    if (wnd->m_hWnd) DestroyWindow(wnd->m_hWnd);
    qvtest::Pump();
    wnd.reset();
  }

  // The strip as text: "<loop id>:<frame ids>" per loop ("-" a placeholder),
  // "ad" for an ad slot.
  std::vector<std::string> Strip() { return StripOf(wnd->DisplayCtrl()); }
  // A missing display control gives the single entry "no strip", while a strip without loops gives
  // an empty list, so a test can tell the two apart.
  static std::vector<std::string> StripOf(CPlayerDisplayCtrl* display) {
    std::vector<std::string> out;
    if (!display) return {"no strip"};
    for (int i = 0; i < display->GetLoopCount(); ++i) {
      DisplayLoop loop;
      display->GetLoopAt(i, &loop);
      // Ad slots are told by their flag and skip the frame list. Two loops with frames 11, 12 and
      // 21, 22 give 1:11,12 then ad, 2:21,22 and ad.
      if (loop.flags & kLoopAdSlot) {
        out.push_back("ad");
        continue;
      }
      std::string text = std::to_string(loop.id) + ":";
      for (int f = 0; f < display->GetFrameCount(i); ++f) {
        DisplayFrame frame;
        display->GetFrameAt(i, f, &frame);
        if (f) text += ",";
        text += frame.frameId == -1 ? "-" : std::to_string(frame.frameId);
      }
      out.push_back(text);
    }
    return out;
  }

  // Posts the event through the notification center and serves the
  // window's messages; whether the handlers let go of the bag.
  bool Post(const char* event, const Keys& keys) {
    auto* bag = new CPropertyBag(1);
    bag->AddRef();
    if (keys.loop) bag->SetValue(new DWORD(*keys.loop), QVBagKey::LoopId);
    if (keys.frame) bag->SetValue(new DWORD(*keys.frame), QVBagKey::FrameId);
    if (keys.playing) bag->SetValue(new DWORD(*keys.playing), QVBagKey::IsPlaying);
    NotificationCenter::Instance()->Post(event, bag);
    qvtest::Pump();
    // The reference taken above kept the bag alive through the handlers; zero here means it was
    // the last one, and a handler that kept the bag makes the result false.
    return bag->Release() == 0;
  }
  // A copy taken under the lock that the presenter also takes. The list is not emptied, so counts
  // add up over a test.
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(mutex);
    return boxes;
  }

  std::unique_ptr<CPlayerModule> module;
  RecordingSources sources;
  std::unique_ptr<StripWnd> wnd;
  std::mutex mutex;
  std::vector<std::string> boxes;
};

}  // namespace striptest
