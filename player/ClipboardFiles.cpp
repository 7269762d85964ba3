/*
 * Copies the file names out while the clipboard is open and its memory locked; the handle belongs
 * to the clipboard, so it is unlocked but not freed.
 */
#include "player/ClipboardFiles.h"

#include "platform/ole/Clipboard.h"
#include "platform/ole/DropFiles.h"

std::vector<CString> GetClipboardFiles(HWND window) {
  std::vector<CString> files;
  if (!IsClipboardFormatAvailable(CF_HDROP) || !OpenClipboard(window)) return files;
  if (HANDLE data = GetClipboardData(CF_HDROP)) {
    if (const void* drop = GlobalLock(data)) {
      for (auto& name : platform::ole::ReadDropFiles(drop))
        files.emplace_back(std::move(name));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return files;
}
