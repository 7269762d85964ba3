// The player's automation object on a private bus, called by other
// programs through the player's proxy: with and without a main window (a
// recording window stands in for it), against the real data service on the
// service stand-in, with calls of the wrong shape, and with a call served
// inside the modal box another call opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/CoPlayer.h"
#include "app/automation/PlayerMethods.h"
#include "app/automation/PlayerObject.h"
#include "automation/Names.h"
#include "automation/PlayerProxy.h"
#include "automation/interfaces/org.quorvale.QvPlayer.Player.xml.h"
#include "data/model/CLoopArray.h"
#include "dialogs/CLoopCommentsDlg.h"
#include "dialogs/CQVLoopOptionsDlg2.h"
#include "foundation/ContractLog.h"
#include "foundation/MessageBox.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"
#include "platform/window/WindowDrawing.h"
#include "replication/dataserver/DataServerErrorSource.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "shell/core/module/CPlayerModule.h"
#include "studio/CQVLoopViewerDlg.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/SkinnedMessageBox.h"
#include "ui/tests/MessageBoxDriver.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;
using automation::PlayerProxy;

// Each client call runs on a thread with its own bus connection while the test thread, which owns
// the windows, pumps messages and so serves the exported object. What a call did is read back from
// three places: message boxes are recorded by a presenter, unbuilt dialogs leave contract lines
// and visible notices, and messages to the main window are counted in a log. SetUp brings up the
// bus, the serving context, the connection and the object before it waits for the bus name, and
// TearDown takes them down from the windows to the service world. The test thread must pump before
// it joins a client, since a client waits for its reply.
struct Box {
  EMessageBoxKind kind;
  std::string text, caption;
  HWND owner;
};

std::string TextOf(HWND hwnd) {
  // Zero-filled, so a window without text reads as an empty string; text beyond 511 characters is
  // cut to leave room for the terminator.
  char text[512] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

// The texts of the visible "not available yet" notices.
std::vector<std::string> Notices() {
  std::vector<std::string> found;
  // The callback is a plain function pointer and can capture nothing, so the result vector travels
  // through the LPARAM.
  EnumWindows(
      [](HWND hwnd, LPARAM list) {
        // A top-level window counts as a notice only if it is visible, has a control 949 and that
        // control holds the phrase; other windows on the desktop are passed over.
        HWND label = GetDlgItem(hwnd, 949);
        if (IsWindowVisible(hwnd) && label &&
            TextOf(label).find("not available yet") != std::string::npos) {
          reinterpret_cast<std::vector<std::string>*>(list)->push_back(TextOf(label));
        }
        // TRUE keeps the enumeration going, so several open notices are all collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The members are optionals and pointers so that SetUp decides when each one starts and TearDown
// decides the order in which they end. A test starts without a main window and without a data
// service, and adds them by MakeMainWindow and StartDataService.
class PlayerObjectTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    // Real windows on the headless backend, on the real clock: the bus
    // wakes the waits, and the test waits for its clients.
    setenv("QV_DISPLAY_BACKEND", "headless", 1);
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    // Recording instead of showing keeps a warning from opening a modal loop in the middle of a
    // call. The caller gets the answer of a box that was closed.
    SetMessageBoxPresenter(
        [this](EMessageBoxKind kind, const CString& text, const CString& caption, HWND owner) {
          boxes.push_back({kind, text.str(), caption.str(), owner});
          return ClosedMessageBoxAnswer(kind);
        });
    // The contract log is shared by the whole process, so lines of an earlier test would otherwise
    // count here.
    qvtest::ContractLog::Clear();

    served.emplace();
    connection = BusConnection::Session();
    ASSERT_TRUE(connection);
    object = app::ExportPlayerObject(connection);
    ASSERT_TRUE(object);
    bool named = false;
    // Clients find the object by its bus name, so SetUp goes on only after the name is acquired; a
    // call sent earlier could find no owner.
    owner.emplace(
        connection, automation::kPlayerBusName, [&] { named = true; }, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return named; }));
  }

  void TearDown() override {
    // The dialogs are singletons that outlive a test unless they are destroyed here. They go
    // before the main window and before the bus objects, which end in the reverse order of SetUp.
    CQVLoopViewerDlg::DestroyInstance();
    CLoopCommentsDlg::DestroyInstance();
    CQVLoopOptionsDlg2::DestroyInstance();
    if (main) DestroyWindow(main);
    owner.reset();
    object.reset();
    connection.reset();
    served.reset();
    // This also runs in tests where StopDataServiceAndReadLog has destroyed the instance already,
    // and in tests that never started the service.
    CDataServer::DestroyInstance();
    SetServerErrorSource({});
    SetMessageBoxPresenter({});
    rtest::ServiceWorldTest::TearDown();
  }

  // The stand-in for the main window: it records what it gets and shows
  // itself, without taking the foreground, on 0x418.
  void MakeMainWindow() {
    // The handler gives no result of its own for any message. It acts on the show message alone,
    // which lets a test see from the window's visibility that the message was handled and not just
    // posted.
    log.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == CoPlayer::kShowPlayerMessage) ShowWindow(hwnd, SW_SHOWNA);
      return std::nullopt;
    };
    // Made without WS_VISIBLE, so the window starts hidden.
    main = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP);
    // This handle is what tells the tested code that a main window exists; without it the methods
    // take their warning path.
    module.m_hMainWnd = main;
  }

  // The data service on the stand-in, as the run order starts it.
  void StartDataService(const char* email) {
    // The address must be in the profile before the service is initialized. An empty one is
    // written too, for the test that wants the service to refuse.
    RegKey profile;
    ASSERT_TRUE(profile.Open(HKEY_CURRENT_USER,
                             (std::string(GetRegistryRoot()) + "\\UserProfile").c_str(),
                             KEY_ALL_ACCESS, true));
    ASSERT_TRUE(profile.WriteString("Email", email));
    CDataServer* server = CDataServer::Instance();
    ASSERT_TRUE(server->Initialize(false));
    server->StartReplication();
    InstallDataServerErrorSource();
    module.m_dataServer = server;
  }
  // Every line the data service logged; it stops to write them all.
  std::string StopDataServiceAndReadLog() {
    // The module lets go of its pointer first, so it never points at a destroyed service.
    module.m_dataServer = nullptr;
    CDataServer::DestroyInstance();
    return qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server_copy.log");
  }

  // Serves this thread (the UI thread) until `done` or the bound.
  static bool PumpUntil(const std::function<bool()>& done) { return qvtest::PumpUntil(done); }
  // Handles what is queued now and returns without waiting. A message posted by a served call may
  // still be in the queue when the client has its reply.
  static void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  // Runs `call` on a client thread of its own connection while this thread
  // serves; then what the call posted is handled too.
  HRESULT FromClient(const std::function<HRESULT(PlayerProxy&)>& call) {
    // The client writes hr before it sets done, and this thread reads hr only after the join, so
    // hr itself needs no lock.
    std::atomic<bool> done{false};
    HRESULT hr = E_FAIL;
    std::thread client([&] {
      PlayerProxy player(BusConnection::ForAddress(bus->address()));
      hr = call(player);
      done = true;
    });
    // Pumping has to come before the join. The client waits for a reply that only this thread can
    // send, so joining first would leave both waiting.
    const bool served_it = PumpUntil([&] { return done.load(); });
    client.join();
    // Without this, a message posted by the call could be missing from the log when the test
    // counts it.
    Drain();
    EXPECT_TRUE(served_it);
    return hr;
  }

  // The search moves on by one character after each match, so overlapping matches count too: "aa"
  // is found twice in "aaa", at 0 and at 1.
  size_t Logged(const std::string& text, const std::string& in) {
    size_t count = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
      ++count;
    return count;
  }

  std::optional<qvtest::PrivateBus> bus;
  std::optional<ServedContext> served;
  std::shared_ptr<BusConnection> connection;
  std::unique_ptr<ExportedObject> object;
  std::optional<NameOwner> owner;
  CPlayerModule module;
  qvtest::MessageLog log;
  // Stays null in the tests that run without a main window, and TearDown checks for that.
  HWND main = nullptr;
  std::vector<Box> boxes;
};

// One row serves two tests: the run without a window looks only at needs_window, and the run with
// one compares contracts and posted.
struct MethodCase {
  const char* what;
  std::function<HRESULT(PlayerProxy&)> call;
  std::vector<std::string> contracts;  // with a main window
  UINT posted;                         // to the main window, or 0
  bool needs_window;
};

// ShowPlayer is the only row that stays quiet without a window. SubscribeLoop is left out because
// it needs a ticket and usually a running data service; it has tests of its own below.
const std::vector<MethodCase>& MethodCases() {
  static const std::vector<MethodCase> cases = {
      {"ShowFrame",
       [](PlayerProxy& p) { return p.ShowFrame(5, 6); },
       {"CQVLoopViewerDlg::OpenLoop(5, 6, 0, 0)"},
       0,
       true},
      {"ShowComments",
       [](PlayerProxy& p) { return p.ShowComments(5, 0); },
       {"CLoopCommentsDlg::ShowForLoop(5, 0, 0)"},
       0,
       true},
      {"ShowLoopOptionsAndMembers",
       [](PlayerProxy& p) { return p.ShowLoopOptionsAndMembers(8); },
       {"CQVLoopOptionsDlg2::ShowForLoop(8)"},
       0,
       true},
      {"TerminatePlayer",
       [](PlayerProxy& p) { return p.TerminatePlayer(); },
       {},
       CoPlayer::kTerminateMessage,
       true},
      {"ShowScreenSaverDlg",
       [](PlayerProxy& p) { return p.ShowScreenSaverDlg(); },
       {},
       CoPlayer::kShowScreenSaverDlgMessage,
       true},
      {"ShowPlayer", [](PlayerProxy& p) { return p.ShowPlayer(); }, {}, 0, false},
  };
  return cases;
}

TEST_F(PlayerObjectTest, TheMethodTableIsTheInterfaceOfTheXml) {
  // The result is compared as text, so a failure prints the mismatch itself.
  EXPECT_EQ(TableMismatch(automation::interfaces::org_quorvale_QvPlayer_Player,
                          automation::kPlayerInterface, app::PlayerMethodTable()),
            "");
}

// The caller is told S_OK even when nothing could be opened; the missing window is reported to the
// user in a box, not to the calling program.
TEST_F(PlayerObjectTest, WithoutAMainWindowEachMethodSaysSoAndDoesNothingElse) {
  for (const MethodCase& c : MethodCases()) {
    SCOPED_TRACE(c.what);
    // Emptied for each row, so the single box expected below must come from this row's call.
    boxes.clear();
    EXPECT_EQ(FromClient(c.call), S_OK);
    if (c.needs_window) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].kind, EMessageBoxKind::kWarning);
      EXPECT_EQ(boxes[0].text, "Main Window is not created");
      EXPECT_EQ(boxes[0].caption, "Quorvale Player");
      EXPECT_EQ(boxes[0].owner, nullptr);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // The contract log is not cleared inside the loop, so this one check covers all the rows
  // together.
  EXPECT_TRUE(qvtest::ContractLog::Calls().empty());
  EXPECT_TRUE(Notices().empty());
}

TEST_F(PlayerObjectTest, WithAMainWindowEachMethodOpensItsDialogOrPostsItsMessage) {
  MakeMainWindow();
  for (const MethodCase& c : MethodCases()) {
    SCOPED_TRACE(c.what);
    qvtest::ContractLog::Clear();
    const UINT watched[] = {CoPlayer::kShowPlayerMessage, CoPlayer::kTerminateMessage,
                            CoPlayer::kShowScreenSaverDlgMessage};
    // The message log keeps counting across the rows, so each row is judged by the difference from
    // these counts.
    std::vector<size_t> before;
    for (UINT message : watched)
      before.push_back(log.Count(message));
    EXPECT_EQ(FromClient(c.call), S_OK);
    EXPECT_EQ(qvtest::ContractLog::Calls(), c.contracts);
    // A row with posted 0 matches none of the watched messages, so all three differences must be
    // 0. For TerminatePlayer the terminate message must rise by 1 and the other two by 0.
    for (size_t i = 0; i < std::size(watched); ++i)
      EXPECT_EQ(log.Count(watched[i]) - before[i], watched[i] == c.posted ? 1u : 0u);
  }
  EXPECT_TRUE(boxes.empty());
  // Each dialog not built yet says so in a notice of its own.
  EXPECT_EQ(Notices().size(), 3u);
}

// A minimized window is restored, but one hidden in the tray stays hidden and one already shown is
// left as it is. All the cases use the same window, so each sets its own starting state first.
TEST_F(PlayerObjectTest, ShowPlayerRestoresAMinimizedPlayerOnly) {
  MakeMainWindow();
  struct Case {
    const char* what;
    int show;
    bool iconic_after, visible_after;
  };
  const Case cases[] = {
      {"minimized", SW_SHOWMINNOACTIVE, false, true},
      {"hidden in the tray", SW_HIDE, false, false},
      {"shown", SW_SHOWNA, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowWindow(main, c.show);
    // Lets the messages of the state change run out before the call, so they are not mixed with
    // its effects.
    Drain();
    EXPECT_EQ(FromClient([](PlayerProxy& p) { return p.ShowPlayer(); }), S_OK);
    EXPECT_EQ(IsIconic(main) != 0, c.iconic_after);
    EXPECT_EQ(IsWindowVisible(main) != 0, c.visible_after);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PlayerObjectTest, ATicketJoinsItsLoopAndThePlayerComesToTheFront) {
  StartDataService("member@example.com");
  // A second client owns the loop, so the player's data service can gain it only through the
  // ticket.
  std::shared_ptr<CSessionPolicy> owner_client = NewClient();
  const DWORD loop = NewLoopWithComments(owner_client, 0).loop_id;
  CSessionAgent agent(owner_client);
  agent.OpenService(false);
  const std::string ticket = agent.GetLoopTicket(loop);
  ASSERT_FALSE(ticket.empty());
  MakeMainWindow();
  // Another thread's window is in front, and the player is hidden.
  qvtest::MessageLog other_log;
  // The foreground window has to belong to another thread, since that is the case in which the
  // player must share that thread's input state to come forward.
  qvtest::WindowThread other(&other_log);
  ShowWindow(other.window(), SW_SHOW);
  SetForegroundWindow(other.window());
  ASSERT_EQ(GetForegroundWindow(), other.window());

  EXPECT_EQ(FromClient([&](PlayerProxy& p) { return p.SubscribeLoop(ticket.c_str()); }), S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(log.Count(CoPlayer::kShowPlayerMessage), 1u);
  EXPECT_TRUE(IsWindowVisible(main));
  // The recording window shows itself without activation, so the foreground and the focus can only
  // come from the code that handled the call.
  EXPECT_EQ(GetForegroundWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  // Detaching fails when the two threads are not attached, so a false result here shows that the
  // call had already undone its own attachment.
  EXPECT_FALSE(AttachThreadInput(other.thread_id(), GetCurrentThreadId(), FALSE))
      << "the other thread's input was handed back";
  // The data service joins in the background.
  EXPECT_TRUE(PumpUntil([&] {
    CLoopArray loops;
    // The order of the conditions matters: loops[0] is read only once the count is known to be 1.
    // Until the join has finished the predicate is false and the pump goes on.
    return CDataServer::Instance()->GetAllLoops(loops) && loops.GetCount() == 1 &&
           loops[0]->GetCaption() == "Replicated";
  }));
}

// Unlike the methods in MethodCases that need a window, SubscribeLoop raises no warning without
// one, and the ticket still goes to the data service.
TEST_F(PlayerObjectTest, WithoutAMainWindowATicketIsStillSubscribed) {
  StartDataService("member@example.com");
  EXPECT_EQ(FromClient([](PlayerProxy& p) { return p.SubscribeLoop("no-such-ticket"); }), S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Logged("***** Processing SubscribeLoop *****", StopDataServiceAndReadLog()), 1u);
}

TEST_F(PlayerObjectTest, ALongOrControlTicketNeverReachesTheDataService) {
  StartDataService("member@example.com");
  MakeMainWindow();
  struct Case {
    const char* what;
    std::string ticket;
    bool reaches;
  };
  // The limit lies between 256 and 257 bytes. Bytes c2 85 are UTF-8 for U+0085, a control
  // character, while c2 a0 is U+00A0, just past the C1 range, and passes. The literals are split
  // before "def" because d, e and f are hex digits and would be read as part of the escape.
  const Case cases[] = {
      {"257 bytes", std::string(257, 'k'), false},
      {"a line break", "abc\ndef", false},
      {"a tab", "abc\tdef", false},
      {"a delete",
       "abc\x7f"
       "def",
       false},
      {"a C1 control",
       "abc\xc2\x85"
       "def",
       false},
      {"256 bytes", std::string(256, 'k'), true},
      {"empty: the data service decides", "", true},
      {"non-ASCII letters",
       "abc\xc3\xa9\xc2\xa0"
       "def",
       true},
  };
  size_t reaching = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t shown = log.Count(CoPlayer::kShowPlayerMessage);
    // A refused ticket also answers S_OK, so the caller can't tell from the result whether it went
    // through.
    EXPECT_EQ(FromClient([&](PlayerProxy& p) { return p.SubscribeLoop(c.ticket.c_str()); }), S_OK);
    EXPECT_EQ(log.Count(CoPlayer::kShowPlayerMessage), shown + 1) << "the player shows anyway";
    // Three of the eight tickets go through: the one of 256 bytes, the empty one and the one with
    // non-ASCII letters.
    reaching += c.reaches ? 1 : 0;
  }
  EXPECT_TRUE(boxes.empty());
  const std::string logged = StopDataServiceAndReadLog();
  EXPECT_EQ(Logged("***** Processing SubscribeLoop *****", logged), reaching);
  // One line for each of the five refused tickets.
  EXPECT_EQ(Logged("SubscribeLoop: a ticket of", logged), 5u);
  // "abc" begins refused tickets and also one accepted ticket, so this covers the logging on both
  // paths.
  EXPECT_EQ(logged.find("abc"), std::string::npos) << "tickets are never logged";
}

TEST_F(PlayerObjectTest, ACallOfTheWrongShapeIsRefusedAndChangesNothing) {
  MakeMainWindow();
  struct Case {
    const char* method;
    GVariant* args;
  };
  // The rows cover a wrong type, too few and too many arguments, signed integers, a missing
  // argument list, and an argument where none is taken. Each variant is handed to one call only,
  // as g_variant_new returns a floating reference meant for its first user.
  std::vector<Case> cases = {
      {"ShowFrame", g_variant_new("(s)", "5")},
      {"ShowFrame", g_variant_new("(u)", 5u)},
      {"ShowComments", g_variant_new("(ii)", 5, 6)},
      {"ShowLoopOptionsAndMembers", g_variant_new("(uu)", 5u, 6u)},
      {"SubscribeLoop", g_variant_new("(u)", 5u)},
      {"SubscribeLoop", nullptr},
      {"TerminatePlayer", g_variant_new("(u)", 254u)},
      {"ShowScreenSaverDlg", g_variant_new("(s)", "")},
  };
  std::atomic<bool> done{false};
  std::vector<CallResult> results;
  std::thread client([&] {
    // PlayerProxy fixes the argument types at compile time, so wrong shapes can be sent only
    // through the untyped Proxy.
    Proxy raw(BusConnection::ForAddress(bus->address()), automation::kPlayerBusName,
              automation::kPlayerObjectPath, automation::kPlayerInterface);
    for (const Case& c : cases)
      results.push_back(raw.Call(c.method, c.args, nullptr, 10000));
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  client.join();
  Drain();
  // A shorter result list must stop the test here, because the loop below indexes both vectors.
  ASSERT_EQ(results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(results[i].hr, E_INVALIDARG);
    EXPECT_EQ(results[i].error.name, kInvalidArgs);
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(qvtest::ContractLog::Calls().empty());
  for (UINT message : {CoPlayer::kShowPlayerMessage, CoPlayer::kTerminateMessage,
                       CoPlayer::kShowScreenSaverDlgMessage}) {
    EXPECT_EQ(log.Count(message), 0u);
  }
}

TEST_F(PlayerObjectTest, ACallIsServedInsideTheErrorBoxAnotherCallOpened) {
  // No e-mail address yet: the data service refuses to subscribe, and the
  // real skinned box shows its error while the call waits.
  StartDataService("");
  MakeMainWindow();
  // Takes the place of the recording presenter from SetUp, so this error opens a real modal box
  // with its own message loop. The second call can be served only from inside that loop.
  ui::CSkinnedMessageBox::InstallAsMessageBoxPresenter();
  uitest::MessageBoxDriver driver;
  std::atomic<HWND> box{nullptr};
  std::string box_text;
  driver.OnShown([&](HWND shown) {
    if (box.load()) return;  // the comments' notice, later
    // The text is stored before the handle, because the commenter thread starts to act as soon as
    // it sees box set.
    box_text = TextOf(GetDlgItem(shown, ui::CSkinnedMessageBox::kItemText));
    box = shown;
  });

  std::atomic<bool> subscribed{false}, commented{false};
  HRESULT subscribe_hr = E_FAIL, comment_hr = E_FAIL;
  bool box_open_at_reply = false, subscribe_waiting_at_reply = false;
  // Starts at a value that can't pass the check for 0, in case the commenter never gets as far as
  // sampling.
  size_t shown_at_reply = 99;
  std::thread subscriber([&] {
    PlayerProxy player(BusConnection::ForAddress(bus->address()));
    subscribe_hr = player.SubscribeLoop("any-ticket");
    subscribed = true;
  });
  std::thread commenter([&] {
    // Waiting on subscribed as well ends this loop if SubscribeLoop returns without any box;
    // otherwise the join below would never finish.
    while (!box.load() && !subscribed.load())
      std::this_thread::sleep_for(1ms);
    PlayerProxy player(BusConnection::ForAddress(bus->address()));
    comment_hr = player.ShowComments(4, 2);
    // These three values are taken after the ShowComments reply and before the box is told to
    // close, which is the only time they show that one call was served inside the other.
    box_open_at_reply = box.load() && IsWindow(box.load());
    subscribe_waiting_at_reply = !subscribed.load();
    shown_at_reply = log.Count(CoPlayer::kShowPlayerMessage);
    commented = true;
    // Pressing the button by a posted message ends the modal loop, and only then can SubscribeLoop
    // return to its caller.
    if (box.load()) PostMessage(box.load(), WM_COMMAND, ui::CSkinnedMessageBox::kItemLeft, 0);
  });
  const bool both = PumpUntil([&] { return subscribed.load() && commented.load(); });
  subscriber.join();
  commenter.join();
  ASSERT_TRUE(both);
  ASSERT_TRUE(box.load()) << "the error box never showed";
  EXPECT_NE(box_text.find("Error Code: 1005"), std::string::npos) << box_text;
  EXPECT_EQ(comment_hr, S_OK);
  EXPECT_TRUE(box_open_at_reply);
  EXPECT_TRUE(subscribe_waiting_at_reply);
  EXPECT_EQ(shown_at_reply, 0u) << "the player shows only once the box is closed";
  EXPECT_EQ(qvtest::ContractLog::Calls(),
            (std::vector<std::string>{"CLoopCommentsDlg::ShowForLoop(4, 2, 0)"}));
  // The refusal by the data service was shown to the user; the caller still gets S_OK.
  EXPECT_EQ(subscribe_hr, S_OK);
  EXPECT_EQ(log.Count(CoPlayer::kShowPlayerMessage), 1u);
  EXPECT_FALSE(IsWindow(box.load()));
}

}  // namespace
