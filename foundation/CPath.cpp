/*
 * Keeps a path as text in path_ and cleans, splits, edits, queries and stores it, leaving most of
 * the path rules to the platform::Path functions. Text from outside goes through SetCleaned, which
 * runs Clean with the chosen flags; results that must keep their exact form are put into path_
 * directly. Questions about the file itself go to the file system on each call, so an answer can
 * be out of date by the next one. WriteToRegistry and FromRegistry are a pair, with the type of
 * the registry value telling the reader how to clean the text.
 */
#include "foundation/CPath.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dialog/Dialog.h"
#include "platform/folders/ShellPath.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/text/Utf8.h"
#include "platform/window/Geometry.h"
#include "platform/window/Messages.h"
#include "platform/window/Painting.h"

namespace {

// A fixed list does not depend on the locale, and no byte of a multi-byte UTF-8 character is in
// it.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimBlanks(std::string* text) {
  size_t start = 0;
  while (start < text->size() && IsBlank((*text)[start]))
    ++start;
  size_t end = text->size();
  // Stopping at `start` keeps a text of blanks alone from running below it; the result is then
  // empty.
  while (end > start && IsBlank((*text)[end - 1]))
    --end;
  *text = text->substr(start, end - start);
}

// Each wchar_t is taken as one whole code point, which holds where wchar_t has 32 bits, as on
// Linux. Null gives an empty text.
std::string FromWide(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text)
    platform::AppendUtf8(&out, static_cast<char32_t>(*text));
  return out;
}

// The characters a file name may not hold, besides the controls 1 to 31.
constexpr const char kInvalidNameChars[] = "\\/:*?\"<>|";

bool IsInvalidNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // strchr also finds the closing zero of the list, so a '\0' inside a name counts as invalid
  // although the range starts at 1.
  return (u >= 1 && u <= 31) || strchr(kInvalidNameChars, c) != nullptr;
}

// 100-nanosecond ticks since 1601-01-01 UTC.
FILETIME ToFileTime(const struct statx_timestamp& time) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // A time before 1601 is held at 0, since a negative count would turn into a huge one in the
  // unsigned sum below.
  const int64_t seconds = std::max<int64_t>(time.tv_sec + kSecondsFrom1601To1970, 0);
  // A second has 10,000,000 ticks of 100 ns, so 1970-01-01 00:00:00 gives 116444736000000000.
  const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ULL + time.tv_nsec / 100;
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return out;
}

// The variables EnvUnsubstAll tries, most specific folder first.
constexpr const char* kUnsubstVariables[] = {"XDG_DATA_HOME", "HOME", "QV_MACHINE_DIR"};

}  // namespace

CPath::CPath(const char* text) {
  SetCleaned(text ? text : "", kDefaultClean);
}

CPath::CPath(const wchar_t* text) {
  SetCleaned(FromWide(text), kDefaultClean);
}

CPath::CPath(const CString& text) {
  SetCleaned(text.str(), kDefaultClean);
}

CPath::CPath(const std::string& text) {
  SetCleaned(text, kDefaultClean);
}

CPath& CPath::operator=(const char* text) {
  return SetCleaned(text ? text : "", kDefaultClean);
}

CPath& CPath::operator=(const wchar_t* text) {
  return SetCleaned(FromWide(text), kDefaultClean);
}

CPath& CPath::operator=(const CString& text) {
  return SetCleaned(text.str(), kDefaultClean);
}

CPath& CPath::operator=(const std::string& text) {
  return SetCleaned(text, kDefaultClean);
}

CPath& CPath::Assign(const CPath& other, DWORD flags) {
  return SetCleaned(other.path_.str(), flags);
}

CPath& CPath::Assign(const char* text, DWORD flags) {
  return SetCleaned(text ? text : "", flags);
}

// `text` is a copy of its own, so assigning a path to itself with other flags works: the old text
// is read before path_ is replaced.
CPath& CPath::SetCleaned(std::string text, DWORD flags) {
  path_ = CString(std::move(text));
  Clean(flags);
  return *this;
}

// The order of the steps counts. Arguments and icon index are cut while the quotes are still
// there, because a quoted path may hold spaces that would otherwise look like the start of
// arguments. Variables are expanded before canonicalizing, so dot parts that come from a
// variable's value are folded too.
void CPath::Clean(DWORD flags) {
  std::string text = path_.str();
  if (flags & kRemoveArgs) {
    if (flags & kTrim) TrimBlanks(&text);
    platform::PathRemoveArgs(&text);
  }
  if (flags & kRemoveIconIndex) platform::PathParseIconLocation(&text);
  if (flags & kTrim) TrimBlanks(&text);
  if (flags & kUnquote) {
    platform::PathUnquoteSpaces(&text);
    if (flags & kTrimUnquoted) TrimBlanks(&text);
  }
  if (flags & kExpandVariables) text = platform::ExpandEnvironmentStrings(text);
  // Only a text with "/." in it is canonicalized: "a/./b" is, while "a//b" passes this step
  // unchanged.
  if ((flags & kCanonicalize) && text.find("/.") != std::string::npos) {
    text = platform::PathCanonicalize(text);
  }
  if (flags & kToNativeSeparators) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
  }
  path_ = CString(std::move(text));
}

int CPath::GetRootType(int* rootLength, bool) const {
  const std::string& text = path_.str();
  int kind = kNoRoot;
  size_t length = 0;
  if (!text.empty() && text[0] == '/') {
    kind = kAbsoluteRoot;
    length = 1;
  } else {
    size_t end = text.find_first_of("\\/:*\"<>|");
    if (end != std::string::npos && end > 0 && text.compare(end, 3, "://") == 0) {
      kind = kSchemeRoot;
      length = end + 3;
    }
  }
  if (rootLength) *rootLength = static_cast<int>(length);
  return kind;
}

// The root comes from PathSkipRoot, as in GetPath, while SplitRoot relies on GetRootType; a change
// to what counts as a root has to look at both.
CString CPath::GetRoot() const {
  return CString(std::string(path_.str(), 0, platform::PathSkipRoot(path_.str())));
}

// Takes the root, or without one the first part, off the front and returns it, so repeated calls
// walk along the path. "/a/b" gives "/", then "a", then "b", and is then empty. The slash after a
// part is dropped, but a root is returned with its own slashes.
CString CPath::SplitRoot(int* rootKind) {
  int length = 0;
  int kind = GetRootType(&length);
  if (rootKind) *rootKind = kind;
  std::string text = path_.str();
  std::string first;
  if (kind != kNoRoot) {
    first = text.substr(0, length);
    text.erase(0, length);
  } else {
    size_t slash = text.find('/');
    first = text.substr(0, slash);
    text = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  }
  path_ = CString(std::move(text));
  return CString(std::move(first));
}

CPath CPath::GetPath(bool withRoot) const {
  std::string text = path_.str();
  platform::PathRemoveFileSpec(&text);
  // The root is measured on the shortened text, so the erase fits what is left after the file name
  // has gone.
  if (!withRoot) text.erase(0, platform::PathSkipRoot(text));
  CPath out;
  // Set directly, because cleaning again could change a text that is already in its final form.
  out.path_ = CString(std::move(text));
  return out;
}

CString CPath::GetName() const {
  const std::string& text = path_.str();
  return CString(text.substr(platform::PathFindFileName(text)));
}

// The extension is looked for in the name alone, so a dot in a folder's name cannot cut the title.
CString CPath::GetTitle() const {
  std::string name = GetName().str();
  size_t dot = platform::PathFindExtension(name);
  return CString(dot == std::string::npos ? name : name.substr(0, dot));
}

CString CPath::GetExtension() const {
  const std::string& text = path_.str();
  size_t dot = platform::PathFindExtension(text);
  // For a dot at the very end, dot + 1 equals the size, where substr gives an empty text and does
  // not throw.
  return dot == std::string::npos ? CString() : CString(text.substr(dot + 1));
}

// This path stays as it is: the arguments go to `args` without their leading blanks, and the part
// before them is returned, cleaned with `flags`.
CPath CPath::SplitArgs(CString* args, DWORD flags) const {
  const std::string& text = path_.str();
  size_t start = platform::PathFindArgs(text);
  if (args) {
    std::string rest = text.substr(start);
    // A path without arguments leaves nothing to find here; the npos must not reach substr, which
    // would throw.
    size_t first = rest.find_first_not_of(" \t");
    *args = CString(first == std::string::npos ? std::string() : rest.substr(first));
  }
  std::string path = text;
  platform::PathRemoveArgs(&path);
  CPath out;
  out.SetCleaned(path, flags);
  return out;
}

// A null or empty `part` only makes sure of a closing slash: "/a" becomes "/a/", and an empty path
// becomes "/".
CPath& CPath::Append(const char* part) {
  std::string text = path_.str();
  if (!part || !*part) {
    if (text.empty() || text.back() != '/') text += '/';
    path_ = CString(std::move(text));
    return *this;
  }
  path_ = CString(platform::PathAppend(text, part));
  return *this;
}

CString CPath::GetStr(DWORD flags) const {
  std::string text = path_.str();
  if (flags & kQuoteSpaces) platform::PathQuoteSpaces(&text);
  if (flags & kForwardSlashes) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
  }
  return CString(std::move(text));
}

// The string is newly allocated and belongs to the caller, who has to free it as a BSTR.
BSTR CPath::GetBStr(DWORD flags) const {
  return platform::AllocBstrFromUtf8(GetStr(flags).str());
}

// Does not replace: a path that already has an extension is left alone and the result is false.
// `ext` may come with or without its dot.
bool CPath::AddExtension(const char* ext) {
  if (platform::PathFindExtension(path_.str()) != std::string::npos) return false;
  std::string extension = ext ? ext : "";
  if (extension.empty()) return false;
  if (extension[0] != '.') extension.insert(0, ".");
  path_ += extension.c_str();
  return true;
}

// The old extension has to go first, since AddExtension refuses a path that has one. A null or
// empty `ext` gives false, with the old extension already removed.
bool CPath::RenameExtension(const char* ext) {
  RemoveExtension();
  return AddExtension(ext);
}

void CPath::RemoveExtension() {
  std::string text = path_.str();
  size_t dot = platform::PathFindExtension(text);
  if (dot != std::string::npos) path_ = CString(text.substr(0, dot));
}

void CPath::AddBackslash() {
  std::string text = path_.str();
  platform::PathAddSeparator(&text);
  path_ = CString(std::move(text));
}

void CPath::RemoveBackslash() {
  std::string text = path_.str();
  platform::PathRemoveSeparator(&text);
  path_ = CString(std::move(text));
}

void CPath::RemoveFileSpec() {
  std::string text = path_.str();
  platform::PathRemoveFileSpec(&text);
  path_ = CString(std::move(text));
}

// The index is cut from a copy, so this path keeps it; the returned path also gets the default
// cleaning.
CPath CPath::ParseIconLocation(int* index) const {
  std::string text = path_.str();
  int number = platform::PathParseIconLocation(&text);
  if (index) *index = number;
  return CPath(text);
}

CPath CPath::CommonPrefix(const char* other) const {
  return CPath(platform::PathCommonPrefix(path_.str(), other ? other : ""));
}

CPath CPath::RelativePathTo(const char* target, bool isFolder) const {
  std::string relative;
  if (!platform::PathRelativePathTo(path_.str(), isFolder, target ? target : "", &relative)) {
    return CPath();
  }
  // Cleaning would fold the leading "./" away; the shell keeps it.
  CPath out;
  out.path_ = CString(std::move(relative));
  return out;
}

bool CPath::MakeRelative(const char* base) {
  std::string prefix = base ? base : "";
  if (prefix.empty()) return false;
  // The closing slash makes the match end at a whole folder name: base "/a/b" turns "/a/b/c" into
  // "c" but leaves "/a/bc" alone. A path equal to the base is refused by the size test below.
  if (prefix.back() != '/') prefix += '/';
  const std::string& text = path_.str();
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  path_ = CString(text.substr(prefix.size()));
  return true;
}

// True means the path was changed; one that is already absolute gives false and stays as it is.
bool CPath::MakeAbsolute(const char* base) {
  if (!IsRelative() || !base || !*base) return false;
  path_ = CString(platform::PathAppend(base, path_.str()));
  return true;
}

CPath CPath::MakeFullPath() const {
  return CPath(platform::PathMakeFull(path_.str()));
}

CPath CPath::SearchAndQualify() const {
  const std::string& text = path_.str();
  // Only a bare name that is not found at its own full path is searched for. A name with a slash,
  // or one the search does not find, is just completed by MakeFullPath.
  if (!text.empty() && text.find('/') == std::string::npos &&
      !CPath(platform::PathMakeFull(text)).FileExists()) {
    std::string found;
    if (platform::PathFindOnPath(text, {}, &found)) return CPath(found);
  }
  return MakeFullPath();
}

// The path is replaced only on success; after a failed search it still holds the name that was
// asked for.
bool CPath::FindOnPath(const std::vector<CString>& folders) {
  std::vector<std::string> list;
  for (const CString& folder : folders)
    list.push_back(folder.str());
  std::string found;
  if (!platform::PathFindOnPath(path_.str(), list, &found)) return false;
  path_ = CString(std::move(found));
  return true;
}

CString CPath::GetCompactStrEx(int maxChars, DWORD flags) const {
  // This has to come before the cast to size_t, where -1 would become an enormous limit.
  if (maxChars <= 0) return CString();
  return CString(platform::PathCompactPathEx(GetStr(flags).str(), static_cast<size_t>(maxChars)));
}

// Widths are measured with the font selected in `dc` at that moment, so the caller has to select
// the right one first, as SetDlgItemPath does.
CString CPath::GetCompactStr(HDC dc, int width, DWORD flags) const {
  return CString(platform::PathCompactPath(GetStr(flags).str(), width, [dc](std::string_view text) {
    SIZE size{};
    GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  }));
}

bool CPath::SetDlgItemPath(HWND window, int id, DWORD flags) const {
  HWND item = GetDlgItem(window, id);
  if (!item) return false;
  RECT client;
  GetClientRect(item, &client);
  HDC dc = GetDC(item);
  auto font = reinterpret_cast<HGDIOBJ>(SendMessage(item, WM_GETFONT, 0, 0));
  // A control that was given no font answers WM_GETFONT with 0; the default one is then used for
  // measuring.
  HGDIOBJ previous = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  const CString text = GetCompactStr(dc, client.right - client.left, flags);
  // The earlier font goes back in before the DC is released, since the control's font is not ours
  // to leave selected.
  SelectObject(dc, previous);
  ReleaseDC(item, dc);
  return SetWindowText(item, text) != FALSE;
}

// Folders count as well, and a link is followed, so one whose target is gone counts as missing.
bool CPath::FileExists() const {
  return !path_.IsEmpty() && access(path_.GetString(), F_OK) == 0;
}

bool CPath::IsDirectory() const {
  struct stat st {};
  return !path_.IsEmpty() && stat(path_.GetString(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CPath::IsRelative() const {
  return platform::PathIsRelative(path_.str());
}

bool CPath::MatchSpec(const char* spec) const {
  return platform::PathMatchSpec(path_.str(), spec ? spec : "");
}

// Numbers run from 0 for A to 25 for Z, the same count GetDriveNumber returns.
CPath CPath::BuildRoot(int driveNumber) {
  if (driveNumber < 0 || driveNumber > 25) return CPath();
  const char root[] = {static_cast<char>('A' + driveNumber), ':', '\\', '\0'};
  return CPath(root);
}

// Skips a leading "\\?\" and reads the letter before the ':' in either case, so "\\?\c:\x" and
// "C:" both give 2. Anything else gives -1.
int CPath::GetDriveNumber() const {
  std::string_view text = path_.str();
  constexpr std::string_view kLongPathPrefix = "\\\\?\\";
  if (text.substr(0, kLongPathPrefix.size()) == kLongPathPrefix)
    text.remove_prefix(kLongPathPrefix.size());
  if (text.size() < 2 || text[1] != ':') return -1;
  const char letter = text[0];
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

char CPath::GetDriveLetter() const {
  const int drive = GetDriveNumber();
  return drive < 0 ? '\0' : static_cast<char>('A' + drive);
}

// `attributes` matters only for an empty path; otherwise the mark on the folder itself decides.
bool CPath::IsSystemFolder(DWORD attributes) const {
  if (path_.IsEmpty()) return (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  if (!IsDirectory()) return false;
  // With size 0 getxattr only reports the length of the value, so 0 or more means the mark is
  // there, whatever it holds.
  return getxattr(path_.GetString(), kSystemFolderMark, nullptr, 0) >= 0;
}

bool CPath::MakeSystemFolder(bool on) const {
  if (!IsDirectory()) return false;
  // Flags of 0 create the mark or replace it, so marking a folder twice succeeds.
  if (on) return setxattr(path_.GetString(), kSystemFolderMark, "1", 1, 0) == 0;
  if (removexattr(path_.GetString(), kSystemFolderMark) == 0) return true;
  // Without the mark, or where no folder can carry one, it is not there.
  return errno == ENODATA || errno == ENOTSUP;
}

DWORD CPath::GetAttributes() const {
  struct stat st {};
  if (path_.IsEmpty() || stat(path_.GetString(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (getxattr(path_.GetString(), kSystemFolderMark, nullptr, 0) >= 0)
      attributes |= FILE_ATTRIBUTE_SYSTEM;
  }
  // This asks whether the process may write here, which also covers a read-only file system, not
  // just the mode bits.
  if (access(path_.GetString(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
  std::string name = GetName().str();
  // ".a" is hidden; "." and ".." are folder references and are not.
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL stands alone, so it is given only when no other bit is set.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool CPath::GetAttributesEx(WIN32_FILE_ATTRIBUTE_DATA* data) const {
  if (!data) return false;
  *data = WIN32_FILE_ATTRIBUTE_DATA{};
  struct statx st {};
  if (path_.IsEmpty() ||
      statx(AT_FDCWD, path_.GetString(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return false;
  }
  const DWORD attributes = GetAttributes();
  // The file can disappear between statx and the second look in GetAttributes;
  // INVALID_FILE_ATTRIBUTES must not be handed on as a set of bits.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  data->dwFileAttributes = attributes;
  // Not every file system records a creation time; without one the last write time takes its
  // place.
  const bool hasBirth = (st.stx_mask & STATX_BTIME) != 0;
  data->ftCreationTime = ToFileTime(hasBirth ? st.stx_btime : st.stx_mtime);
  data->ftLastAccessTime = ToFileTime(st.stx_atime);
  data->ftLastWriteTime = ToFileTime(st.stx_mtime);
  const uint64_t size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
  // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
  // 1073741824.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return true;
}

bool CPath::IsDot() const {
  return path_ == ".";
}

bool CPath::IsDotDot() const {
  return path_ == "..";
}

bool CPath::IsDotOrDotDot() const {
  return IsDot() || IsDotDot();
}

// Checks the whole text as one name, so any separator makes it invalid. A dot at the end is
// refused too, except in "." and "..".
bool CPath::IsValidFileName() const {
  const std::string& text = path_.str();
  if (text.empty()) return false;
  for (char c : text) {
    if (IsInvalidNameChar(c)) return false;
  }
  return text.back() != '.' || IsDotOrDotDot();
}

CPath CPath::GetModuleFileName(void* module) {
  if (module) {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return CPath();
    return CPath(map->l_name);
  }
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return CPath();
    // readlink cuts a long path without an error and adds no closing zero. A result that fills the
    // buffer may therefore be cut, and is read again with twice the room.
    if (static_cast<size_t>(n) < buffer.size()) return CPath(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

CPath CPath::GetCurrentDirectory() {
  return CPath(platform::CurrentDirectory());
}

// With '_' the text "a/b?." becomes "a_b__": two characters are replaced in the loop and the last
// dot after it. "." and ".." come back unchanged. `replacement` is not checked, so it has to be
// valid in a name itself.
CString CPath::MakeValidFileName(const char* text, char replacement) {
  std::string name = text ? text : "";
  if (name.empty()) return CString(name);
  CPath cleaned(name);
  if (cleaned.IsDotOrDotDot()) return CString(name);
  for (char& c : name) {
    if (IsInvalidNameChar(c)) c = replacement;
  }
  if (name.back() == '.') name.back() = replacement;
  return CString(std::move(name));
}

// With HOME set to "/home/u", "/home/u/x" becomes "%HOME%/x". An unset or empty variable gives
// false, since an empty value would match every path.
bool CPath::EnvUnsubst(const char* name) {
  const char* value = name ? getenv(name) : nullptr;
  if (!value || !*value) return false;
  size_t length = strlen(value);
  const std::string& text = path_.str();
  // Case matters here: a folder of another case is another folder.
  if (text.size() < length || text.compare(0, length, value) != 0) return false;
  path_ = CString("%" + std::string(name) + "%" + text.substr(length));
  return true;
}

bool CPath::EnvUnsubstAll() {
  for (const char* name : kUnsubstVariables) {
    // Stops at the first match, so at most one variable is put in. A data folder inside HOME is
    // thus written with XDG_DATA_HOME when that is set.
    if (EnvUnsubst(name)) return true;
  }
  return false;
}

// An empty path stands for failure, with the reason left in SetLastError; a value of another type
// than text is reported as ERROR_INVALID_DATA.
CPath CPath::FromRegistry(HKEY root, const char* subKey, const char* valueName) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyEx(root, subKey, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return CPath();
  }
  std::string buffer(256, '\0');
  DWORD type = REG_NONE;
  while (true) {
    // Set anew on every pass, because the query overwrites it with the size of the data.
    DWORD size = static_cast<DWORD>(buffer.size());
    status = RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &size);
    if (status == ERROR_MORE_DATA) {
      // At least doubling makes the loop move on even if the value grows between two queries.
      buffer.resize(std::max<size_t>(size, buffer.size() * 2));
      continue;
    }
    buffer.resize(status == ERROR_SUCCESS ? size : 0);
    break;
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return CPath();
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    SetLastError(ERROR_INVALID_DATA);
    return CPath();
  }
  CPath out;
  // Going through c_str() ends the text at its first zero byte, which drops the terminator stored
  // with the value.
  out.SetCleaned(std::string(buffer.c_str()), type == REG_SZ ? 0x1F : kDefaultClean);
  return out;
}

LONG CPath::WriteToRegistry(HKEY root,
                            const char* subKey,
                            const char* valueName,
                            bool unsubstitute) const {
  HKEY key = nullptr;
  LONG status = RegCreateKeyEx(root, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::string text = path_.str();
  DWORD type = REG_SZ;
  // The variable is put into a copy, so this path keeps its full text. The type is REG_EXPAND_SZ
  // even when no variable matched, and FromRegistry chooses its cleaning flags by that type.
  if (unsubstitute) {
    CPath copy;
    copy.Assign(*this, kDefaultClean);
    copy.EnvUnsubstAll();
    text = copy.path_.str();
    type = REG_EXPAND_SZ;
  }
  // The size includes the closing zero, which belongs to the data of a registry string.
  status = RegSetValueEx(key, valueName, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

CString GetEnvironmentText(const char* name) {
  return CString(platform::GetEnvironmentText(name));
}
