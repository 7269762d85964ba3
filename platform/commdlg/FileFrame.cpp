// Our own file dialog: a folder, its entries, a name field and the type
// list, with the explorer-style hook protocol. It is also the stand-in frame
// that carries the hook while the portal asks.
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/commdlg/FileDialogInternal.h"
#include "platform/commdlg/OwnTemplates.h"
#include "platform/controls/CommonControls.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/HeadlessBackend.h"

namespace platform::commdlg {

namespace {

namespace fs = std::filesystem;

// Builds the file dialog's frame, fills it from a folder and turns the user's input into a result
// or a rejection. InitFrame ties the window to its FileFrame, picks the starting folder and name
// and then creates the hook's child dialog; after that FrameProc routes clicks, edits and CDM_
// queries to Navigate, Accept and AnswerText. They share that one FileFrame, which must outlive
// the window. RunOwnDialog runs the frame modally, while CreateFrame, SetChoice and NotifyHook let
// the portal path drive it unseen. The control ids in this template must match the kFileDialog
// constants.
constexpr const char* kFrameTemplate = R"(
dialog 1536 280 166
  font "MS Shell Dlg" 8
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT
  caption "Open"
  control 0x442 STATIC "Look in:" 7 8 40 10
  control 0x441 EDIT "" 50 6 223 12 ES_AUTOHSCROLL | ES_READONLY | WS_BORDER
  control 0x460 LISTBOX "" 7 24 266 94 LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP
  control 0x443 STATIC "File name:" 7 127 50 10
  control 0x480 EDIT "" 60 125 155 12 ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP
  control 0x444 STATIC "Files of type:" 7 145 50 10
  control 0x470 COMBOBOX "" 60 143 155 80 CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
  control 1 BUTTON "Open" 223 124 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
  control 2 BUTTON "Cancel" 223 142 50 14 BS_PUSHBUTTON | WS_TABSTOP
)";

constexpr const char* kHookTemplate = R"(
dialog 1537 1 1
  style WS_CHILD | DS_CONTROL
)";

// Ids 6 and 7 are IDYES and IDNO, which ReplaceProc tests. No is the default button, so a plain
// Enter does not overwrite.
constexpr const char* kReplaceTemplate = R"(
dialog 1539 220 60
  font "MS Shell Dlg" 8
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT
  caption "Confirm Save As"
  control 0x445 STATIC "" 7 7 206 26
  control 6 BUTTON "Yes" 108 40 50 14 BS_PUSHBUTTON | WS_TABSTOP
  control 7 BUTTON "No" 163 40 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
)";

const DialogTemplate* Parsed(const char* text) { return OwnTemplate(text, "file dialog"); }

FileFrame* StateOf(HWND frame) {
  return reinterpret_cast<FileFrame*>(GetWindowLongPtr(frame, DWLP_USER));
}

std::string ItemText(HWND frame, int id) {
  HWND item = GetDlgItem(frame, id);
  int length = GetWindowTextLength(item);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowText(item, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// An absolute name replaces the folder, and the root gets no second slash: "/" and "a" give "/a",
// "/p" and "a" give "/p/a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

// nFilterIndex counts from 1, and a value outside the list falls back to the first filter. Case is
// ignored, so "*.jpg" takes "A.JPG".
bool Matches(const FileFrame& state, const std::string& name) {
  const DWORD index = state.ofn->nFilterIndex;
  if (state.filters.empty()) return true;
  const FileFilter& filter =
      state.filters[index >= 1 && index <= state.filters.size() ? index - 1 : 0];
  for (const std::string& pattern : filter.patterns) {
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

void FillList(FileFrame* state) {
  HWND list = GetDlgItem(state->frame, kFileDialogListId);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  std::vector<std::string> folders, files;
  std::error_code ec;
  // A read error ends the loop without an exception and keeps the names found so far.
  for (fs::directory_iterator it(state->folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) {
      // The trailing slash marks a folder for FrameProc's list handling; a file name cannot
      // contain one.
      folders.push_back(name + '/');
    } else if (Matches(*state, name)) {
      files.push_back(name);
    }
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  if (state->folder != "/") SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("../"));
  for (auto* group : {&folders, &files}) {
    for (const std::string& name : *group) {
      SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  }
}

// Keeps state->folder free of a trailing slash except at the root. Choosing "../" in /a/b passes
// "/a/b/../", which normalises to "/a/" and is stored as "/a". This works on the text alone and
// does not follow links. The list is refilled before the hook is told.
void Navigate(FileFrame* state, const std::string& folder, bool notify) {
  std::string normal = fs::path(folder).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  state->folder = normal.empty() ? "/" : normal;
  SetDlgItemText(state->frame, kFileDialogFolderId, state->folder.c_str());
  FillList(state);
  if (notify) NotifyHook(state, CDN_FOLDERCHANGE);
}

INT_PTR ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    std::string text = *reinterpret_cast<const std::string*>(lParam) +
                       " already exists.\nDo you want to replace it?";
    SetDlgItemText(dialog, 0x445, text.c_str());
    return TRUE;
  }
  if (message == WM_COMMAND) {
    WORD id = LOWORD(wParam);
    if (id == IDYES || id == IDNO || id == IDCANCEL) EndDialog(dialog, id == IDYES ? IDYES : IDNO);
    return TRUE;
  }
  return FALSE;
}

void Reject() { MessageBeep(0); }

// A rejected name beeps and leaves the dialog open, and a single name that is a folder is entered
// instead of returned. Otherwise the checks run first, then the hook may refuse, and then the
// result is written and the dialog ends.
void Accept(FileFrame* state) {
  OPENFILENAME* ofn = state->ofn;
  std::vector<std::string> names = SplitSpec(ItemText(state->frame, kFileDialogNameId));
  if (names.empty()) return Reject();
  if (names.size() == 1) {
    std::string path = Join(state->folder, names[0]);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      SetDlgItemText(state->frame, kFileDialogNameId, "");
      return Navigate(state, path, true);
    }
    fs::path full = fs::path(path).lexically_normal();
    std::string name = full.filename().string();
    if (name.empty()) return Reject();
    // The extension is added before the existence tests so that they look at the file that will be
    // returned. "photo" with "jpg" becomes "photo.jpg"; "photo.v2" already has an extension and
    // stays.
    if (state->save && !full.has_extension() && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
      name += std::string(".") + ofn->lpstrDefExt;
      full.replace_filename(name);
    }
    std::string folder = full.parent_path().string();
    if (folder.empty()) folder = "/";
    if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !fs::is_directory(folder, ec)) {
      return Reject();
    }
    if (!state->save && (ofn->Flags & OFN_FILEMUSTEXIST) && !fs::exists(full, ec)) return Reject();
    if (state->save && (ofn->Flags & OFN_OVERWRITEPROMPT) && fs::exists(full, ec)) {
      std::string shown = full.string();
      if (DialogBoxIndirectParam(nullptr, Parsed(kReplaceTemplate), state->frame, ReplaceProc,
                                 reinterpret_cast<LPARAM>(&shown)) != IDYES) {
        return;
      }
    }
    // A non-zero answer from the hook keeps the dialog open, with the caller's buffer still
    // untouched.
    if (NotifyHook(state, CDN_FILEOK) != 0) return;
    // A short buffer closes the dialog; accepted stays false and RunOwnDialog passes state->error
    // on.
    if (!WriteResult(ofn, folder, {name}, &state->error)) {
      EndDialog(state->frame, IDCANCEL);
      return;
    }
  } else {
    if (!(ofn->Flags & OFN_ALLOWMULTISELECT)) return Reject();
    for (const std::string& name : names) {
      std::error_code ec;
      // The result carries one folder for all names, so an absolute name has no place in it.
      // SplitSpec drops empty names, which makes name[0] valid.
      if (name[0] == '/') return Reject();
      if ((ofn->Flags & OFN_FILEMUSTEXIST) && !fs::exists(Join(state->folder, name), ec)) {
        return Reject();
      }
    }
    if (NotifyHook(state, CDN_FILEOK) != 0) return;
    if (!WriteResult(ofn, state->folder, names, &state->error)) {
      EndDialog(state->frame, IDCANCEL);
      return;
    }
  }
  state->accepted = true;
  EndDialog(state->frame, IDOK);
}

// Answers a CDM_ message: the text's length with its NUL, copied when the
// caller's buffer holds it all.
INT_PTR AnswerText(HWND frame, const std::string& text, WPARAM size, LPARAM buffer) {
  // "/a/b" needs 5: a null or 4-byte buffer receives nothing, but the caller still learns the 5.
  // The answer travels in DWLP_MSGRESULT because the dialog procedure's own TRUE just means
  // handled.
  const LRESULT needed = static_cast<LRESULT>(text.size() + 1);
  if (buffer && size >= static_cast<WPARAM>(needed)) {
    std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
  }
  SetWindowLongPtr(frame, DWLP_MSGRESULT, needed);
  return TRUE;
}

// Finds the state through the parent, which leaves the child's own DWLP_USER to the hook. This
// works from WM_INITDIALOG on because InitFrame stores the pointer before it creates the child.
INT_PTR HookRelay(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
  FileFrame* state = StateOf(GetParent(hook));
  if (!state || !state->ofn->lpfnHook) return FALSE;
  return static_cast<INT_PTR>(state->ofn->lpfnHook(hook, message, wParam, lParam));
}

void InitFrame(HWND frame, FileFrame* state) {
  SetWindowLongPtr(frame, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  state->frame = frame;
  OPENFILENAME* ofn = state->ofn;
  SetWindowText(frame, ofn->lpstrTitle ? ofn->lpstrTitle : (state->save ? "Save As" : "Open"));
  SetDlgItemText(frame, IDOK, state->save ? "Save" : "Open");
  HWND types = GetDlgItem(frame, kFileDialogTypeId);
  for (const FileFilter& filter : state->filters) {
    SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.label.c_str()));
  }
  // The corrected index goes into the caller's own structure and stays there even after a cancel.
  if (ofn->nFilterIndex < 1 || ofn->nFilterIndex > state->filters.size()) ofn->nFilterIndex = 1;
  SendMessage(types, CB_SETCURSEL, ofn->nFilterIndex - 1, 0);

  std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  std::string folder;
  std::error_code ec;
  // An existing lpstrInitialDir wins, then the folder part of lpstrFile, then the current
  // directory, then the root. With lpstrFile "/p/x.jpg" and no initial folder, the dialog opens in
  // /p with x.jpg as the name.
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && fs::is_directory(ofn->lpstrInitialDir, ec)) {
    folder = ofn->lpstrInitialDir;
  }
  std::string name = initial;
  if (initial.find('/') != std::string::npos) {
    fs::path path(initial);
    if (folder.empty() && fs::is_directory(path.parent_path(), ec)) {
      folder = path.parent_path().string();
    }
    name = path.filename().string();
  }
  if (folder.empty()) folder = fs::current_path(ec).string();
  if (folder.empty()) folder = "/";
  Navigate(state, folder, false);
  SetDlgItemText(frame, kFileDialogNameId, name.c_str());

  // The hook comes last so that its WM_INITDIALOG finds the controls filled. state->hook stays
  // null until creation returns, so name changes up to then, the hook's own included, send no
  // CDN_SELCHANGE.
  if (ofn->Flags & OFN_ENABLEHOOK) {
    state->hook = CreateDialogIndirectParam(nullptr, Parsed(kHookTemplate), frame, HookRelay,
                                            reinterpret_cast<LPARAM>(ofn));
    NotifyHook(state, CDN_INITDONE);
  }
}

INT_PTR FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitFrame(frame, reinterpret_cast<FileFrame*>(lParam));
    return TRUE;
  }
  FileFrame* state = StateOf(frame);
  if (!state) return FALSE;
  switch (message) {
    case CDM_GETSPEC:
      return AnswerText(frame, ItemText(frame, kFileDialogNameId), wParam, lParam);
    case CDM_GETFOLDERPATH:
      return AnswerText(frame, state->folder, wParam, lParam);
    case CDM_GETFILEPATH: {
      std::vector<std::string> names = SplitSpec(ItemText(frame, kFileDialogNameId));
      return AnswerText(frame, Join(state->folder, names.empty() ? "" : names[0]), wParam, lParam);
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        Accept(state);
      } else if (id == IDCANCEL) {
        EndDialog(frame, IDCANCEL);
      } else if (id == kFileDialogNameId && code == EN_CHANGE) {
        if (!state->standIn) NotifyHook(state, CDN_SELCHANGE);
      } else if (id == kFileDialogTypeId && code == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessage(frame, kFileDialogTypeId, CB_GETCURSEL, 0, 0);
        // Matches reads nFilterIndex, so it has to change before the list is refilled. Entry 0
        // becomes index 1.
        if (sel >= 0) state->ofn->nFilterIndex = static_cast<DWORD>(sel) + 1;
        FillList(state);
        NotifyHook(state, CDN_TYPECHANGE);
      } else if (id == kFileDialogListId && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        HWND list = GetDlgItem(frame, kFileDialogListId);
        LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
        if (sel < 0) return TRUE;
        LRESULT length = SendMessage(list, LB_GETTEXTLEN, sel, 0);
        std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
        SendMessage(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
        const bool isFolder = !text.empty() && text.back() == '/';
        if (code == LBN_DBLCLK && isFolder) {
          Navigate(state, Join(state->folder, text), true);
        } else if (!isFolder) {
          // Changing the field raises EN_CHANGE, which is how a click on a file reaches the hook.
          // A single click on a folder leaves the field alone.
          SetDlgItemText(frame, kFileDialogNameId, text.c_str());
          if (code == LBN_DBLCLK) Accept(state);
        }
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

LRESULT NotifyHook(FileFrame* state, UINT code) {
  if (!state->hook) return 0;
  OFNOTIFY notify;
  notify.hdr.hwndFrom = state->frame;
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  notify.lpOFN = state->ofn;
  // Cleared first so that an answer left by an earlier message is not taken for a refusal in
  // Accept.
  SetWindowLongPtr(state->hook, DWLP_MSGRESULT, 0);
  SendMessage(state->hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  // The hook may destroy its window while handling the message; that counts as 0, no objection.
  return IsWindow(state->hook) ? GetWindowLongPtr(state->hook, DWLP_MSGRESULT) : 0;
}

HWND CreateFrame(FileFrame* state, HWND owner) {
  return CreateDialogIndirectParam(nullptr, Parsed(kFrameTemplate), owner, FrameProc,
                                   reinterpret_cast<LPARAM>(state));
}

BOOL RunOwnDialog(FileFrame* state) {
  if (!Parsed(kFrameTemplate)) {
    SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  INT_PTR result = DialogBoxIndirectParam(nullptr, Parsed(kFrameTemplate), state->ofn->hwndOwner,
                                          FrameProc, reinterpret_cast<LPARAM>(state));
  if (result == -1) {
    SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // The accepted flag decides, not the value given to EndDialog. Cancelling leaves error at 0,
  // while a short buffer has put its code there.
  SetCommDlgError(state->accepted ? 0 : state->error);
  return state->accepted ? TRUE : FALSE;
}

void SetChoice(FileFrame* state, const std::string& folder, const std::string& spec) {
  // The folder is stored as given and the list is not refilled, since the CDM_ answers need just
  // the folder and the name field.
  state->folder = folder;
  SetDlgItemText(state->frame, kFileDialogFolderId, folder.c_str());
  SetDlgItemText(state->frame, kFileDialogNameId, spec.c_str());
}

}  // namespace platform::commdlg
