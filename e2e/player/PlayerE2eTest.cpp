// The real program under the X server of the X11 pass, on a private bus of
// each test's own, against the service stand-in holding the sample loop:
// the loop joined by its ticket plays, a second start raises the running
// player, the close button hides it to the tray or, without one, minimises
// it until App.Show brings it back, and a photo another member adds pops up
// an alert and reaches the automation clients of the screen-saver loop.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/player/PlayerE2eFixture.h"

namespace {

using namespace playere2e;

TEST_F(PlayerE2eTest, TheSampleLoopJoinedByItsTicketPlaysItsTwelvePhotos) {
  ASSERT_TRUE(StartPlayer());
  const std::optional<std::string> ticket = service->SampleTicket();
  ASSERT_TRUE(ticket);
  platform::ipc::Proxy playerObject(client, app::kPlayerBusName, "/org/quorvale/QvPlayer/Player",
                                    "org.quorvale.QvPlayer.Player");
  playerObject.SetNoAutoStart(true);
  const platform::ipc::CallResult joined =
      playerObject.Call("SubscribeLoop", g_variant_new("(s)", ticket->c_str()), "()", 60000);
  ASSERT_TRUE(joined.ok()) << joined.error.name << " " << joined.error.message;
  // The service has the player's client among the loop's members.
  DWORD client = 0;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        RegKey user;
        if (user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_READ))
          client = user.ReadDword("ClientId", 0);
        return client != 0 && service->State(client).find("\"members\"") != std::string::npos;
      },
      30s))
      << "client " << client << ": " << (client ? service->State(client) : "") << "\n"
      << Log();
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;

  StripState state;
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        state = State();
        return state.playing &&
               std::find(state.frames.begin(), state.frames.end(), 12u) != state.frames.end();
      },
      60s))
      << "loops " << state.loops << ", playing " << state.playing << "\n"
      << Log();
  const e2e::Box display = BoxOf(state.displayRect);
  ASSERT_GT(display.right - display.left, 0);
  ASSERT_GT(display.bottom - display.top, 0);

  // The ribbon moves: a grab at least 400 ms after the first differs from
  // it inside the display control.
  const std::vector<uint32_t> first = x->Grab(display);
  ASSERT_FALSE(first.empty()) << "the display control is off the screen";
  const auto taken = std::chrono::steady_clock::now();
  std::vector<uint32_t> later;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        if (std::chrono::steady_clock::now() - taken < 400ms) return false;
        later = x->Grab(display);
        return later != first;
      },
      30s))
      << "the display control's pixels did not change";
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](uint32_t pixel) {
    return pixel != first.front();
  })) << "nothing is drawn in the display control";
}

TEST_F(PlayerE2eTest, ASecondStartEndsWithZeroAndRaisesTheRunningPlayer) {
  ASSERT_TRUE(StartPlayer());
  const unsigned long native = x->FindWindow("Quorvale", kTitle);
  ASSERT_NE(native, 0u) << "the main window is not on the X server";
  const std::optional<WindowRow> row = Main();
  ASSERT_TRUE(row);
  // Another application's window covers the player and has the focus.
  const unsigned long cover = x->Cover(BoxOf(row->rect), 10s);
  ASSERT_NE(cover, 0u);
  ASSERT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(cover, native); }));

  const pid_t second = StartProgram({});
  EXPECT_EQ(programs.Wait(second, 60s), 0) << qvtest::ReadFile(LogPath(starts - 1));
  EXPECT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(native, cover); }, 10s))
      << "the player stays below the other window";
  EXPECT_TRUE(qvtest::WaitFor([&] { return x->Focus() == native; }, 10s))
      << "the player did not take the focus";
  EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the first player runs on";
  const std::optional<WindowRow> after = Main();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->visible);

  // A window that covers it and leaves it the focus: the player, in front
  // as far as it knows, still comes up.
  const unsigned long quiet = x->Cover(BoxOf(after->rect), 10s, /*focus=*/false);
  ASSERT_NE(quiet, 0u);
  ASSERT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(quiet, native); }));
  const pid_t third = StartProgram({});
  EXPECT_EQ(programs.Wait(third, 60s), 0) << qvtest::ReadFile(LogPath(starts - 1));
  EXPECT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(native, quiet); }, 10s))
      << "the player stays below a window that took no focus";
}

TEST_F(PlayerE2eTest, TheCloseButtonHidesToTheTrayOrMinimisesWithoutOneAndShowRestores) {
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    std::optional<FakeWatcher> watcher;
    if (tray) watcher.emplace(bus->address());
    ASSERT_TRUE(StartPlayer());
    if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
    ASSERT_TRUE(qvtest::WaitFor([&] { return State().trayAvailable == tray; }, 30s));
    if (tray) {
      EXPECT_TRUE(qvtest::WaitFor([&] { return watcher->items() >= 1; }, 30s))
          << "the tray icon was not registered";
    }
    const std::optional<WindowRow> shown = Main();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->visible);

    const std::optional<POINT> close = FindCloseButton(*shown);
    ASSERT_TRUE(close) << "no close button in the window's top right corner";
    ASSERT_TRUE(ClickAt(*close));
    std::optional<WindowRow> closed;
    EXPECT_TRUE(qvtest::WaitFor(
        [&] {
          closed = Main();
          return closed && (tray ? !closed->visible : Minimised(*closed));
        },
        30s))
        << (closed ? closed->visible : false) << " at " << (closed ? closed->rect.left : 0);
    EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the player runs on";

    ASSERT_TRUE(Show());
    std::optional<WindowRow> restored;
    EXPECT_TRUE(qvtest::WaitFor(
        [&] {
          restored = Main();
          return restored && restored->visible && !Minimised(*restored);
        },
        30s));
    if (restored) {
      EXPECT_EQ(restored->rect.left, shown->rect.left);
      EXPECT_EQ(restored->rect.top, shown->rect.top);
    }
    EndPlayer();
  }
}

TEST_F(PlayerE2eTest, APhotoOfASecondMemberPopsUpAnAlertThatItsCloseButtonHidesWithoutMovingTheFocus) {
  // The alert stays until it is closed, so only the click can hide it.
  {
    RegKey general(HKEY_CURRENT_USER,
                   (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                   true);
    ASSERT_TRUE(general.WriteDword("AlertDuration", 0));
  }
  ASSERT_NO_FATAL_FAILURE(AddSecondMember());
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  const unsigned long focus = x->Focus();

  other->AddPhoto(sampleLoop, "From the other member", 7);
  const e2e::Box screen = x->WorkArea();
  // At the work area's bottom right, give or take the alert's margin.
  const auto atBottomRight = [&](const WindowRow& row) {
    return screen.right - row.rect.right >= 0 && screen.right - row.rect.right <= 8 &&
           screen.bottom - row.rect.bottom >= 0 && screen.bottom - row.rect.bottom <= 8;
  };
  std::optional<WindowRow> alert;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        alert = Alert();
        return alert && atBottomRight(*alert);
      },
      8s))
      << (alert
              ? "at " + std::to_string(alert->rect.right) + "," + std::to_string(alert->rect.bottom)
              : std::string("no alert"))
      << " on " << screen.right << "x" << screen.bottom << "\n"
      << Log();
  EXPECT_TRUE(StripHolds(13, 8s)) << "the new photo is not in the strip";
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->topmost);

  // Slid in to its skin's full height, its close button (7 x 7, 4 pixels
  // in from the top right corner) is where a click finds it.
  const bool large = alert->rect.right - alert->rect.left != 332;
  const ui::SkinPicture skin = ui::LoadSkinPng(large ? 1070 : 488);
  ASSERT_TRUE(ui::IsValidPicture(skin));
  const LONG height = static_cast<LONG>(skin->GetHeight());
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        alert = Alert();
        return alert && alert->rect.bottom - alert->rect.top == height;
      },
      10s))
      << "the alert did not slide in to " << height << " pixels";
  ASSERT_TRUE(ClickAt(POINT{alert->rect.right - 8, alert->rect.top + 7}));
  EXPECT_TRUE(qvtest::WaitFor([&] { return !Alert(); }, 10s)) << "the alert is still shown";
  EXPECT_EQ(x->Focus(), focus) << "the click moved the focus";
  const std::optional<WindowRow> row = Main();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->visible);
}

TEST_F(PlayerE2eTest, APhotoOfASecondMemberReachesTheFrameManagerClientsOfTheScreenSaverLoop) {
  // The screen-saver loop is a setting the player reads as it starts: the
  // first loop a fresh player stores, which the sample loop will be.
  constexpr ULONG kLocal = 1;
  {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver").c_str(),
                 KEY_ALL_ACCESS, true);
    ASSERT_TRUE(saver.WriteDword("LoopLocalId", kLocal));
  }
  ASSERT_NO_FATAL_FAILURE(AddSecondMember());
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  {
    automation::LoopManagerProxy loops(client);
    VARIANT archive;
    VariantInit(&archive);
    ASSERT_EQ(loops.GetLoopsByType(2, &archive), S_OK);
    CLoopArray joined;
    joined.ReloadFromArray(&archive);
    VariantClear(&archive);
    ASSERT_EQ(joined.GetCount(), 1);
    ASSERT_EQ(joined[0]->GetLocalId(), kLocal) << "the sample loop is not the screen-saver loop";
  }
  const ULONG local = kLocal;

  automation::EventContext events;
  automation::FrameManagerProxy frames(client);
  ASSERT_EQ(frames.Create(), S_OK);
  auto sink = std::make_shared<FrameEvents>();
  DWORD cookie = 0;
  ASSERT_EQ(frames.Advise(sink, &cookie), S_OK);
  // The instance serves: the loop's twelve photos.
  {
    VARIANT archive;
    VariantInit(&archive);
    ASSERT_EQ(frames.GetAllFramesForLoop(local, &archive), S_OK);
    CFrameArray all;
    all.ReloadFromArray(&archive);
    VariantClear(&archive);
    EXPECT_EQ(all.GetCount(), 12);
  }

  other->AddPhoto(sampleLoop, "From the other member", 9);
  EXPECT_TRUE(StripHolds(13, 30s)) << "the new photo is not in the strip";
  EXPECT_TRUE(events.Pump([&] { return !sink->added.empty(); }, 30s)) << "no OnFrameAdded\n"
                                                                      << Log();
  ASSERT_FALSE(sink->added.empty());
  EXPECT_EQ(sink->added[0].loop, local);
  EXPECT_NE(sink->added[0].frame, 0u);
  EXPECT_EQ(sink->added[0].playing, 1);
  // The frame it names is the new one, in the loop the client reads.
  VARIANT archive;
  VariantInit(&archive);
  EXPECT_EQ(frames.GetFrameById(local, sink->added[0].frame, &archive), S_OK);
  VariantClear(&archive);
  EXPECT_EQ(frames.Unadvise(cookie), S_OK);
}

}  // namespace
