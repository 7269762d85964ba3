#pragma once
// What the file dialog's frame, our own dialog and the portal share.
#include <string>
#include <vector>

#include "platform/commdlg/CommDlg.h"

namespace platform::commdlg {

struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;  // "*.jpg", lower case
};

// "label\0pattern;pattern\0...\0\0"; pairs with an empty pattern are dropped.
std::vector<FileFilter> ParseFilter(const char* filter);

// The names of a typed or chosen spec: `"a" "b"` gives each quoted name, an
// unquoted text is one name.
std::vector<std::string> SplitSpec(const std::string& spec);
// The other way round: one name as is, several quoted and joined by blanks.
std::string JoinSpec(const std::vector<std::string>& names);

// State of one file dialog, the frame's and the hook's.
struct FileFrame {
  OPENFILENAME* ofn = nullptr;
  bool save = false;
  bool standIn = false;  // hidden frame for the hook while the portal asks
  std::vector<FileFilter> filters;
  std::string folder;  // no trailing '/' except for the root
  HWND frame = nullptr;
  HWND hook = nullptr;
  DWORD error = 0;
  bool accepted = false;
};

// The frame with its controls, hidden; with a hook, its child dialog has had
// WM_INITDIALOG and CDN_INITDONE.
HWND CreateFrame(FileFrame* state, HWND owner);
// Runs our dialog to its end; TRUE when ofn holds the result.
BOOL RunOwnDialog(FileFrame* state);
// Sets the frame's folder and name field, as a choice from outside does.
void SetChoice(FileFrame* state, const std::string& folder, const std::string& spec);
// Sends the hook a notification; its DWLP_MSGRESULT.
LRESULT NotifyHook(FileFrame* state, UINT code);
// Writes folder and names into ofn (see CommDlg.h); false with *error set
// when the buffer is short.
bool WriteResult(OPENFILENAME* ofn, const std::string& folder,
                 const std::vector<std::string>& names, DWORD* error);

// Whether a portal file chooser answers on the session bus.
bool PortalAvailable();
enum class PortalResult { kChosen, kCancelled, kFailed };
// Asks the portal; on kChosen *folder and *names hold the choice (names
// relative to the folder).
PortalResult RunPortal(FileFrame* state, const std::string& title, std::string* folder,
                       std::vector<std::string>* names);

}  // namespace platform::commdlg
