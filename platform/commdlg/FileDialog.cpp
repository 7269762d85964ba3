// GetOpenFileName and GetSaveFileName: the choice between the portal and our
// own dialog, and the result in the caller's buffer.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/Win32Errors.h"
#include "platform/commdlg/FileDialogInternal.h"
#include "platform/window/Backend.h"

namespace {

// Takes a file open or save request from checks to result. RunFileDialog validates the caller's
// structure, parses its filter and hands one FileFrame to either the portal or our own dialog;
// both paths fill the caller's buffers through WriteResult. Failures end up in this per-thread
// code, which is cleared at the start of each request, so it must be read on the thread that ran
// the dialog and before its next one.
thread_local DWORD t_commdlg_error = 0;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

namespace platform {

void SetCommDlgError(DWORD error) { t_commdlg_error = error; }

PortalMode CurrentPortalMode() {
  const char* mode = std::getenv("QV_PORTAL");
  if (!mode) return PortalMode::kAuto;
  if (std::strcmp(mode, "off") == 0) return PortalMode::kOff;
  if (std::strcmp(mode, "on") == 0) return PortalMode::kOn;
  return PortalMode::kAuto;
}

}  // namespace platform

namespace platform::commdlg {

// Walks the strings by stepping over each one's NUL. "Images\0*.JPG; *.png\0\0" gives one entry
// with the patterns "*.jpg" and "*.png"; null gives an empty list, which Matches takes as no
// filtering.
std::vector<FileFilter> ParseFilter(const char* filter) {
  std::vector<FileFilter> filters;
  if (!filter) return filters;
  const char* p = filter;
  while (*p) {
    FileFilter entry;
    entry.label = p;
    p += entry.label.size() + 1;
    std::string patterns = p;
    p += patterns.size() + 1;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string one = Trim(patterns.substr(start, end - start));
      if (!one.empty()) entry.patterns.push_back(Lower(one));
      start = end + 1;
    }
    if (!entry.patterns.empty()) filters.push_back(std::move(entry));
    // Here p may already stand past the list's final NUL, so another turn would read beyond it.
    if (patterns.empty()) break;  // a label without its pattern ends the list
  }
  return filters;
}

std::vector<std::string> SplitSpec(const std::string& spec) {
  std::vector<std::string> names;
  if (spec.find('"') == std::string::npos) {
    std::string one = Trim(spec);
    if (!one.empty()) names.push_back(one);
    return names;
  }
  size_t pos = 0;
  // An unclosed last quote takes the rest of the text. Quoted names keep their outer blanks, while
  // an unquoted one is trimmed.
  while ((pos = spec.find('"', pos)) != std::string::npos) {
    size_t end = spec.find('"', pos + 1);
    if (end == std::string::npos) end = spec.size();
    std::string name = spec.substr(pos + 1, end - pos - 1);
    if (!name.empty()) names.push_back(name);
    pos = end + 1;
    if (pos >= spec.size()) break;
  }
  return names;
}

std::string JoinSpec(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  std::string spec;
  for (const std::string& name : names) {
    if (!spec.empty()) spec += ' ';
    spec += '"' + name + '"';
  }
  return spec;
}

bool WriteResult(OPENFILENAME* ofn, const std::string& folder,
                 const std::vector<std::string>& names, DWORD* error) {
  const bool multi = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  std::string block;
  WORD offset = 0, extension = 0;
  std::string title;
  if (names.size() == 1) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += names[0];
    // With folder "/home/a" and name "b.jpg" the slash is at 7, so the name offset is 8 and the
    // extension offset 10. Without a dot the extension offset is the path's length, where the NUL
    // stands.
    size_t slash = path.rfind('/');
    offset = static_cast<WORD>(std::min<size_t>(slash + 1, 0xFFFF));
    title = path.substr(slash + 1);
    size_t dot = title.rfind('.');
    extension = static_cast<WORD>(
        std::min<size_t>(dot == std::string::npos ? path.size() : slash + 1 + dot + 1, 0xFFFF));
    block = path;
    block.push_back('\0');
    if (multi) block.push_back('\0');
  } else {
    // Folder "/p" with names "a" and "b" takes 3 + 2 + 2 bytes and a last NUL, 8 in all, and the
    // offset 3 points at the first name.
    block = folder;
    block.push_back('\0');
    offset = static_cast<WORD>(std::min<size_t>(block.size(), 0xFFFF));
    for (const std::string& name : names) {
      block += name;
      block.push_back('\0');
    }
    block.push_back('\0');
    title = names.empty() ? std::string() : names[0];
  }
  // The size is checked before the copy, so a short buffer leaves the offsets and lpstrFileTitle
  // as they were. The needed size is capped at 65535 to fit its two bytes.
  if (!ofn->lpstrFile || block.size() > ofn->nMaxFile) {
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      const WORD needed = static_cast<WORD>(std::min<size_t>(block.size(), 0xFFFF));
      std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
    }
    *error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::memcpy(ofn->lpstrFile, block.data(), block.size());
  ofn->nFileOffset = offset;
  ofn->nFileExtension = extension;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  return true;
}

namespace {

bool UsePortal() {
  switch (platform::CurrentPortalMode()) {
    case platform::PortalMode::kOff:
      return false;
    case platform::PortalMode::kOn:
      return PortalAvailable();
    case platform::PortalMode::kAuto:
      break;
  }
  if (std::strcmp(platform::Backend().name(), "headless") == 0) return false;
  return PortalAvailable();
}

std::string DefaultTitle(const FileFrame& state) { return state.save ? "Save As" : "Open"; }

BOOL RunPortalDialog(FileFrame* state) {
  std::string title = state->ofn->lpstrTitle ? state->ofn->lpstrTitle : DefaultTitle(*state);
  if (state->ofn->Flags & OFN_ENABLEHOOK) {
    // The hook sets the title and reads the choice through a frame of ours
    // that is never shown.
    state->standIn = true;
    // standIn is set before this call so that FrameProc stays silent when SetChoice changes the
    // name field; the hook then gets just the explicit CDN_SELCHANGE.
    if (!CreateFrame(state, state->ofn->hwndOwner)) {
      platform::SetCommDlgError(CDERR_DIALOGFAILURE);
      return FALSE;
    }
    char text[512] = {};
    // InitFrame gave the frame the caller's or the default title, and the hook may have replaced
    // it since.
    GetWindowText(state->frame, text, sizeof text);
    if (text[0]) title = text;
  }
  std::string folder;
  std::vector<std::string> names;
  PortalResult result = RunPortal(state, title, &folder, &names);
  BOOL ok = FALSE;
  if (result == PortalResult::kChosen) {
    // The choice goes into the frame's controls first, because the hook's CDM_ queries are
    // answered from them.
    if (state->frame) {
      SetChoice(state, folder, JoinSpec(names));
      NotifyHook(state, CDN_SELCHANGE);
    }
    DWORD error = 0;
    if (WriteResult(state->ofn, folder, names, &error)) {
      ok = TRUE;
    } else {
      platform::SetCommDlgError(error);
    }
  } else if (result == PortalResult::kFailed) {
    platform::SetCommDlgError(CDERR_DIALOGFAILURE);
  }
  // The frame keeps a pointer to state, which lives on RunFileDialog's stack, so the window must
  // be gone before that returns.
  if (state->frame) DestroyWindow(state->frame);
  return ok;
}

BOOL RunFileDialog(OPENFILENAME* ofn, bool save) {
  platform::SetCommDlgError(0);
  // A shorter structure that lacks the last three fields, from pvReserved on, is accepted too.
  if (!ofn || ofn->lStructSize < offsetof(OPENFILENAME, pvReserved)) {
    platform::SetCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    platform::SetCommDlgError(CDERR_NOHOOK);
    return FALSE;
  }
  // InitFrame reads lpstrFile without a null test, so this check has to come before either dialog.
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    platform::SetCommDlgError(CDERR_INITIALIZATION);
    return FALSE;
  }
  FileFrame state;
  state.ofn = ofn;
  state.save = save;
  state.filters = ParseFilter(ofn->lpstrFilter);
  if (UsePortal()) return RunPortalDialog(&state);
  return RunOwnDialog(&state);
}

}  // namespace

}  // namespace platform::commdlg

BOOL GetOpenFileName(OPENFILENAME* ofn) { return platform::commdlg::RunFileDialog(ofn, false); }

BOOL GetSaveFileName(OPENFILENAME* ofn) { return platform::commdlg::RunFileDialog(ofn, true); }

DWORD CommDlgExtendedError() { return t_commdlg_error; }
