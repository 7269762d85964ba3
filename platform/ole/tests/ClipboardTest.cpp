/*
 * Checks format name registration, then text and file lists crossing between this process and a
 * simulated outside clipboard, then calls made out of turn. A session runs open, empty, set,
 * close, and the tests look at the outside view after the close. Ownership is the common thread: a
 * block that SetClipboardData accepts is no longer the test's to free, while a refused one still
 * is. Counts of live blocks before and after a session show that both accepted blocks and those
 * made to answer a read are gone.
 */
#include "platform/ole/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/Win32Errors.h"
#include "platform/ole/DropFiles.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"

namespace {

class ClipboardFormatTest : public qvtest::PrivateWorldTest {};

TEST_F(ClipboardFormatTest, ANameHasOneNumberWithoutCaseAndKeepsItsFirstSpelling) {
  UINT contents = RegisterClipboardFormat("FileContents");
  EXPECT_GE(contents, 0xC000u);
  EXPECT_LE(contents, 0xFFFFu);
  EXPECT_EQ(RegisterClipboardFormat("FILECONTENTS"), contents);
  EXPECT_EQ(RegisterWindowMessage("filecontents"), contents) << "one table for both";
  UINT descriptor = RegisterClipboardFormat("FileGroupDescriptorW");
  EXPECT_NE(descriptor, contents);

  char name[256];
  // The answer leaves out the NUL: 12 for FileContents. With a buffer of 5 below, 4 characters and
  // the NUL fit.
  EXPECT_EQ(GetClipboardFormatName(contents, name, sizeof name), 12);
  EXPECT_STREQ(name, "FileContents");
  EXPECT_EQ(GetClipboardFormatName(RegisterClipboardFormat("fileCONTENTS"), name, 5), 4);
  EXPECT_STREQ(name, "File") << "cut to the buffer";

  // Predefined formats have no registered name, and 0xBFFF is the last number below the registered
  // range that starts at 0xC000.
  for (UINT standard : {UINT(CF_TEXT), UINT(CF_HDROP), UINT(CF_UNICODETEXT), 0xBFFFu}) {
    std::strcpy(name, "before");
    EXPECT_EQ(GetClipboardFormatName(standard, name, sizeof name), 0) << standard;
  }
  // Far enough past a number just handed out that no name registered here can hold it.
  EXPECT_EQ(GetClipboardFormatName(descriptor + 1000, name, sizeof name), 0) << "nobody's";
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  EXPECT_EQ(RegisterClipboardFormat(std::string(256, 'n').c_str()), 0u);
}

class HeadlessClipboardCallsTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before the backend is used.
    if (IsSkipped()) return;
    if (std::string(platform::Backend().name()) != "headless") GTEST_SKIP() << "headless only";
    window = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP);
  }

  // The caller owns the block until the clipboard accepts it. The extra byte holds the NUL that
  // strcpy writes.
  static HGLOBAL TextBlock(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::strcpy(static_cast<char*>(GlobalLock(block)), text);
    GlobalUnlock(block);
    return block;
  }

  // Needs a live block with NUL-terminated text, and copies it out before unlocking.
  static std::string TextOf(HANDLE block) {
    std::string text(static_cast<const char*>(GlobalLock(block)));
    GlobalUnlock(block);
    return text;
  }

  qvtest::MessageLog log;
  HWND window = nullptr;
};

TEST_F(HeadlessClipboardCallsTest, TextGoesOutAndComesBack) {
  // Taken before anything is allocated, so the block set and the one made for the wide read must
  // both be gone when the count matches again.
  size_t blocks = platform::ole::LiveGlobalBlocks();
  ASSERT_TRUE(OpenClipboard(window));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL mine = TextBlock("caf\xC3\xA9 au lait");
  EXPECT_EQ(SetClipboardData(CF_TEXT, mine), mine);
  EXPECT_EQ(GetClipboardData(CF_TEXT), mine) << "what was set is what the session reads";
  // Only CF_TEXT was set; the wide form is offered because it can be made from it.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  HANDLE made = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(made, nullptr);
  // The accented letter is two bytes in the UTF-8 block and one UTF-16 unit here.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(made))), u"caf\u00E9 au lait");
  GlobalUnlock(made);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP)) << "emptied: no file list of anyone's";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::headless::OutsideClipboardView().text, "caf\xC3\xA9 au lait");
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << "the clipboard freed the block";

  platform::headless::SetOutsideClipboard({std::string("from them"), {}});
  // Asked while the clipboard is closed: availability, unlike the data, needs no open session.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
  ASSERT_TRUE(OpenClipboard(window));
  HANDLE theirs = GetClipboardData(CF_TEXT);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(TextOf(theirs), "from them");
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"from them");
  GlobalUnlock(wide);
  EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr) << "text only: no file list";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << "answers are freed at close";
}

TEST_F(HeadlessClipboardCallsTest, AFileListGoesOutAndComesBack) {
  ASSERT_TRUE(OpenClipboard(window));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL list = platform::ole::MakeDropFiles({"/tmp/one photo.jpg", "/tmp/two.png"});
  EXPECT_EQ(SetClipboardData(CF_HDROP, list), list);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::headless::OutsideClipboardView().files,
            (std::vector<std::string>{"/tmp/one photo.jpg", "/tmp/two.png"}));

  platform::headless::SetOutsideClipboard({std::nullopt, {"/home/ann/\xC3\xBC.jpg", "/x.gif"}});
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
  ASSERT_TRUE(OpenClipboard(window));
  // The locked data pointer serves as the HDROP, as drop readers commonly use it.
  auto drop = static_cast<HDROP>(GlobalLock(GetClipboardData(CF_HDROP)));
  ASSERT_NE(drop, nullptr);
  ASSERT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  char name[260];
  // Ten bytes of directories, two for the accented letter and four for the extension make 16; the
  // NUL is not counted.
  EXPECT_EQ(DragQueryFile(drop, 0, name, sizeof name), 16u);
  EXPECT_STREQ(name, "/home/ann/\xC3\xBC.jpg");
  DragQueryFile(drop, 1, name, sizeof name);
  EXPECT_STREQ(name, "/x.gif");
  // Only the data pointer was kept, so the handle to unlock is looked up from it.
  GlobalUnlock(GlobalHandle(drop));
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(HeadlessClipboardCallsTest, CallsOutOfTurnFailAndLeaveTheHandleWithTheCaller) {
  platform::headless::SetOutsideClipboard({std::string("kept"), {}});
  HGLOBAL text = TextBlock("never set");
  // Cleared so that the error read below can only come from the refused call.
  SetLastError(0);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(window));
  // Joined at once, so the other thread's attempts fall wholly within this thread's session and
  // its failed close is shown not to end it.
  std::thread([] {
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one thread at a time";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CloseClipboard());
  }).join();
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), nullptr) << "not emptied: not ours to set";
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 8);  // zeros: no DROPFILES
  // Eight bytes cannot even hold the 20-byte DROPFILES header, so the block is refused when set
  // instead of failing a later reader.
  EXPECT_EQ(SetClipboardData(CF_HDROP, junk), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(SetClipboardData(RegisterClipboardFormat("FileContents"), text), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr) << "no delayed rendering";
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "emptied, and nothing set";
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(CloseClipboard());
  // The transport owns nothing empty: another program's content stays.
  EXPECT_EQ(platform::headless::OutsideClipboardView().text, "kept");
  // Refused three times by now: while closed, before emptying and under a registered format.
  // Reading it back shows that none of these freed it.
  EXPECT_EQ(TextOf(text), "never set") << "refused handles stay the caller's";
  GlobalFree(text);
  GlobalFree(junk);

  // A window's clipboard without a window: emptied, but nothing can be set.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  text = TextBlock("x");
  // Emptying gave the clipboard no owner window, and so this is refused although the order of
  // calls is right.
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), nullptr);
  ASSERT_TRUE(CloseClipboard());
  GlobalFree(text);
}

}  // namespace
