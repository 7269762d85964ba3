// Dialogs bound to objects: the object's DLGPROC thunk, results through
// DWLP_MSGRESULT or the return value, modal and modeless ends, and the
// final message.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::DialogImpl;

// Runs one small dialog class both ways, modal and modeless, and checks what comes back and what
// is left behind. The message map leads to handlers whose answers leave either as the DLGPROC's
// return value or through DWLP_MSGRESULT. Both ends go through EndDialog, which must bring exactly
// one OnFinalMessage and give the thunk back, so each test compares the thunk count with the one
// taken before its dialog existed.
class DialogImplTest : public qvtest::WindowTest {};

class SettingsDialog : public DialogImpl<SettingsDialog> {
 public:
  enum { IDD = 0 };
  MSG_MAP_BEGIN(SettingsDialog)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  ON_MESSAGE(WM_APP, OnQuestion)
  ON_MESSAGE(WM_CTLCOLORDLG, OnColor)
  ON_COMMAND_ID(IDOK, OnOk)
  MSG_MAP_END()

  static const platform::DialogTemplate* GetDialogTemplate() {
    // Static, so the returned pointer outlives the call; the lambda fills the template once, on
    // first use.
    static const platform::DialogTemplate dialog = [] {
      platform::DialogTemplate made;
      made.cx = 100;
      made.cy = 50;
      made.style = WS_POPUP | WS_CAPTION;
      made.caption = "Settings";
      return made;
    }();
    return &dialog;
  }

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    init_param = lParam;
    // Posted, not sent, so OK is handled after initialisation has returned; the modal loop then
    // delivers it and OnOk ends the dialog.
    if (end_at_once) PostMessage(WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  LRESULT OnQuestion(UINT, WPARAM, LPARAM, BOOL&) { return 99; }
  // WM_CTLCOLORDLG is one of the few messages whose answer a dialog procedure returns directly, so
  // the handle doesn't travel through DWLP_MSGRESULT.
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush); }
  LRESULT OnOk(WORD, WORD, HWND, BOOL&) {
    EndDialog(5);
    return 0;
  }
  void OnFinalMessage(HWND hwnd) override { finals.push_back(hwnd); }

  bool end_at_once = false;
  LPARAM init_param = 0;
  HBRUSH brush = nullptr;
  std::vector<HWND> finals;
};

TEST_F(DialogImplTest, ModalDialogEndsWithItsResultAndUnbinds) {
  size_t thunks = platform::ThunksInUse();
  SettingsDialog dialog;
  dialog.end_at_once = true;
  // 31 goes in and reaches OnInitDialog as its lParam; 5 comes out from the EndDialog call in
  // OnOk.
  EXPECT_EQ(dialog.DoModal(nullptr, 31), 5);
  EXPECT_EQ(dialog.init_param, 31);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_EQ(dialog.finals.size(), 1u);
  EXPECT_EQ(platform::ThunksInUse(), thunks);
}

TEST_F(DialogImplTest, ModelessDialogAnswersThroughItsOwnDialogProcedure) {
  size_t thunks = platform::ThunksInUse();
  SettingsDialog dialog;
  dialog.brush = CreateSolidBrush(RGB(9, 8, 7));
  HWND hwnd = dialog.Create(nullptr, 4);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(dialog.m_hWnd, hwnd);
  EXPECT_EQ(dialog.Create(), nullptr) << "bound already";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 99);
  EXPECT_EQ(SendMessage(hwnd, WM_CTLCOLORDLG, 0, 0), reinterpret_cast<LRESULT>(dialog.brush));
  // The DLGPROC is a real procedure of its own that answers TRUE/FALSE.
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWLP_DLGPROC));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(hwnd, WM_APP, 0, 0), TRUE);
  EXPECT_EQ(GetWindowLongPtr(hwnd, DWLP_MSGRESULT), 99);
  // The map has no entry for WM_APP + 1, so the procedure reports it as not handled.
  EXPECT_EQ(proc(hwnd, WM_APP + 1, 0, 0), FALSE);
  EXPECT_TRUE(dialog.EndDialog(1));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dialog.finals, std::vector<HWND>{hwnd});
  EXPECT_EQ(platform::ThunksInUse(), thunks);
  DeleteObject(dialog.brush);
}

}  // namespace
