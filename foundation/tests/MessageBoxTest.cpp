/*
 * Checks how flags, captions, owners and server errors decide which box is presented and what the
 * caller gets back. No real box appears: Answer installs a presenter that records each request in
 * shown and returns a preset button, which ShowMessageBox then maps to its own result. The
 * presenter, the server error source and the main window are settings shared beyond one test, so
 * TearDown clears them before the base fixture tears down its windows.
 */
#include "foundation/MessageBox.h"

#include <vector>

#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// One presenter call as it was received. mainEnabled has to be captured during the call, because
// the main window is enabled again once the box has been answered.
struct Shown {
  EMessageBoxKind kind;
  CString text;
  CString caption;
  HWND owner;
  bool mainEnabled;
};

class MessageBoxTest : public qvtest::WindowTest {
 protected:
  void TearDown() override {
    // The installed callbacks refer to the fixture or to a test's local variables, so they must
    // not remain set after the test ends.
    SetMessageBoxPresenter({});
    SetServerErrorSource({});
    SetMainPlayerWindow(nullptr);
    qvtest::WindowTest::TearDown();
  }
  // Answers every box with `answer` and records what was shown.
  void Answer(int answer) {
    SetMessageBoxPresenter([this, answer](EMessageBoxKind kind, const CString& text,
                                          const CString& caption, HWND owner) {
      HWND main = GetMainPlayerWindow();
      // Without a main window there is nothing to disable, and the field is recorded as true.
      shown.push_back({kind, text, caption, owner, main ? IsWindowEnabled(main) != 0 : true});
      return answer;
    });
  }
  std::vector<Shown> shown;
  qvtest::MessageLog log;
};

TEST_F(MessageBoxTest, FlagsPickTheBoxAndTheResult) {
  struct Case {
    UINT type;
    int answer;
    EMessageBoxKind kind;
    // An icon outranks the buttons: MB_OK with a question icon still gives a Yes/No box. Warning,
    // error and information icons return 0 whatever was answered. Without an icon the buttons
    // decide, so MB_OK shows a warning box and passes the answer on, while button sets with no
    // matching kind, such as MB_RETRYCANCEL or 6, become an information box returning 0.
    int result;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDNO, EMessageBoxKind::kYesNo, IDNO},
      {MB_OK | MB_ICONQUESTION, IDYES, EMessageBoxKind::kYesNo, IDYES},
      {MB_OKCANCEL | MB_ICONWARNING, IDOK, EMessageBoxKind::kWarning, 0},
      {MB_YESNO | MB_ICONWARNING, IDCANCEL, EMessageBoxKind::kWarning, 0},
      {MB_OK | MB_ICONERROR, IDOK, EMessageBoxKind::kInfo, 0},
      {MB_YESNO | MB_ICONINFORMATION, IDYES, EMessageBoxKind::kInfo, 0},
      {MB_OK, IDOK, EMessageBoxKind::kWarning, IDOK},
      {MB_OK, IDCANCEL, EMessageBoxKind::kWarning, IDCANCEL},
      {MB_OKCANCEL, IDCANCEL, EMessageBoxKind::kOkCancel, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDOK, EMessageBoxKind::kInfo, 0},
      {MB_YESNOCANCEL, IDYES, EMessageBoxKind::kYesNo, IDYES},
      {MB_YESNO, IDNO, EMessageBoxKind::kYesNo, IDNO},
      {MB_RETRYCANCEL, IDOK, EMessageBoxKind::kInfo, 0},
      {6, IDOK, EMessageBoxKind::kInfo, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type);
    shown.clear();
    Answer(c.answer);
    EXPECT_EQ(ShowMessageBox("Delete the loop?", c.type), c.result);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, c.kind);
    EXPECT_STREQ(shown[0].text, "Delete the loop?");
  }
}

TEST_F(MessageBoxTest, CaptionDefaultsToTheProductName) {
  Answer(IDOK);
  ShowMessageBox("a", MB_OK);
  // Markup characters in a caption have to reach the presenter unchanged; escaping is not done at
  // this level.
  ShowMessageBox("b", MB_OK, "Loop <b>Beach</b> & co");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_STREQ(shown[0].caption, "Quorvale");
  EXPECT_STREQ(shown[1].caption, "Loop <b>Beach</b> & co");
}

TEST_F(MessageBoxTest, WithoutAWindowKitABoxAnswersAsClosed) {
  struct Case {
    UINT type;
    // Answer is not called here, so no presenter is installed. A question then counts as No, OK
    // and OK/Cancel boxes as Cancel, and boxes with a warning or information icon still give 0.
    int result;
  } cases[] = {{MB_YESNO | MB_ICONQUESTION, IDNO},
               {MB_OK, IDCANCEL},
               {MB_OKCANCEL, IDCANCEL},
               {MB_ICONWARNING, 0},
               {MB_ICONINFORMATION, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ShowMessageBox("x", c.type), c.result) << c.type;
}

TEST_F(MessageBoxTest, TextFromTheStringTable) {
  Answer(IDOK);
  ShowMessageBoxRes(170, MB_OK);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_STREQ(shown[0].text, "You must be registered to perform this operation");
}

TEST_F(MessageBoxTest, WithoutOwnerTheActiveDialogOfTheMainWindowOwnsTheBox) {
  HWND main = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  HWND dialog = qvtest::MakeWindow(&log, RECT{50, 50, 250, 200}, WS_POPUP | WS_VISIBLE, 0, main);
  qvtest::Pump();
  // The dialog is owned by main and is made active, which is what lets it be chosen as owner
  // although the caller names none. Main is then the window disabled for the duration of the box.
  SetActiveWindow(dialog);
  SetMainPlayerWindow(main);
  Answer(IDOK);
  ShowMessageBox("Saved", MB_OK);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, dialog);
  EXPECT_FALSE(shown[0].mainEnabled) << "the main window is disabled while the box is up";
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_TRUE(IsWindowEnabled(dialog));
}

TEST_F(MessageBoxTest, SafeOwnerOfAChildIsItsTopLevelWindow) {
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{10, 10, 100, 50}, WS_CHILD | WS_VISIBLE, 0, top);
  // A made-up non-null value, never used as a window. It shows that GetSafeOwner overwrites the
  // output with null even when it disables nothing.
  HWND disabled = reinterpret_cast<HWND>(1);
  EXPECT_EQ(GetSafeOwner(child, &disabled), top);
  EXPECT_EQ(disabled, nullptr) << "the owner itself is not disabled";
  EXPECT_TRUE(IsWindowEnabled(top));
  EXPECT_EQ(GetSafeOwner(nullptr, &disabled), nullptr) << "no main window, no owner";
  EXPECT_EQ(disabled, nullptr);

  Answer(IDYES);
  // GetSafeOwner would turn child into top, as checked above, but ShowMessageBox does not apply
  // that step to an owner it was given.
  EXPECT_EQ(ShowMessageBox("Leave?", MB_YESNO, "", child), IDYES);
  EXPECT_EQ(shown[0].owner, child) << "a given owner is used as it is";
  EXPECT_TRUE(IsWindowEnabled(child));
}

TEST_F(MessageBoxTest, ServerErrorTexts) {
  struct Case {
    int code;
    const char* message;
    const char* text;
    const char* shown;
  } cases[] = {
      {5, "Access denied", "Could not save the loop",
       "Could not save the loop\nAccess denied.\nError Code: 5 (00000005)"},
      {1110, "Offline", "", "Offline.\nError Code: 1110 (00000456)"},
      {-1, "SQL", "x", "x\nSQL.\nError Code: -1 (FFFFFFFF)"},
      {0, "The service's own words", "", "The service's own words"},
      {0, "The service's own words", "Mine", "Mine"},
      {1722, "RPC", "Mine",
       "There was an error communicating with the server.\nPlease restart Quorvale player."},
      {static_cast<int>(0x800706BA), "RPC", "",
       "There was an error communicating with the server.\nPlease restart Quorvale player."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    shown.clear();
    // The lambda refers to the current case, so each turn installs a new source, and the one set
    // after the loop replaces the last.
    SetServerErrorSource([&] { return ServerError{c.code, c.message}; });
    Answer(IDOK);
    EXPECT_EQ(ShowServerErrorMessage(MB_ICONWARNING, c.text), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_STREQ(shown[0].text, c.shown);
    EXPECT_EQ(shown[0].kind, EMessageBoxKind::kWarning);
    EXPECT_STREQ(shown[0].caption, "Quorvale");
  }
  SetServerErrorSource([] { return ServerError{0x1F, "Bad ticket"}; });
  EXPECT_STREQ(GetLastServerErrorText(), "0000001F - Bad ticket");
  EXPECT_EQ(GetLastServerErrorCode(), 0x1F);
  // With no source, the code reads as zero and the message as empty, yet the "code - message" form
  // remains.
  SetServerErrorSource({});
  EXPECT_STREQ(GetLastServerErrorText(), "00000000 - ");
}

}  // namespace
