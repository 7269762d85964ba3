/*
 * Wraps the common open and save dialogs around one OPENFILENAME record that points into the
 * object's own buffers. The constructor fills the record and reads the starting folder from the
 * registry, DoModal runs the dialog, and Hook finds the object again to follow the selection. A
 * selection too long for file_name_ is kept in two strings, which DoModal and GetSelectedFiles
 * then prefer. Fetching the result sets remembered_path_, and the destructor stores its folder, so
 * a caller that never fetches leaves the registry value as it was.
 */
#include "ui/dialog/PictureFileDialog.h"

#include <strings.h>

#include <cstring>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/WindowGeometry.h"
#include "platform/dialog/Dialog.h"
#include "platform/resources/Resources.h"

namespace ui {

namespace {

// Label and patterns per entry, in the order offered.
constexpr char kFilter[] =
    "All Picture Files(*.jpg;*.jpeg;*.bmp;*.gif;*.png)\0*.jpg;*.jpeg;*.bmp;*.gif;*.png\0"
    "Bitmap Files (*.bmp)\0*.bmp\0"
    "JPEG Files (*.jpg;*.jpeg)\0*.jpg;*.jpeg\0"
    "GIF Files (*.gif)\0*.gif\0"
    "PNG Files (*.png)\0*.png\0";
// The extension each entry stands for when saving.
constexpr const char* kEntryExtension[] = {".jpg", ".bmp", ".jpg", ".gif", ".png"};
constexpr int kStringSaveTitle = 394;
constexpr int kStringOpenTitle = 395;

std::string SettingsKey() { return std::string(GetRegistryRoot()) + "\\Settings\\General"; }

// Each entry is two zero-terminated strings, a label and its patterns, so entry 1 skips two
// strings and lands on the bitmap label. The entry must be 0 to 4, as the loop does not look for
// the end of the list.
const char* FilterFrom(int entry) {
  const char* p = kFilter;
  for (int i = 0; i < entry * 2; ++i) p += std::strlen(p) + 1;
  return p;
}

bool IsPictureExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/a.b/photo" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = path.substr(dot + 1);
  for (const char* known : {"bmp", "jpg", "jpeg", "gif", "png"}) {
    if (strcasecmp(ext.c_str(), known) == 0) return true;
  }
  return false;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The text a CDM_ message answers, asked for its length first.
std::string AskFrame(HWND frame, UINT message) {
  LRESULT length = SendMessage(frame, message, 0, 0);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  SendMessage(frame, message, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // Cuts the string at its first zero, so that a terminator counted in the length does not stay in
  // the text.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

CPictureFileDialog::CPictureFileDialog(bool open, HWND owner) : open_(open) {
  ofn_.lStructSize = sizeof ofn_;
  ofn_.hwndOwner = owner;
  ofn_.lpstrFilter = kFilter;
  ofn_.nFilterIndex = 1;
  ofn_.lpstrFile = file_name_;
  ofn_.nMaxFile = sizeof file_name_;
  ofn_.lpstrFileTitle = file_title_;
  ofn_.nMaxFileTitle = sizeof file_title_;
  ofn_.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING;
  if (open) ofn_.Flags |= OFN_ALLOWMULTISELECT;
  ofn_.lpfnHook = &CPictureFileDialog::Hook;
  // Hook is static and gets the object back from this field.
  ofn_.lCustData = reinterpret_cast<LPARAM>(this);
  RegKey key(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_ALL_ACCESS, true);
  initial_folder_ = static_cast<const char*>(key.ReadString(ValueName(), ""));
  // The record keeps only a pointer, so the text lives in a member until the dialog runs.
  if (!initial_folder_.empty()) ofn_.lpstrInitialDir = initial_folder_.c_str();
}

CPictureFileDialog::~CPictureFileDialog() {
  // Empty after a cancelled dialog or when no path was fetched.
  if (remembered_path_.empty()) return;
  size_t slash = remembered_path_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : remembered_path_.substr(0, slash);
  // For "/b.png" the text before the slash is empty, but the folder is the root. For "/a/b.png"
  // the folder is "/a".
  if (folder.empty() && slash == 0) folder = "/";
  RegKey key(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_ALL_ACCESS, true);
  key.WriteString(ValueName(), folder.c_str());
}

void CPictureFileDialog::SetFileName(const char* name) {
  if (!name || !*name) return;
  // Longer names are cut to 259 characters, and the next line ends them, because strncpy writes no
  // terminator when it fills its count.
  std::strncpy(file_name_, name, sizeof file_name_ - 1);
  file_name_[sizeof file_name_ - 1] = '\0';
}

void CPictureFileDialog::SetFilterForExtension(const char* extension) {
  if (!extension) return;
  int entry = 0;
  if (strcasecmp(extension, "bmp") == 0) entry = 1;
  if (strcasecmp(extension, "jpg") == 0 || strcasecmp(extension, "jpeg") == 0) entry = 2;
  if (strcasecmp(extension, "gif") == 0) entry = 3;
  if (strcasecmp(extension, "png") == 0) entry = 4;
  if (entry == 0) return;
  // The dialog numbers only the entries it is offered, so the skipped ones are kept here for
  // GetPathWithExtension to add back.
  filter_offset_ = entry;
  ofn_.lpstrFilter = FilterFrom(entry);
  ofn_.nFilterIndex = 1;
}

INT_PTR CPictureFileDialog::DoModal(HWND owner) {
  // Strings left from an earlier run would make HasLargeBuffers true for this one.
  folder_buffer_.clear();
  files_buffer_.clear();
  if (!ofn_.hwndOwner) ofn_.hwndOwner = owner;
  BOOL ok = open_ ? GetOpenFileName(&ofn_) : GetSaveFileName(&ofn_);
  // The dialog fails when the selection does not fit file_name_, but OnSelectionChange has by then
  // put it into the strings, so this failure counts as success.
  if (!ok && CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && HasLargeBuffers()) ok = TRUE;
  if (!ok) {
    remembered_path_.clear();
    return IDCANCEL;
  }
  return IDOK;
}

void CPictureFileDialog::GetPathWithExtension(std::string* path) {
  std::string chosen(file_name_, strnlen(file_name_, sizeof file_name_));
  if (!chosen.empty() && !IsPictureExtension(chosen)) {
    // nFilterIndex counts from 1. After "jpg" the offset is 2, so the third offered type gives 2 +
    // 3 - 1 = 4, which is ".png".
    int entry = filter_offset_ + static_cast<int>(ofn_.nFilterIndex ? ofn_.nFilterIndex : 1) - 1;
    if (entry < 0 || entry > 4) entry = 0;
    chosen += kEntryExtension[entry];
  }
  remembered_path_ = chosen;
  *path = chosen;
}

void CPictureFileDialog::GetSelectedFiles(std::vector<std::string>* paths) {
  paths->clear();
  if (HasLargeBuffers()) {
    const std::string folder = WithSlash(folder_buffer_);
    std::string list = files_buffer_;
    // Several names come quoted and separated by spaces; a list without quotes is one name.
    if (list.find('"') == std::string::npos) {
      if (!list.empty()) paths->push_back(folder + list);
    } else {
      // Reduces the list to names with one quote between them: "a.png" "b.png" first becomes
      // "a.png"b.png", then loses its outer quotes to give a.png"b.png, which the loop splits at
      // the quote.
      for (size_t at; (at = list.find("\" \"")) != std::string::npos;) list.replace(at, 3, "\"");
      if (list.size() >= 2) list = list.substr(1, list.size() - 2);
      size_t start = 0;
      while (start <= list.size()) {
        size_t end = list.find('"', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) paths->push_back(folder + list.substr(start, end - start));
        start = end + 1;
      }
    }
  } else {
    const char* first = file_name_;
    const size_t firstLength = strnlen(first, sizeof file_name_);
    if (firstLength == 0) return;
    // Several files arrive as the folder, a zero, then each name with its own zero, ended by an
    // empty name. A single file is a full path with nothing after its zero. So "/p", "a.png",
    // "b.png" gives "/p/a.png" and "/p/b.png".
    const char* next = first + firstLength + 1;
    if (firstLength + 1 < sizeof file_name_ && *next) {
      const std::string folder = WithSlash(first);
      for (const char* name = next; name < file_name_ + sizeof file_name_ && *name;
           name += std::strlen(name) + 1) {
        paths->push_back(folder + name);
      }
    } else {
      paths->push_back(std::string(first, firstLength));
    }
  }
  // The first path is enough, since the files of one selection are joined to the same folder.
  if (!paths->empty()) remembered_path_ = paths->front();
}

void CPictureFileDialog::OnSelectionChange(HWND frame) {
  const std::string spec = AskFrame(frame, CDM_GETSPEC);
  const std::string folder = AskFrame(frame, CDM_GETFOLDERPATH);
  // Counts a terminator for each part: 200 characters of names and a folder of 58 need exactly 260
  // and fit, while a folder of 59 moves the selection to the strings.
  if (sizeof file_name_ < spec.size() + 1 + folder.size() + 1) {
    folder_buffer_ = folder;
    files_buffer_ = spec;
  } else {
    // A selection that has shrunk must drop the earlier strings, or GetSelectedFiles would return
    // the old list.
    folder_buffer_.clear();
    files_buffer_.clear();
  }
}

uintptr_t CPictureFileDialog::Hook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAME*>(lParam);
    auto* self = reinterpret_cast<CPictureFileDialog*>(ofn->lCustData);
    SetWindowLongPtr(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    // An Explorer-style hook receives a child dialog, so the frame to centre, title and query is
    // its parent.
    HWND frame = GetParent(hook);
    CenterWindowOnMonitor(frame);
    std::string title = platform::LoadString(self->open_ ? kStringOpenTitle : kStringSaveTitle);
    SetWindowText(frame, title.c_str());
    return TRUE;
  }
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_SELCHANGE) {
    auto* self = reinterpret_cast<CPictureFileDialog*>(GetWindowLongPtr(hook, DWLP_USER));
    // The pointer is null until WM_INITDIALOG has stored it.
    if (self) self->OnSelectionChange(GetParent(hook));
  }
  return 0;
}

}  // namespace ui
