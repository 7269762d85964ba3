// The small window helpers: the clipboard, the country choices and the
// system's error texts.
#include <gtest/gtest.h>

#include "foundation/ClipboardText.h"
#include "foundation/CountryList.h"
#include "foundation/SystemErrorText.h"
#include "platform/Win32Errors.h"
#include "platform/controls/CommonControls.h"
#include "platform/inet/InternetErrors.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"

namespace {

class UserHelpersTest : public qvtest::WindowTest {};

TEST_F(UserHelpersTest, CopiedTextReachesOtherProgramsAndPastesBack) {
  // The clipboard starts with a file list and no text, so the test can tell replacing the contents
  // from adding to them.
  platform::headless::SetOutsideClipboard({std::nullopt, {"/home/ann/beach.jpg"}});
  ASSERT_TRUE(CopyTextToClipboard("http://www.quorvale.com/loop?t=Ab3 & more"));
  auto outside = platform::headless::OutsideClipboardView();
  EXPECT_EQ(outside.text, "http://www.quorvale.com/loop?t=Ab3 & more");
  EXPECT_TRUE(outside.files.empty()) << "the earlier contents are replaced";

  // Pasting into an edit control covers the way back, from the clipboard into one of the program's
  // own windows.
  HWND edit = CreateWindowEx(0, "EDIT", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 24, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessage(edit, WM_PASTE, 0, 0);
  char pasted[128] = {};
  GetWindowText(edit, pasted, sizeof pasted);
  EXPECT_STREQ(pasted, "http://www.quorvale.com/loop?t=Ab3 & more");
  DestroyWindow(edit);
}

TEST_F(UserHelpersTest, CountryChoicesInOrder) {
  // Without CBS_SORT the rows stay in the order they were added. A sorted box would move United
  // States from the top and break the comparison by index.
  HWND combo = CreateWindowEx(0, "COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 200,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  FillCountryCombo(combo);
  auto names = CountryNames();
  // The loop below looks only at as many rows as there are names, so surplus rows would show up
  // only here.
  ASSERT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    char text[64] = {};
    // CB_GETLBTEXT is given no buffer size, so 64 must hold the longest country name and its
    // ending zero.
    SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, names[i]);
  }
  EXPECT_STREQ(names.front(), "United States");
  EXPECT_STREQ(names[9], "Germany");
  EXPECT_STREQ(names.back(), "Other");
  DestroyWindow(combo);
  FillCountryCombo(combo);  // a window that is gone is left alone
  FillCountryCombo(nullptr);
}

TEST(SystemErrorTextTest, KnownAndUnknownNumbers) {
  CString text;
  ASSERT_TRUE(GetSystemErrorText(ERROR_FILE_NOT_FOUND, text));
  EXPECT_STREQ(text, "The system cannot find the file specified.");
  // A WinINet number, from a different family than the file error above. Its text replaces the
  // earlier one.
  ASSERT_TRUE(GetSystemErrorText(ERROR_INTERNET_CANNOT_CONNECT, text));
  EXPECT_STREQ(text, "A connection with the server could not be established.");
  // A marker: a number without a text returns false and leaves the caller's string alone.
  text = "untouched";
  EXPECT_FALSE(GetSystemErrorText(987654, text));
  EXPECT_STREQ(text, "untouched");
}

}  // namespace
