#include "player/CPlayerWnd.h"

void CPlayerWnd::AddDroppedFiles(const std::vector<CString>&, bool, int, int) {}

void CPlayerWnd::PasteClipboardPhotos(int, int) {}

void CPlayerWnd::AddPhotosToLoop(int) {}

LRESULT CPlayerWnd::OnPasteCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnAddPhotosNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}
