#pragma once
// CPath: a file-system path held as cleaned text. Every construction and
// assignment cleans the text with kDefaultClean (trim, unquote, trim, expand
// %NAME% variables, resolve dot elements); Assign and Clean take other
// cleaning flags. '/' separates elements and "/" is the only root; names keep
// their case, as the file system compares them. The operations are thin
// layers over platform/folders/ShellPath.h and touch the disk only where
// their names say so (FileExists, IsDirectory, GetAttributes, FindOnPath,
// SearchAndQualify, the registry transfers).
#include <string>
#include <string_view>
#include <vector>

#include "platform/CString.h"
#include "platform/com/Bstr.h"
#include "platform/registry/Registry.h"
#include "platform/types.h"
#include "platform/window/Window.h"

// What GetAttributesEx reports, in the Win32 layout.
struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

struct HDC__;
using HDC = HDC__*;

class CPath {
 public:
  // Cleaning steps, applied in this order when their bit is set.
  enum : DWORD {
    kRemoveArgs = 0x80,
    kRemoveIconIndex = 0x100,
    kTrim = 0x01,
    kUnquote = 0x02,
    kTrimUnquoted = 0x04,
    kExpandVariables = 0x200,
    kCanonicalize = 0x08,          // only when the text holds "/."
    kRemoveLongPathPrefix = 0x10,  // no such prefix here: nothing to do
    kToNativeSeparators = 0x20,    // every backslash becomes '/'
    kMakePretty = 0x40,            // case is significant here: nothing to do
  };
  static constexpr DWORD kDefaultClean = 0x21F;

  // Root kinds of GetRootType.
  enum : int { kNoRoot = 0, kAbsoluteRoot = 3, kSchemeRoot = 7 };

  // Flags of GetStr.
  enum : DWORD { kQuoteSpaces = 1, kForwardSlashes = 4 };

  // File attribute bits reported by GetAttributes.
  static constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
  static constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
  static constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
  static constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
  static constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
  static constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

  CPath() = default;
  CPath(const char* text);
  CPath(const wchar_t* text);
  CPath(const CString& text);
  CPath(const std::string& text);
  CPath& operator=(const char* text);
  CPath& operator=(const wchar_t* text);
  CPath& operator=(const CString& text);
  CPath& operator=(const std::string& text);

  CPath& Assign(const CPath& other, DWORD flags);
  CPath& Assign(const char* text, DWORD flags);
  void Clean(DWORD flags);

  operator const char*() const { return path_.GetString(); }
  const CString& GetText() const { return path_; }
  bool IsEmpty() const { return path_.IsEmpty(); }

  // Kind (kNoRoot, kAbsoluteRoot for "/", kSchemeRoot for "name://") and its
  // length. `greedy` is accepted for the callers; every root here is one
  // element long.
  int GetRootType(int* rootLength = nullptr, bool greedy = true) const;
  CString GetRoot() const;
  // Removes and returns the first element: the root when there is one,
  // otherwise the first name (the whole text when it has one element).
  CString SplitRoot(int* rootKind = nullptr);
  // The folder part before the file name.
  CPath GetPath(bool withRoot = true) const;
  // The file name (empty when the text ends in '/'), and without extension.
  CString GetName() const;
  CString GetTitle() const;
  // Text after the last dot of the file name, without the dot.
  CString GetExtension() const;
  // The path without its command-line arguments (cleaned with `flags`); the
  // arguments, trimmed at the left, into `args`.
  CPath SplitArgs(CString* args, DWORD flags = kDefaultClean) const;

  // A non-empty part is joined with one separator and dot elements resolved;
  // an empty part adds a trailing separator unless there is one.
  CPath& Append(const char* part);
  // flag 1: in double quotes when it contains a blank; flag 4: backslashes
  // become slashes.
  CString GetStr(DWORD flags = 0) const;
  // GetStr(flags) as a new BSTR, which the caller frees (SysFreeString).
  BSTR GetBStr(DWORD flags = 0) const;

  // `ext` gets a leading dot when it has none. Adding happens only when there
  // is no extension yet.
  bool AddExtension(const char* ext);
  bool RenameExtension(const char* ext);
  void RemoveExtension();
  void AddBackslash();
  void RemoveBackslash();
  void RemoveFileSpec();
  // The path without a trailing ",<number>"; the number into `index`.
  CPath ParseIconLocation(int* index) const;

  // Drives. Paths here have no drive ("/" is the one root), so a path
  // without one gives -1 and no letter (0). A text in drive form, a letter
  // and a colon ("C:", "C:\data", "c:/data", also behind the long-path
  // prefix "\\?\"), is still read as naming that drive, as settings written
  // elsewhere may hold one. BuildRoot gives that form ("C:\") for 0 to 25,
  // and an empty path for any other number.
  static CPath BuildRoot(int driveNumber);
  int GetDriveNumber() const;
  char GetDriveLetter() const;

  // The system-folder mark: the extended attribute kSystemFolderMark on the
  // folder itself. A folder whose file system keeps no user attributes
  // cannot carry it: MakeSystemFolder(true) reports false there, and
  // IsSystemFolder answers false for every folder without the mark, and for
  // whatever is not a folder. With an empty path the answer is whether
  // `attributes` hold FILE_ATTRIBUTE_SYSTEM. GetAttributes reports the
  // mark as FILE_ATTRIBUTE_SYSTEM.
  static constexpr const char kSystemFolderMark[] = "user.quorvale.system-folder";
  bool IsSystemFolder(DWORD attributes = FILE_ATTRIBUTE_SYSTEM) const;
  // Sets (`on`) or removes the mark; true when the folder then carries it,
  // or no longer does.
  bool MakeSystemFolder(bool on = true) const;

  CPath CommonPrefix(const char* other) const;
  // Relative path from this (a folder when `isFolder`) to `target`; empty when
  // they share no root.
  CPath RelativePathTo(const char* target, bool isFolder) const;
  // Removes `base` and the separator after it from the front, when the text
  // is longer than that; reports whether it did.
  bool MakeRelative(const char* base);
  // Puts `base` in front of a relative text; reports whether it did.
  bool MakeAbsolute(const char* base);
  CPath MakeFullPath() const;
  // A bare file name found on PATH, else the full path.
  CPath SearchAndQualify() const;
  // Looks in `folders`, then on PATH; on success the text becomes the file.
  bool FindOnPath(const std::vector<CString>& folders = {});
  // At most `maxChars - 1` characters of GetStr(flags) for display.
  CString GetCompactStrEx(int maxChars, DWORD flags = 0) const;
  // GetStr(flags) shortened to `width` pixels in the font selected into
  // `dc`: its start, "..." and the file name (never less than "..." and the
  // file name).
  CString GetCompactStr(HDC dc, int width, DWORD flags = 0) const;
  // Sets the text of control `id` of `window` to GetStr(flags), shortened to
  // the control's width in its font. False when there is no such control.
  bool SetDlgItemPath(HWND window, int id, DWORD flags = 0) const;

  bool FileExists() const;
  bool IsDirectory() const;
  bool IsRelative() const;
  bool MatchSpec(const char* spec) const;
  DWORD GetAttributes() const;
  // The attributes of GetAttributes, the times (the birth time where the
  // file system keeps one, else the last write) and the size; `data` is
  // zeroed first and stays so when the file cannot be read.
  bool GetAttributesEx(WIN32_FILE_ATTRIBUTE_DATA* data) const;
  bool IsDot() const;
  bool IsDotDot() const;
  bool IsDotOrDotDot() const;
  bool IsValidFileName() const;

  // The file of a module loaded with dlopen, or of the program for null.
  static CPath GetModuleFileName(void* module = nullptr);
  static CPath GetCurrentDirectory();
  // Characters not allowed in file names (controls 1-31 and \ / : * ? " < > |)
  // and a final dot become `replacement`; "", "." and ".." stay as they are.
  static CString MakeValidFileName(const char* text, char replacement);

  // Replaces a leading folder named by the variable with %NAME%.
  bool EnvUnsubst(const char* name);
  // Tries the user's data folder, home, and the machine folder, in that order.
  bool EnvUnsubstAll();

  // REG_SZ is cleaned without expanding variables, REG_EXPAND_SZ with; any
  // other type gives an empty path and ERROR_INVALID_DATA as the thread's last
  // error, a missing key or value the registry's status.
  static CPath FromRegistry(HKEY root, const char* subKey, const char* valueName);
  LONG WriteToRegistry(HKEY root,
                       const char* subKey,
                       const char* valueName,
                       bool unsubstitute) const;

 private:
  CPath& SetCleaned(std::string text, DWORD flags);

  CString path_;
};

// A variable's value, empty when unset.
CString GetEnvironmentText(const char* name);
