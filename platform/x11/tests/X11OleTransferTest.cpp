// The clipboard calls and drop targets on the X11 transports, against xclip
// and the test drag source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/ole/Clipboard.h"
#include "platform/ole/DragDrop.h"
#include "platform/ole/DropFiles.h"
#include "platform/window/TestInput.h"
#include "platform/x11/tests/X11TestSupport.h"

namespace qvtest {
namespace {

// The exit status is dropped, so a command that fails, or a pipe that can't be opened, shows up
// only as missing output in the caller's comparison.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

class X11OleTransferTest : public X11Test {
 protected:
  // xclip owning the clipboard with the content as `type` for two requests:
  // IsClipboardFormatAvailable's and GetClipboardData's.
  void XclipOffers(const std::string& content, const std::string& type) {
    std::string path = (world.Root() / "offer.txt").string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // xclip opens the file.
    std::ofstream(path) << content;
    // The trailing & makes the shell return at once: 0 means only that the launch went through,
    // not that xclip owns the clipboard yet. Callers therefore poll with WaitFor.
    ASSERT_EQ(system(("xclip -quiet -l 2 -selection clipboard -t '" + type + "' -i '" + path +
                      "' >/dev/null 2>&1 &")
                         .c_str()),
              0);
  }
};

TEST_F(X11OleTransferTest, TextRoundTripsWithXclip) {
  HWND hwnd = MakeWindow(&NewLog(), RECT{0, 0, 50, 50}, WS_POPUP);
  ASSERT_TRUE(OpenClipboard(hwnd));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 32);
  // The literal is split because a hex escape takes in every hex digit after it, and "e" is one.
  // The text is 7 bytes plus the terminator, well within the 32 allocated.
  std::strcpy(static_cast<char*>(GlobalLock(block)),
              "gr\xC3\xBC\xC3\x9F"
              "e");
  GlobalUnlock(block);
  // Once this succeeds the block belongs to the clipboard, so the test doesn't free it.
  ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(Output("xclip -o -selection clipboard -t UTF8_STRING"),
            "gr\xC3\xBC\xC3\x9F"
            "e");

  XclipOffers("from xclip", "UTF8_STRING");
  std::string text;
  EXPECT_TRUE(WaitFor([&] {
    // Until xclip has taken over, the read still finds our own text, which fails the comparison
    // below and leads to another try. A failed open returns before CloseClipboard, keeping the two
    // paired.
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(hwnd)) return false;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
      // Copied while locked, since the handle stays the clipboard's and isn't ours to keep after
      // the close.
      text = static_cast<const char*>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    return text == "from xclip";
  })) << text;
}

TEST_F(X11OleTransferTest, FileListsRoundTripWithXclip) {
  HWND hwnd = MakeWindow(&NewLog(), RECT{0, 0, 50, 50}, WS_POPUP);
  ASSERT_TRUE(OpenClipboard(hwnd));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL list = platform::ole::MakeDropFiles({"/tmp/a b.jpg", "/tmp/c.png"});
  ASSERT_EQ(SetClipboardData(CF_HDROP, list), list);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(Output("xclip -o -selection clipboard -t text/uri-list"),
            "file:///tmp/a%20b.jpg\r\nfile:///tmp/c.png\r\n");

  XclipOffers(
      "file:///home/x/one.jpg\r\nhttp://example.com/no.jpg\r\nfile:///home/x/"
      "line%0Afeed.jpg\r\nfile:///home/x/t%C3%BC.gif\r\n",
      "text/uri-list");
  // Other schemes and control characters are refused.
  const std::vector<std::string> expected{"/home/x/one.jpg", "/home/x/t\xC3\xBC.gif"};
  std::vector<std::string> files;
  EXPECT_TRUE(WaitFor([&] {
    if (!IsClipboardFormatAvailable(CF_HDROP) || !OpenClipboard(hwnd)) return false;
    if (HANDLE data = GetClipboardData(CF_HDROP)) files = platform::ole::ReadDropFiles(data);
    CloseClipboard();
    return files == expected;
  }));
  // WaitFor reports only true or false; comparing again prints both lists on a failure.
  EXPECT_EQ(files, expected);
}

// Lives on the test's stack, so Release() only counts and never deletes. The count starts at 1 for
// the test's own hold, which lets the test check that revoking returns exactly what registering
// took.
class ListingTarget final : public IDropTarget {
 public:
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD*) override {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Zeroed so that releasing it after a GetData that delivered nothing has nothing to free.
    STGMEDIUM medium{};
    entered_with = data->QueryGetData(&format);
    got_while_dragging = data->GetData(&format, &medium);
    ReleaseStgMedium(&medium);
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override {
    ++leaves;
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD*) override {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // The names are copied out before the medium, and the block they came from, is released.
    if (data->GetData(&format, &medium) == S_OK)
      files = platform::ole::ReadDropFiles(medium.hGlobal);
    ReleaseStgMedium(&medium);
    // Set even when GetData fails, so the test's wait ends and the empty list shows the failure.
    dropped = true;
    return S_OK;
  }

  ULONG references = 1;
  // Both results start as E_FAIL, so a DragEnter that never came can't pass for the S_OK or
  // E_PENDING the test expects.
  HRESULT entered_with = E_FAIL;
  HRESULT got_while_dragging = E_FAIL;
  int leaves = 0;
  bool dropped = false;
  std::vector<std::string> files;
};

TEST_F(X11OleTransferTest, AnXdndDropReachesTheRegisteredTarget) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{600, 100, 900, 300}, RGB(10, 70, 10));
  ListingTarget target;
  ASSERT_EQ(RegisterDragDrop(hwnd, &target), S_OK);
  // (700, 200) lies inside the window's 600..900 by 100..300. The space and the non-ASCII byte
  // pair check that names survive the URI encoding.
  platform::testinput::DropFiles(POINT{700, 200}, {"/tmp/x one.jpg", "/tmp/\xC3\xBC.png"});
  EXPECT_TRUE(PumpUntil([&] { return target.dropped; }));
  EXPECT_EQ(target.entered_with, S_OK) << "the list is offered during the drag";
  EXPECT_EQ(target.got_while_dragging, E_PENDING) << "and comes with the drop";
  EXPECT_EQ(target.files, (std::vector<std::string>{"/tmp/x one.jpg", "/tmp/\xC3\xBC.png"}));
  // A drag ends in either a drop or a leave, so a completed drop must not count as a leave too.
  EXPECT_EQ(target.leaves, 0);
  // Revoked while the target still exists, because it goes out of scope with the test.
  EXPECT_EQ(RevokeDragDrop(hwnd), S_OK);
  EXPECT_EQ(target.references, 1u);
}

}  // namespace
}  // namespace qvtest
