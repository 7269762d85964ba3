// The two alerts as real windows on the headless screen, beside a small
// owner window standing in for the main window: where they appear, their
// shape, what clicks open, the close button's click that takes no focus,
// the edge drag, and the manager switching styles.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogs/CLoopCommentsDlg.h"
#include "dialogs/CQVLoopOptionsDlg2.h"
#include "foundation/ContractLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "organizer/CMessagesDlg.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "player/alerts/CAlertManager.h"
#include "player/alerts/CLargePopupAlertWnd.h"
#include "player/alerts/CPopupAlertWnd.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/options/COptionsSheet.h"
#include "studio/CQVLoopViewerDlg.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/skin/SkinPicture.h"

namespace {

using Calls = std::vector<std::string>;
namespace testinput = platform::testinput;

enum class Kind { kMini, kLarge };

RECT WindowRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// The drag test writes its expected rectangles in this exact form, with commas and no spaces.
std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
// setting unwritten.
void WriteSetting(const char* name, DWORD value) {
  RegKey key;
  ASSERT_TRUE(
      key.Open(HKEY_CURRENT_USER, CPopupAlertWnd::SettingsKey().c_str(), KEY_ALL_ACCESS, true));
  ASSERT_TRUE(key.WriteDword(name, value));
}

// Gives 0 when the key cannot be opened, but passes 0xFFFFFFFF as the default for the value
// itself. A test that expects 0 therefore writes the setting first, so that 0 really means the
// stored value.
DWORD ReadSetting(const char* name) {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, CPopupAlertWnd::SettingsKey().c_str(), KEY_READ)) return 0;
  return key.ReadDword(name, 0xFFFFFFFF);
}

// Loop 7 and frame 3 are the numbers that return in the expected calls, such as OpenLoop(7, 3, 0,
// 0).
CMessageItem Message(int type, int count, const char* text = "3 new photos in Summer") {
  CMessageItem m;
  m.SetMessage(text);
  m.SetLoopTitle("Summer");
  m.SetLoopId(7);
  m.SetFrameId(3);
  m.SetMessageType(type);
  m.SetCount(count);
  return m;
}

class PopupAlertTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // The contract log is shared by all tests of the process, so calls left by an earlier one are
    // dropped here.
    qvtest::ContractLog::Clear();
    owner_ = qvtest::MakeWindow(&log_, RECT{100, 100, 500, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  }
  // The alert goes before the windows its clicks may have opened and before the message list it
  // consults. The base class comes last, as it takes down the environment they all live in.
  void TearDown() override {
    alert_.reset();
    CAlertManager::DestroyInstance();
    CQVLoopViewerDlg::DestroyInstance();
    CLoopCommentsDlg::DestroyInstance();
    CQVLoopOptionsDlg2::DestroyInstance();
    CMessagesDlg::DestroyInstance();
    COptionsSheet::DestroyInstance();
    CMessageList::DestroyInstance();
    qvtest::WindowTest::TearDown();
  }

  // Settings are read when the alert is constructed, so whatever a test stores must be written
  // before this call. Assigning also builds the new alert before the old one is destroyed; tests
  // that make several reset alert_ in between.
  CPopupAlertWnd* Make(Kind kind) {
    if (kind == Kind::kMini)
      alert_ = std::make_unique<CPopupAlertWnd>();
    else
      alert_ = std::make_unique<CLargePopupAlertWnd>();
    EXPECT_TRUE(alert_->Create(owner_));
    // Records the loop ids instead of playing. The callback refers to the fixture, which is safe
    // to capture because TearDown destroys the alert first.
    alert_->m_playLoop = [this](int loop) { played_.push_back(loop); };
    return alert_.get();
  }

  // Moves the test clock until the slide reaches `state` (at most a minute).
  static bool RunTo(const CPopupAlertWnd& alert, AlertSlide::State state) {
    // Goes in steps of 10 ms and pumps after each, since a due timer acts only when its message is
    // delivered. At the limit it returns false and leaves the failure to the caller.
    for (int i = 0; i < 6000 && alert.Slide().state() != state; ++i) {
      platform::AdvanceClock(10);
      qvtest::Pump();
    }
    return alert.Slide().state() == state;
  }
  static void RunFor(int ms) {
    // Rounds down to whole steps of 10 ms: 300 gives 30 rounds, and anything below 10 gives none.
    for (int i = 0; i < ms / 10; ++i) {
      platform::AdvanceClock(10);
      qvtest::Pump();
    }
  }

  // The alert fully shown with the message.
  CPopupAlertWnd* Shown(Kind kind, const CMessageItem& message) {
    CPopupAlertWnd* alert = Make(kind);
    // EXPECT is used because gtest's ASSERT cannot stand in a function that returns a value. A
    // failure is recorded and the alert is still returned.
    EXPECT_TRUE(alert->ShowMessage(&message));
    EXPECT_TRUE(RunTo(*alert, AlertSlide::kShown));
    return alert;
  }

  static POINT ScreenPoint(HWND hwnd, POINT client) {
    ::ClientToScreen(hwnd, &client);
    return client;
  }
  static POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  qvtest::MessageLog log_;
  HWND owner_ = nullptr;
  std::unique_ptr<CPopupAlertWnd> alert_;
  std::vector<int> played_;
};

TEST_F(PopupAlertTest, BothAlertsComeInAtTheWorkAreasBottomRight) {
  // Each screen is its full area, its work area and whether it is the primary one. The second lies
  // directly to the right and has a taller work area, so an alert placed by the wrong screen would
  // miss the expected rectangle.
  const platform::Screen primary{{0, 0, 1280, 1024}, {0, 0, 1280, 984}, true};
  const platform::Screen second{{1280, 0, 2560, 1024}, {1280, 0, 2560, 1000}, false};
  // The work area's usable corner is 1277, 982. The mini alert of 332 x 70 therefore starts at
  // 945, 912, and the large one of 196 x 232 at 1081, 750.
  struct Case {
    Kind kind;
    bool twoScreens;
    bool storedOffScreen;
    RECT expected;
  } cases[] = {
      {Kind::kMini, false, false, {945, 912, 1277, 982}},
      {Kind::kMini, true, false, {945, 912, 1277, 982}},
      {Kind::kMini, true, true, {945, 912, 1277, 982}},
      {Kind::kLarge, false, false, {1081, 750, 1277, 982}},
      {Kind::kLarge, true, true, {1081, 750, 1277, 982}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind == Kind::kMini ? "mini" : "large") +
                 (c.twoScreens ? " two screens" : " one screen") +
                 (c.storedOffScreen ? " stored off-screen" : ""));
    platform::headless::SetScreens(c.twoScreens ? std::vector{primary, second}
                                                : std::vector{primary});
    // 9000 lies beyond both screens, which end at 2560 x 1024, so the stored place has to be
    // forgotten. 0 stands for no stored place.
    const DWORD off = c.storedOffScreen ? 9000 : 0;
    // All four values are written in every case, so nothing stored by the case before can decide
    // where this alert appears.
    WriteSetting("NotifyX", off);
    WriteSetting("NotifyY", off);
    WriteSetting("BigNotifyX", off);
    WriteSetting("BigNotifyY", off);
    CPopupAlertWnd* alert = Shown(c.kind, Message(1, 1));
    EXPECT_EQ(Str(c.expected), Str(WindowRect(alert->m_hWnd)));
    EXPECT_TRUE(::IsWindowVisible(alert->m_hWnd));
    EXPECT_TRUE(::GetWindowLongPtr(alert->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    alert_.reset();
  }
}

TEST_F(PopupAlertTest, TheShapeIsTheSkinLessItsPureRedPixels) {
  // Only the mini alert is a layered window, as only it is drawn partly transparent; the large one
  // must not carry the style.
  struct Case {
    Kind kind;
    UINT png;
    bool layered;
  } cases[] = {{Kind::kMini, 488, true}, {Kind::kLarge, 1070, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    CPopupAlertWnd* alert = Make(c.kind);
    // The picture is loaded a second time, apart from the alert, so the region is compared with
    // the skin itself and not with the alert's own copy.
    ui::SkinPicture skin = ui::LoadSkinPng(c.png);
    ASSERT_TRUE(ui::IsValidPicture(skin));
    ASSERT_EQ(static_cast<LONG>(skin->GetWidth()), alert->SkinSize().cx);
    ASSERT_NE(nullptr, alert->SkinRegion());
    int keyed = 0, mismatched = 0;
    for (uint32_t y = 0; y < skin->GetHeight(); ++y) {
      for (uint32_t x = 0; x < skin->GetWidth(); ++x) {
        const platform::ImageColor p = skin->image.GetPixelColor(x, y);
        // Only the exact colour 255, 0, 0 is cut out. A pixel of 255, 1, 0 still belongs to the
        // shape.
        const bool key = p.red == 255 && p.green == 0 && p.blue == 0;
        keyed += key;
        // A pixel must be either keyed or in the region, never both or neither, so equal answers
        // are a mismatch. The double negation turns the BOOL into a bool, without which a nonzero
        // value other than 1 would compare wrongly.
        if (key == !!PtInRegion(alert->SkinRegion(), static_cast<int>(x), static_cast<int>(y)))
          ++mismatched;
      }
    }
    // Without this a skin with no red pixels and a plain rectangular region would pass the
    // comparison.
    EXPECT_GT(keyed, 8) << "the corners are keyed out";
    EXPECT_EQ(0, mismatched);
    EXPECT_FALSE(PtInRegion(alert->SkinRegion(), 0, 0));
    EXPECT_TRUE(PtInRegion(alert->SkinRegion(), alert->SkinSize().cx / 2, 30));
    EXPECT_EQ(c.layered, (::GetWindowLongPtr(alert->m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0);
    alert_.reset();
  }
}

// A click on the message opens what it is about and closes the alert.
TEST_F(PopupAlertTest, AClickOnTheMessageOpensWhatItIsAbout) {
  // Types 1 and 6 open the viewer and differ in its third argument, 0 against 1. Types 2 and 3
  // open their own dialog and also ask the main window to play loop 7. Type 4 opens nothing, so
  // the click leaves the alert on screen.
  struct Case {
    int type;
    int count;
    Calls calls;
    std::vector<int> played;
    bool closes;
  } cases[] = {
      {1, 1, {"CQVLoopViewerDlg::OpenLoop(7, 3, 0, 0)"}, {}, true},
      {6, 12, {"CQVLoopViewerDlg::OpenLoop(7, 3, 1, 0)"}, {}, true},
      {2, 1, {"CLoopCommentsDlg::ShowForLoop(7, 3, 0)"}, {7}, true},
      {3, 2, {"CQVLoopOptionsDlg2::ShowForLoop(7)"}, {7}, true},
      {4, 1, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    qvtest::ContractLog::Clear();
    played_.clear();
    CPopupAlertWnd* alert = Shown(Kind::kMini, Message(c.type, c.count));
    const RECT text = alert->TextRect();
    testinput::MoveTo(ScreenPoint(alert->m_hWnd, POINT{text.left + 20, text.top + 5}));
    // The move is delivered before the click, so the hover state can be checked on its own.
    qvtest::Pump();
    EXPECT_EQ(c.type != 4, alert->IsOver()) << "a deleted loop's message gets no hover";
    testinput::Click(ScreenPoint(alert->m_hWnd, POINT{text.left + 20, text.top + 5}));
    qvtest::Pump();
    EXPECT_EQ(c.calls, qvtest::ContractLog::Calls());
    EXPECT_EQ(c.played, played_);
    // 300 ms is enough to slide out after a click but far less than the stay of 7000 ms, so an
    // alert hidden by now was closed by the click.
    RunFor(300);
    EXPECT_EQ(c.closes, alert->Slide().state() == AlertSlide::kHidden);
    // The pointer is moved off the alert, or the next case's alert would slide in under it and
    // start out hovered.
    testinput::MoveTo(POINT{10, 10});
    alert_.reset();
  }
}

TEST_F(PopupAlertTest, TheLinksAndButtonsOpenTheMessagesWindowAndTheSettings) {
  // Opening the messages window closes the alert, while opening the settings leaves it on screen.
  // Both kinds answer to the same control ids.
  struct Case {
    Kind kind;
    int id;
    Calls calls;
    bool closes;
  } cases[] = {
      {Kind::kMini, CPopupAlertWnd::kIdMoreMessages, {"CMessagesDlg::ShowDialog()"}, true},
      {Kind::kMini, CPopupAlertWnd::kIdPopupOptions, {"COptionsSheet::ShowPage(1, none)"}, false},
      {Kind::kLarge, CPopupAlertWnd::kIdMoreMessages, {"CMessagesDlg::ShowDialog()"}, true},
      {Kind::kLarge, CPopupAlertWnd::kIdPopupOptions, {"COptionsSheet::ShowPage(1, none)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    qvtest::ContractLog::Clear();
    CPopupAlertWnd* alert = Shown(c.kind, Message(1, 1));
    // The controls are looked up by id, so the test depends on the ids and not on where each kind
    // of alert puts them.
    HWND child = ::GetDlgItem(alert->m_hWnd, c.id);
    ASSERT_NE(nullptr, child);
    const RECT r = WindowRect(child);
    // A link reacts on its text only, which starts at its left.
    const POINT at = c.kind == Kind::kMini ? POINT{r.left + 10, (r.top + r.bottom) / 2} : Centre(r);
    testinput::Click(at);
    qvtest::Pump();
    EXPECT_EQ(c.calls, qvtest::ContractLog::Calls());
    RunFor(300);
    EXPECT_EQ(c.closes, alert->Slide().state() == AlertSlide::kHidden);
    alert_.reset();
  }
}

TEST_F(PopupAlertTest, TheCloseButtonOfAnInactiveAlertClosesItWithoutTakingTheFocus) {
  for (Kind kind : {Kind::kMini, Kind::kLarge}) {
    CPopupAlertWnd* alert = Shown(kind, Message(1, 1));
    ::SetActiveWindow(owner_);
    ASSERT_EQ(owner_, ::GetActiveWindow());
    testinput::Click(Centre(WindowRect(::GetDlgItem(alert->m_hWnd, CPopupAlertWnd::kIdClose))));
    qvtest::Pump();
    EXPECT_EQ(owner_, ::GetActiveWindow());
    EXPECT_TRUE(RunTo(*alert, AlertSlide::kHidden));
    EXPECT_FALSE(::IsWindowVisible(alert->m_hWnd));
    // Asked again after the slide-out, because hiding a window can also move the activation.
    EXPECT_EQ(owner_, ::GetActiveWindow());
    alert_.reset();
  }
}

// Each alert keeps its own place: the mini one in NotifyX/Y, the large one
// in BigNotifyX/Y.
TEST_F(PopupAlertTest, TheEdgeDragMovesOnlyUpAndDownAndIsStoredForTheNextStart) {
  // The alert is dragged 300 pixels up: the mini one from 912 to 612, with its bottom at 682, the
  // large one from 750 to 450, also with its bottom at 682. That is far from the bottom edge at
  // 982, so the top is what gets stored.
  struct Case {
    Kind kind;
    const char* x;
    const char* y;
    const char* other;
    DWORD savedX, savedY;
    const char* again;
  } cases[] = {
      {Kind::kMini, "NotifyX", "NotifyY", "BigNotifyY", 945, 612, "945,612,1277,682"},
      {Kind::kLarge, "BigNotifyX", "BigNotifyY", "NotifyY", 1081, 450, "1081,450,1277,682"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Zeroing all four makes both kinds start at the bottom right, and gives the other alert's
    // value a known content for the check that it stays untouched.
    for (const char* name : {"NotifyX", "NotifyY", "BigNotifyX", "BigNotifyY"})
      WriteSetting(name, 0);
    {
      CPopupAlertWnd* alert = Shown(c.kind, Message(1, 1));
      const RECT before = WindowRect(alert->m_hWnd);
      // 5 pixels below the top edge is inside the strip where a drag may start; lower down the
      // press would count as a click on the message.
      testinput::MoveTo(POINT{before.left + 100, before.top + 5});
      // Queued whole: the system move loop takes the rest of it.
      testinput::Press();
      // From 5 below the top to 295 above it is 300 pixels up. The pointer also goes 300 to the
      // left, which the alert must ignore.
      testinput::MoveTo(POINT{before.left - 200, before.top - 295});
      testinput::Release();
      qvtest::Pump();
      const RECT after = WindowRect(alert->m_hWnd);
      EXPECT_EQ(before.left, after.left) << "never sideways";
      EXPECT_EQ(before.top - 300, after.top);
      EXPECT_TRUE(alert->Slide().away_from_bottom());
      // The alert is destroyed before the settings are read, so storing them is finished by then,
      // and the next alert starts from the registry alone.
      alert_.reset();
    }
    EXPECT_EQ(c.savedX, ReadSetting(c.x));
    EXPECT_EQ(c.savedY, ReadSetting(c.y)) << "away from the bottom the top is stored";
    EXPECT_EQ(0u, ReadSetting(c.other)) << "the other alert's place stays";
    // The next alert slides in from the right edge at that height.
    CPopupAlertWnd* again = Shown(c.kind, Message(1, 1));
    EXPECT_TRUE(again->Slide().horizontal());
    // The same height as where the drag ended, with the right edge back at 1277 once the slide-in
    // is complete.
    EXPECT_EQ(c.again, Str(WindowRect(again->m_hWnd)));
    alert_.reset();
  }
}

TEST_F(PopupAlertTest, NothingShowsForAGoneMessageOrAnExcludedLoop) {
  CPopupAlertWnd* alert = Make(Kind::kMini);
  {
    CPropertyBagPtr bag(1);
    // No message with this key is in the list, so the event names a message that cannot be found.
    bag->SetValue(new CString("7-photos"), QVBagKey::notifyKey);
    NotificationCenter::Instance()->Post(QVEvent::NewMessageThreshold, bag.Get());
  }
  qvtest::Pump();
  // The key is taken over as soon as the event is delivered, while the lookup waits for the delay.
  EXPECT_EQ(CString("7-photos"), alert->PendingKey());
  // Three seconds are well past the one-second delay, so the show has been tried and has found
  // nothing.
  RunFor(3000);
  EXPECT_EQ(AlertSlide::kHidden, alert->Slide().state());
  EXPECT_FALSE(::IsWindowVisible(alert->m_hWnd));

  // Loop 7 is the loop of the message below. Exclusion applies even when the record is handed over
  // directly and not looked up by its key.
  CMessageList::Instance()->AddExcludedLoop(7);
  const CMessageItem message = Message(1, 1);
  EXPECT_FALSE(alert->ShowMessage(&message));
  EXPECT_FALSE(::IsWindowVisible(alert->m_hWnd));
}

TEST(LargePopupAlertTest, CountTextsAndPictureSizes) {
  // A count of 1 gives the singular without a number, any other count, 0 included, the number and
  // the plural. A deleted loop ignores the count, and types 0 and 5 have no text.
  struct Text {
    int type, count;
    const char* text;
  } texts[] = {
      {1, 1, "New Photo"},
      {1, 12, "12 New Photos"},
      {2, 1, "New Comment"},
      {2, 0, "0 New Comments"},
      {3, 4, "4 New Members"},
      {4, 1, "Loop Deleted"},
      {4, 9, "Loop Deleted"},
      {6, 1, "Updated Photo"},
      {6, 3, "3 Updated Photos"},
      {5, 2, ""},
      {0, 1, ""},
  };
  for (const Text& t : texts)
    EXPECT_EQ(CString(t.text), CLargePopupAlertWnd::CountText(t.type, t.count))
        << t.type << "/" << t.count;
  // Pictures are fitted into 192 x 144 with their proportions kept and are never enlarged. 300 x
  // 400 is limited by its height: 144 / 400 = 0.36 and 300 * 0.36 = 108. 1000 x 100 is limited by
  // its width, and 19.2 is cut to 19. A side of 0 gives 0 x 0.
  struct Picture {
    int w, h, sw, sh;
  } pictures[] = {
      {400, 300, 192, 144}, {100, 80, 100, 80},   {300, 400, 108, 144},
      {1000, 100, 192, 19}, {144, 144, 144, 144}, {0, 10, 0, 0},
  };
  for (const Picture& p : pictures) {
    const SIZE s = CLargePopupAlertWnd::ScaledPictureSize(p.w, p.h);
    EXPECT_EQ(p.sw, s.cx) << p.w << "x" << p.h;
    EXPECT_EQ(p.sh, s.cy) << p.w << "x" << p.h;
  }
}

TEST_F(PopupAlertTest, TheManagerKeepsOneAlertOfTheStoredStyle) {
  // A missing style and an unknown one such as 7 both give the large alert, like a stored 0. 1 is
  // the mini alert, and 2 means no pop-up at all.
  struct Case {
    std::optional<DWORD> stored;
    bool hasPopup;
    bool large;
  } cases[] = {
      {std::nullopt, true, true}, {0, true, true}, {1, true, false},
      {2, false, false},          {7, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "missing");
    {
      RegKey key;
      // Deleting the value is what makes the "missing" case real; a key that cannot be opened is
      // passed over.
      if (key.Open(HKEY_CURRENT_USER, CPopupAlertWnd::SettingsKey().c_str(), KEY_ALL_ACCESS))
        key.DeleteValue("AlertStyle");
    }
    if (c.stored) WriteSetting("AlertStyle", *c.stored);
    // The manager is created after the style is stored and destroyed at the end of each case, so
    // none works with the style of the one before.
    CAlertManager* manager = CAlertManager::Instance();
    manager->SetOwner(owner_);
    ASSERT_EQ(c.hasPopup, manager->Popup() != nullptr);
    if (c.hasPopup) {
      EXPECT_EQ(c.large, dynamic_cast<CLargePopupAlertWnd*>(manager->Popup()) != nullptr);
      // The pop-up is owned by the main window and not its child, so it can lie outside that
      // window's area.
      EXPECT_EQ(owner_, ::GetWindow(manager->Popup()->m_hWnd, GW_OWNER));
    }
    CAlertManager::DestroyInstance();
  }
}

TEST_F(PopupAlertTest, SwitchingStylesKeepsTheShownMessageOnScreen) {
  CAlertManager* manager = CAlertManager::Instance();
  manager->SetOwner(owner_);
  ASSERT_NE(nullptr, manager->Popup());
  const CMessageItem message = Message(2, 3, "3 new comments in Summer");
  ASSERT_TRUE(manager->Popup()->ShowMessage(&message));
  ASSERT_TRUE(RunTo(*manager->Popup(), AlertSlide::kShown));

  // The second kMini asks for the style already in use, which must keep the message just as a real
  // switch does.
  for (int style : {CAlertManager::kMini, CAlertManager::kMini, CAlertManager::kLarge}) {
    SCOPED_TRACE(style);
    CPopupAlertWnd* before = manager->Popup();
    manager->SetStyle(style);
    // The pop-up has to be fetched again after SetStyle: the two styles are different classes, so
    // a switch replaces the object and an earlier pointer may no longer be valid.
    ASSERT_NE(nullptr, manager->Popup());
    EXPECT_EQ(style == CAlertManager::kLarge,
              dynamic_cast<CLargePopupAlertWnd*>(manager->Popup()) != nullptr);
    (void)before;
    EXPECT_EQ(CString("3 new comments in Summer"), manager->Popup()->Message().GetMessage());
    EXPECT_TRUE(::IsWindowVisible(manager->Popup()->m_hWnd));
    EXPECT_EQ(static_cast<DWORD>(style), ReadSetting("AlertStyle"));
    // Waits for the slide-in to finish, so the next switch again starts from a fully shown alert.
    ASSERT_TRUE(RunTo(*manager->Popup(), AlertSlide::kShown));
  }
  // None changes nothing, not even the registry.
  CPopupAlertWnd* large = manager->Popup();
  manager->SetStyle(CAlertManager::kNone);
  EXPECT_EQ(large, manager->Popup());
  // 0 is the large style stored by the last turn of the loop above.
  EXPECT_EQ(0u, ReadSetting("AlertStyle"));

  // A negative duration leaves the stay at 7000 ms. Zero is accepted as it is and keeps the alert
  // open until it is closed.
  manager->SetAlertDuration(-1);
  EXPECT_EQ(7000, manager->Popup()->StayMs());
  manager->SetAlertDuration(0);
  EXPECT_EQ(0, manager->Popup()->StayMs());
}

}  // namespace
