// The profile dialog in its registration layout, headless: filled in by
// typed keys and clicks as a user would, ended by OK or Cancel, with the
// boxes it shows answered by the test, against the real data service's
// profile store in the user's hive.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "data/model/CUserProfile.h"
#include "dialogs/CSharingDialogs.h"
#include "dialogs/CUserProfileDlg.h"
#include "foundation/MessageBox.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RegKey.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// The key under HKEY_CURRENT_USER that Stored reads directly, so the tests compare what was really
// written and not the record held in memory. It also serves as a mark: as long as it does not
// exist, no profile has been stored.
constexpr const char* kProfileKey = "SOFTWARE\\Quorvale Player\\UserProfile";
// The box for a completely empty form, compared character by character, blanks and line breaks
// included. A form with fewer gaps gets the same frame with only its own lines, the full stop
// following the last one.
constexpr const char* kAllMissing =
    "Please enter valid value for the following field(s):\n     - First Name\n     - Email "
    "Address\n     - Home Zip or Post Code\n     - Gender\n     - Age Range.\nAll fields are "
    "mandatory.";

// One message box as the dialog asked for it. The strings are copies, so they can be checked after
// the presenter has returned.
struct Box {
  EMessageBoxKind kind;
  std::string text, caption;
};

// The buffer starts zeroed, so an item without text reads as "". At most 1023 characters come
// back, enough for the 256 of the longest name used here.
std::string ItemText(HWND dialog, int id) {
  char text[1024] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// Keeps three outcomes apart: "<no key>" when the key cannot be opened, "<missing>" when the key
// lacks the value, and "" for a value stored empty. The cancel test depends on this, expecting
// "<no key>" after No and "" after Yes.
std::string Stored(const char* name) {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, kProfileKey, KEY_ALL_ACCESS, false)) return "<no key>";
  return key.ReadString(name, "<missing>").str();
}

// In screen coordinates, as GetWindowRect gives them. An item spanning 100 to 140 across is hit at
// 120. Worked out anew for each click, so it follows wherever the layout has put the item.
POINT CentreOf(HWND dialog, int id) {
  RECT rect;
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Each test gets a new fixture, so boxes and answers start empty; a test that runs several dialogs
// in a loop shares them and has to reset them itself. The module member supplies the profile
// record, which tests prepare before the dialog opens and inspect after it has ended.
class UserProfileDlgTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // Stands in for the real boxes, which would wait for a user inside the modal loop. The lambda
    // holds `this`, so TearDown has to take it out again before the fixture goes.
    SetMessageBoxPresenter(
        [this](EMessageBoxKind kind, const CString& text, const CString& caption, HWND) {
          boxes.push_back({kind, text.str(), caption.str()});
          // Only a yes/no question uses up an answer. A plain notice leaves the queue alone, so an
          // answer set beforehand is still there for a later question.
          if (kind == EMessageBoxKind::kYesNo && !answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
          }
          // Notices, and questions for which no answer is left, get the result of a box that was
          // simply closed.
          return ClosedMessageBoxAnswer(kind);
        });
    module.m_dataServer = CDataServer::Instance();
  }
  void TearDown() override {
    // The module is a member and outlives this function, so its pointer is cleared before the
    // instance behind it is destroyed.
    module.m_dataServer = nullptr;
    CDataServer::DestroyInstance();
    SetMessageBoxPresenter({});
    qvtest::WindowTest::TearDown();
  }

  // Runs the registration (or the edit layout) with `act` inside its modal
  // loop; its result.
  intptr_t RunRegistration(std::function<void(HWND)> act, bool registration = true) {
    // Registered before the dialog is run, because that call returns only when the dialog has
    // ended. `act` therefore has to end it, by OK, Cancel or EndDialog, or the test never gets
    // past the modal loop.
    driver.OnNext(CUserProfileDlg::kItemFirstName, [&, act](HWND dialog) {
      seen = dialog;
      // IsWindowVisible is true for an item only while its parent is visible too, so the
      // visibility checks in `act` need the dialog shown first.
      ShowWindow(dialog, SW_SHOW);
      qvtest::Pump();
      act(dialog);
    });
    CSharingDialogs dialogs;
    return dialogs.RunUserProfileDlg(nullptr, registration);
  }

  // The click gives the edit the focus, and the pump lets that happen before the keys arrive. Text
  // already in the field is not cleared first.
  static void TypeInto(HWND dialog, int id, const char* text) {
    platform::testinput::Click(CentreOf(dialog, id));
    qvtest::Pump();
    platform::testinput::Type(text);
    qvtest::Pump();
  }
  static void Click(HWND dialog, int id) {
    platform::testinput::Click(CentreOf(dialog, id));
    qvtest::Pump();
  }
  // The age range chosen in its menu by keys: the menu opens on a click
  // and takes the keys already waiting.
  static void ChooseAge(HWND dialog, int position) {
    // Not pumped before the keys are queued: the menu would then open with nothing waiting to
    // choose an entry.
    platform::testinput::Click(CentreOf(dialog, CUserProfileDlg::kItemAge));
    // `position` counts from 0, and the first Down lands on the first entry, hence one press more
    // than the position: 2 gives three presses and "25-34", 5 gives six and "65+".
    for (int i = 0; i <= position; ++i) {
      platform::testinput::Key(VK_DOWN, true);
      platform::testinput::Key(VK_DOWN, false);
    }
    platform::testinput::Key(VK_RETURN, true);
    platform::testinput::Key(VK_RETURN, false);
    qvtest::Pump();
  }
  // Fills all five mandatory fields of the registration layout. The blanks around "Ann" are
  // deliberate: the preview and the stored name are expected without them. The address is left to
  // the caller so that a wrong one can be tried in an otherwise complete form.
  static void FillIn(HWND dialog, const char* email) {
    TypeInto(dialog, CUserProfileDlg::kItemFirstName, "  Ann ");
    TypeInto(dialog, CUserProfileDlg::kItemEmail, email);
    TypeInto(dialog, CUserProfileDlg::kItemZip, "10115");
    Click(dialog, CUserProfileDlg::kItemFemale);
    ChooseAge(dialog, 2);
  }

  CPlayerModule module;
  qvtest::DialogDriver driver;
  std::vector<Box> boxes;
  // Answers for the coming yes/no questions, taken from the front.
  std::deque<int> answers;
  HWND seen = nullptr;
};

// Two cases are easily broken. With no first name the blank before the initial stays, giving "
// E.". And "Ö" takes two bytes in UTF-8, so the initial has to be a whole character and not the
// first byte.
TEST(UserProfileRulesTest, ThePreviewIsTheTrimmedFirstNameAndTheLastNamesInitial) {
  const struct {
    const char *first, *last, *shown;
  } cases[] = {
      {"  Ann  ", "example", "Ann e."}, {"Ann", "", "Ann"},     {"", "", ""},
      {"Ann", "  Öberg", "Ann Ö."},     {"", "Example", " E."}, {" \t", " ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CUserProfileDlg::PreviewName(c.first, c.last).str(), c.shown) << c.first << c.last;
}

// The table fixes how lenient the rule is: "a@.b" passes because the dot may follow the "@"
// directly, and dots before the "@" do no harm as long as none is at the very start.
TEST(UserProfileRulesTest, AnAddressNeedsOneAtAndADotAfterItAndNoEdgeMarks) {
  const struct {
    const char* address;
    bool accepted;
  } cases[] = {
      {"ann@example.com", true},
      {"a@.b", true},
      {"ann.b@example.org", true},
      {"annexample.com", false},
      {"ann@examplecom", false},
      {"ann@ex@ample.com", false},
      {"@example.com", false},
      {"ann@example.com.", false},
      {".ann@example.com", false},
      {"ann@example.com@", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CUserProfileDlg::IsAcceptedEmail(c.address), c.accepted) << c.address;
}

TEST_F(UserProfileDlgTest, AFilledFormIsStoredAndEndsWithOk) {
  const intptr_t result = RunRegistration([&](HWND dialog) {
    FillIn(dialog, "ann@example.com");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, CUserProfileDlg::kItemPreview)));
    // Nothing but typing has happened so far, so the preview must have followed the edit's change
    // notifications, already trimmed.
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemPreview), "Ann");
    platform::SavePng(dialog, qvtest::SnapshotPath("profile-registration"));
    Click(dialog, CUserProfileDlg::kItemOk);
  });
  EXPECT_EQ(result, IDOK);
  // The streamed text is evaluated only when the check fails, which is when there is a first box
  // to read.
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  const auto& profile = *module.GetUserProfile();
  EXPECT_EQ(profile.GetFirstName().str(), "Ann");
  EXPECT_EQ(profile.GetEmail().str(), "ann@example.com");
  EXPECT_EQ(profile.GetZipCode().str(), "10115");
  EXPECT_EQ(profile.GetAge().str(), "25-34");
  // Gender is kept as a number: 1 for male, 2 for female, and 0 in an emptied profile.
  EXPECT_EQ(profile.GetGender(), 2);
  EXPECT_NE(profile.GetOpaqueInfo().str().find("&px=QV&te=1"), std::string::npos);
  // As the data service keeps it for the next start.
  EXPECT_EQ(Stored("FirstName"), "Ann");
  EXPECT_EQ(Stored("Email"), "ann@example.com");
  EXPECT_EQ(Stored("ZipCode"), "10115");
  EXPECT_EQ(Stored("Age"), "25-34");
}

TEST_F(UserProfileDlgTest, TheRegistrationLayoutShowsTheFirstRunFieldsOnly) {
  RunRegistration([&](HWND dialog) {
    char title[64] = {};
    GetWindowText(dialog, title, sizeof title);
    EXPECT_STREQ(title, CUserProfileDlg::kRegistrationTitle);
    for (int id :
         {CUserProfileDlg::kItemFirstName, CUserProfileDlg::kItemEmail, CUserProfileDlg::kItemZip,
          CUserProfileDlg::kItemMale, CUserProfileDlg::kItemFemale, CUserProfileDlg::kItemAge})
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
    // The preview is an item of this layout too, but stays hidden while there is no name to show;
    // the filled form above has it visible.
    for (int id : {CUserProfileDlg::kItemLastName, CUserProfileDlg::kItemCountry,
                   CUserProfileDlg::kItemPartnerArea, CUserProfileDlg::kItemPreview})
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemAge), "Please Select...");
    platform::SavePng(dialog, qvtest::SnapshotPath("profile-registration-empty"));
    RECT window;
    GetWindowRect(dialog, &window);
    // Made as every skinned window is, at the resource's 572 pixels and
    // twice the caption, then 135 shorter without a partner area.
    EXPECT_EQ(window.bottom - window.top, 572 + 2 * 23 - 135);
    // The fields follow each other downwards inside the panel, OK beside
    // Cancel at the bottom.
    RECT panel, first, email, zip, age, ok, cancel;
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemPanel), &panel);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemFirstName), &first);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemEmail), &email);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemZip), &zip);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemAge), &age);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemOk), &ok);
    GetWindowRect(GetDlgItem(dialog, CUserProfileDlg::kItemCancel), &cancel);
    EXPECT_LT(panel.top, first.top);
    EXPECT_LT(first.bottom, email.top);
    EXPECT_LT(email.bottom, zip.top);
    EXPECT_LT(zip.bottom, age.top);
    EXPECT_LT(age.bottom, panel.bottom);
    EXPECT_EQ(cancel.bottom, window.bottom - 1);
    EXPECT_LT(ok.right, cancel.left);
    // Ends the dialog directly, without the quit question that Cancel would ask.
    EndDialog(dialog, IDCANCEL);
  });
}

TEST_F(UserProfileDlgTest, WhatIsMissingOrWrongIsSaidAndNothingIsStored) {
  // `box` is the exact text expected, and `focus` the item that should have the focus afterwards,
  // with 0 leaving it unchecked. With everything empty that is the zip code, the last of the
  // missing text fields, not the first.
  const struct {
    const char* what;
    std::function<void(HWND)> fill;
    std::string box;
    int focus;
  } cases[] = {
      {"all empty", [](HWND) {}, kAllMissing, CUserProfileDlg::kItemZip},
      {"only the age range",
       [](HWND d) {
         TypeInto(d, CUserProfileDlg::kItemFirstName, "Ann");
         TypeInto(d, CUserProfileDlg::kItemEmail, "ann@example.com");
         TypeInto(d, CUserProfileDlg::kItemZip, "10115");
         Click(d, CUserProfileDlg::kItemMale);
       },
       "Please enter valid value for the following field(s):\n     - Age Range.\nAll fields are "
       "mandatory.",
       0},
      {"blanks are no name",
       [](HWND d) {
         FillIn(d, "ann@example.com");
         // Set after FillIn, which would otherwise type its own name into the field.
         SetDlgItemText(d, CUserProfileDlg::kItemFirstName, "   ");
       },
       "Please enter valid value for the following field(s):\n     - First Name.\nAll fields "
       "are mandatory.",
       CUserProfileDlg::kItemFirstName},
      {"an address without a dot after the @", [](HWND d) { FillIn(d, "ann@example"); },
       "Invalid email address: ann@example", CUserProfileDlg::kItemEmail},
      {"a name over 255 characters",
       [](HWND d) {
         FillIn(d, "ann@example.com");
         // One character more than kMaxFieldLength allows.
         SetDlgItemText(d, CUserProfileDlg::kItemFirstName, std::string(256, 'a').c_str());
       },
       "Text exceeds maximum limit of 255 characters", CUserProfileDlg::kItemFirstName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so the boxes of the previous case must go before this one's are
    // counted.
    boxes.clear();
    // For the quit question raised by the Cancel at the end of the case. Without a Yes the dialog
    // might stay open.
    answers = {IDYES};
    const intptr_t result = RunRegistration([&](HWND dialog) {
      c.fill(dialog);
      Click(dialog, CUserProfileDlg::kItemOk);
      EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
      if (c.focus) {
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, c.focus));
      }
      // However many fields are missing, they are gathered into a single box.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      // Compared with the typed zip code and not with "<no key>", because the confirmed Cancel of
      // an earlier case has already stored an emptied profile and so created the key. That same
      // emptying lets the next case start from blank fields.
      EXPECT_NE(Stored("ZipCode"), "10115") << "nothing stored";
      Click(dialog, CUserProfileDlg::kItemCancel);
    });
    EXPECT_EQ(result, IDCANCEL);
  }
}

TEST_F(UserProfileDlgTest, CancelAsksFirstAndYesLeavesWithAnEmptiedProfile) {
  // Put into the record before the dialog opens, since the fields are filled from it at that
  // point.
  module.GetUserProfile()->SetFirstName("Old");
  module.GetUserProfile()->SetGender(1);
  // One answer for each of the two Cancel clicks: No keeps the form open, Yes then ends it.
  answers = {IDNO, IDYES};
  const intptr_t result = RunRegistration([&](HWND dialog) {
    EXPECT_TRUE(IsDlgButtonChecked(dialog, CUserProfileDlg::kItemMale) == BST_CHECKED);
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemFirstName), "Old");
    Click(dialog, CUserProfileDlg::kItemCancel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, EMessageBoxKind::kYesNo);
    EXPECT_EQ(boxes[0].caption, CUserProfileDlg::kRegistrationTitle);
    EXPECT_NE(boxes[0].text.find("Are you sure you want to quit?"), std::string::npos);
    EXPECT_TRUE(IsWindow(dialog)) << "No stays";
    EXPECT_EQ(Stored("FirstName"), "<no key>") << "nothing stored on No";
    Click(dialog, CUserProfileDlg::kItemCancel);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(module.GetUserProfile()->GetFirstName().IsEmpty());
  EXPECT_EQ(module.GetUserProfile()->GetGender(), 0);
  // The emptied values are written as empty strings, not removed, or this would read "<missing>".
  EXPECT_EQ(Stored("FirstName"), "");
  EXPECT_EQ(Stored("Email"), "");
}

TEST_F(UserProfileDlgTest, AStoredProfileIsShownAndAnUnknownAgeRangeIsAskedFor) {
  CUserProfile& profile = *module.GetUserProfile();
  profile.SetFirstName("Ann");
  profile.SetLastName("Example");
  profile.SetEmail("ann@example.com");
  profile.SetZipCode("10115");
  profile.SetGender(2);
  // A range the menu does not offer. It counts as no choice at all, so the first OK complains
  // about the age range alone.
  profile.SetAge("99-100");
  RunRegistration([&](HWND dialog) {
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemEmail), "ann@example.com");
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemZip), "10115");
    EXPECT_EQ(IsDlgButtonChecked(dialog, CUserProfileDlg::kItemFemale), BST_CHECKED);
    // The registration has no last name, so the preview has none either.
    EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemPreview), "Ann");
    Click(dialog, CUserProfileDlg::kItemOk);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("- Age Range."), std::string::npos);
    // The other fields have kept their contents, so this one choice is enough for the second OK to
    // store and end the dialog.
    ChooseAge(dialog, 5);
    Click(dialog, CUserProfileDlg::kItemOk);
  });
  EXPECT_EQ(Stored("Age"), "65+");
  EXPECT_EQ(Stored("LastName"), "Example") << "kept as loaded";
}

TEST_F(UserProfileDlgTest, TheEditLayoutAddsLastNameAndCountryAndCancelsWithoutAsking) {
  CUserProfile& profile = *module.GetUserProfile();
  profile.SetFirstName("Ann");
  profile.SetLastName("example");
  // In lower case on purpose: the stored country is matched to the menu's entry whatever its case
  // and shown in the menu's spelling. The last name's small initial, by contrast, stays as it is
  // in the preview.
  profile.SetCountry("united kingdom");
  const intptr_t result = RunRegistration(
      [&](HWND dialog) {
        char title[64] = {};
        GetWindowText(dialog, title, sizeof title);
        EXPECT_STREQ(title, CUserProfileDlg::kEditTitle);
        for (int id : {CUserProfileDlg::kItemLastName, CUserProfileDlg::kItemCountry})
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
        EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemCountry), "United Kingdom");
        EXPECT_EQ(ItemText(dialog, CUserProfileDlg::kItemPreview), "Ann e.");
        Click(dialog, CUserProfileDlg::kItemCancel);
      },
      false);
  EXPECT_EQ(result, IDCANCEL);
  // No box at all means that no quit question was asked, although no answer had been prepared.
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(profile.GetFirstName().str(), "Ann") << "a cancelled edit changes nothing";
}

TEST_F(UserProfileDlgTest, APhotoArrivingBringsTheFirstRunsFormBackToTheKeyboard) {
  // The second round is the counter-check: with no first run pending, the same notification must
  // leave the focus where it was.
  for (const int pending : {1, 0}) {
    SCOPED_TRACE(pending ? "first run" : "registered");
    module.m_firstRunPending = pending;
    qvtest::MessageLog log;
    // A separate top-level window to take the focus away from the form. It reports to `log`, so it
    // is destroyed before `log` goes out of scope at the end of the round.
    const HWND other = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    RunRegistration([&](HWND dialog) {
      SetFocus(other);
      ASSERT_EQ(GetFocus(), other);
      NotificationCenter::Instance()->Post("FrameAdded", nullptr);
      // The posted notification reaches the dialog as a message, so the focus can only be judged
      // after pumping.
      qvtest::Pump();
      const HWND focus = GetFocus();
      // Either the dialog itself or one of its items may hold the focus, and both count as being
      // back in the form.
      const bool inForm = focus == dialog || IsChild(dialog, focus);
      EXPECT_EQ(inForm, pending != 0);
      EndDialog(dialog, IDCANCEL);
    });
    DestroyWindow(other);
  }
}

}  // namespace
