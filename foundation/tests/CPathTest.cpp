/*
 * Checks CPath, the path value class, by feeding it literal text and comparing the text, parts or
 * flags that come back. Text passes through cleaning when a path is built or assigned, so the
 * expected values describe the cleaned form; where a case needs raw text, Assign is called with
 * explicit flags. The later tests reach outside the object, to environment variables, the
 * registry, folder attributes and files on disk, and take their folders and variables from the
 * fixture's `world`. Many tests walk a table, and print the input on failure so that the row can
 * be found.
 */
#include "foundation/CPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// Adds nothing to its base; it groups the tests under one name, and the `world` member they use is
// inherited.
class CPathTest : public qvtest::PrivateWorldTest {};

TEST_F(CPathTest, ConstructionCleansTheText) {
  // Removes the variable, so that the `%QV_UNSET%/y` row really meets an unknown name. Such a
  // reference must stay in the text as written.
  world.SetEnv("QV_UNSET", std::nullopt);
  const std::string temp = world.Temp().string();
  // The first row needs the steps in order: the outer spaces go, then the quotes, then `/My
  // Files/..` cancels out and leaves `/a.txt`. The row `"  /a b  "` shows a second trim after the
  // quotes are gone, while the inner space of `a b` stays. A lone quote leaves an empty path.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"   \"/My Files/../a.txt\"  ", "/a.txt"},
      {"%TMPDIR%/x", temp + "/x"},
      {"%TMPDIR%/sub/../x", temp + "/x"},
      {"\"", ""},
      {"\"  /a b  \"", "/a b"},
      {"../x", "../x"},  // no "/." inside: left alone
      {"a/b/./c", "a/b/c"},
      {"%QV_UNSET%/y", "%QV_UNSET%/y"},
      {"C:\\dir\\f", "C:\\dir\\f"},  // backslashes are ordinary characters
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPath(c.in).GetText().str(), c.out) << c.in;

  // Wide text ends up as UTF-8: U+00E9 becomes the two bytes C3 A9. The spaces around it are
  // trimmed as for narrow text.
  EXPECT_EQ(CPath(L"  /caf\u00e9  ").GetText(), CString("/caf\xC3\xA9"));
  CPath assigned;
  // Assignment must clean just as construction does, or a path would depend on how it got its
  // text.
  assigned = "  /x/./y ";
  EXPECT_EQ(assigned.GetText(), CString("/x/y"));
}

TEST_F(CPathTest, CleanFlagsOutsideTheDefault) {
  // Flags are given one by one here because these results differ from what the constructor gives.
  // For example, `a\b\c` becomes `a/b/c` with 0x20, whereas the constructor keeps backslashes. The
  // 0x40 row pins that upper case letters come back unchanged.
  struct Case {
    const char* in;
    DWORD flags;
    const char* out;
  } cases[] = {
      {"  /bin/app --flag x", 0x80 | 0x01, "/bin/app"},
      {"/lib/icons.so,2", 0x100, "/lib/icons.so"},
      {"a\\b\\c", 0x20, "a/b/c"},
      {" \" /q \" ", 0x03, " /q "},  // no second trim without 0x04
      {"/UPPER/CASE", 0x40, "/UPPER/CASE"},
  };
  for (const Case& c : cases) {
    // Starts empty and then calls Assign, since passing the text to the constructor would apply
    // the default cleaning first and hide what the chosen flags do.
    CPath path;
    path.Assign(c.in, c.flags);
    EXPECT_EQ(path.GetText(), CString(c.out)) << c.in;
  }
}

TEST_F(CPathTest, AppendAndGetStr) {
  CPath a("/a");
  // Appending nothing still ends the path with a separator, but only one: the second call finds it
  // there and changes nothing.
  a.Append("");
  EXPECT_EQ(a.GetText(), CString("/a/"));
  a.Append("");
  EXPECT_EQ(a.GetText(), CString("/a/"));
  // The joined text is cleaned as a whole: `/a/b/../c.txt` loses `b/..` and becomes `/a/c.txt`.
  a.Append("b/../c.txt");
  EXPECT_EQ(a.GetText(), CString("/a/c.txt"));

  // Quotes are added on the way out and only when the text holds a space, so `/Files` stays bare.
  // The flag 2 alone adds none, even with a space present.
  EXPECT_EQ(CPath("/My Files").GetStr(CPath::kQuoteSpaces), CString("\"/My Files\""));
  EXPECT_EQ(CPath("/Files").GetStr(CPath::kQuoteSpaces), CString("/Files"));
  EXPECT_EQ(CPath("a\\b").GetStr(CPath::kForwardSlashes), CString("a/b"));
  EXPECT_EQ(CPath("/My Files").GetStr(2), CString("/My Files"));

  for (DWORD flags : {0u, 1u}) {
    // GetBStr must give the same text as GetStr for the same flags, with the accented letter
    // intact. The caller owns the returned string and has to release it with SysFreeString, after
    // the comparison has read it.
    BSTR text = CPath("/My Files/caf\xC3\xA9").GetBStr(flags);
    EXPECT_EQ(platform::BstrToUtf8(text), CPath("/My Files/caf\xC3\xA9").GetStr(flags).str());
    SysFreeString(text);
  }
}

TEST_F(CPathTest, NamePartsOfAPath) {
  // Only the last dot starts the extension, so `b.tar.gz` has the title `b.tar`. A trailing
  // separator means an empty name, with everything before it as the folder. The dot in
  // `/dir.d/file` belongs to the folder and gives no extension, and the folder of `/top.jpg` keeps
  // its slash because that slash is the root.
  struct Case {
    const char* path;
    const char* name;
    const char* title;
    const char* extension;
    const char* folder;
  } cases[] = {
      {"/a/b.tar.gz", "b.tar.gz", "b.tar", "gz", "/a"},
      {"/a/b/", "", "", "", "/a/b"},
      {"name", "name", "name", "", ""},
      {"/top.jpg", "top.jpg", "top", "jpg", "/"},
      {"/dir.d/file", "file", "file", "", "/dir.d"},
  };
  for (const Case& c : cases) {
    CPath path(c.path);
    EXPECT_EQ(path.GetName(), CString(c.name)) << c.path;
    EXPECT_EQ(path.GetTitle(), CString(c.title)) << c.path;
    EXPECT_EQ(path.GetExtension(), CString(c.extension)) << c.path;
    EXPECT_EQ(path.GetPath().GetText(), CString(c.folder)) << c.path;
  }
  // With false the root is left off as well: `/a/b/c` gives `a/b`, not `/a/b`.
  EXPECT_EQ(CPath("/a/b/c").GetPath(false).GetText(), CString("a/b"));

  CPath file("/a/photo");
  // AddExtension supplies the dot when the text lacks one. It refuses a path that already has an
  // extension, so `.png` is turned down below and only RenameExtension replaces `jpg`.
  EXPECT_TRUE(file.AddExtension("jpg"));
  EXPECT_EQ(file.GetText(), CString("/a/photo.jpg"));
  EXPECT_FALSE(file.AddExtension(".png"));
  EXPECT_TRUE(file.RenameExtension(".png"));
  EXPECT_EQ(file.GetText(), CString("/a/photo.png"));
  // From here the steps build on each other: `/a/photo.png` loses its extension, gains a separator
  // and becomes `/a/photo/`. Despite the name AddBackslash, that separator is a forward slash.
  file.RemoveExtension();
  file.AddBackslash();
  EXPECT_EQ(file.GetText(), CString("/a/photo/"));
  // The separator has to go first; then the last part `photo` is dropped, which leaves `/a`.
  file.RemoveBackslash();
  file.RemoveFileSpec();
  EXPECT_EQ(file.GetText(), CString("/a"));
  int index = 0;
  // The number after the comma goes to `index` and the returned path no longer carries it.
  EXPECT_EQ(CPath("/lib/x.so,4").ParseIconLocation(&index).GetText(), CString("/lib/x.so"));
  EXPECT_EQ(index, 4);
}

TEST_F(CPathTest, RootsAndRelations) {
  // Starts at -1 so that a length of 0, the answer for a relative path, is seen to be written and
  // not just left over.
  int length = -1;
  EXPECT_EQ(CPath("/x").GetRootType(&length), CPath::kAbsoluteRoot);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(CPath("x/y").GetRootType(&length), CPath::kNoRoot);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(CPath("http://host/x").GetRootType(&length), CPath::kSchemeRoot);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(CPath("/x").GetRoot(), CString("/"));
  EXPECT_EQ(CPath("x").GetRoot(), CString(""));

  CPath split("/a/b");
  int kind = -1;
  // Each call takes the front piece off the path itself. `/a/b` yields `/`, then `a`, then `b`,
  // and is empty afterwards. The kind pointer may be left out, as the later calls do.
  EXPECT_EQ(split.SplitRoot(&kind), CString("/"));
  EXPECT_EQ(kind, CPath::kAbsoluteRoot);
  EXPECT_EQ(split.GetText(), CString("a/b"));
  EXPECT_EQ(split.SplitRoot(), CString("a"));
  EXPECT_EQ(split.GetText(), CString("b"));
  EXPECT_EQ(split.SplitRoot(), CString("b"));
  EXPECT_TRUE(split.IsEmpty());

  CPath inside("/base/dir/f");
  // Prefixes are compared with case, so `/Base` is no parent of `/base/dir/f`. The failed call
  // must leave the path as it was, since the next line uses it again.
  EXPECT_FALSE(inside.MakeRelative("/Base"));
  EXPECT_TRUE(inside.MakeRelative("/base"));
  EXPECT_EQ(inside.GetText(), CString("dir/f"));
  CPath exact("/base");
  // A path equal to the base is refused; it would have nothing left.
  EXPECT_FALSE(exact.MakeRelative("/base"));
  // `inside` is relative at this point, so it can be joined to `/root`. The second attempt fails
  // because the result already has a root.
  EXPECT_TRUE(inside.MakeAbsolute("/root"));
  EXPECT_EQ(inside.GetText(), CString("/root/dir/f"));
  EXPECT_FALSE(inside.MakeAbsolute("/other"));

  EXPECT_EQ(CPath("/a/b/c").CommonPrefix("/a/b/d").GetText(), CString("/a/b"));
  // `/a/b` counts as a folder: one step up reaches the shared `/a`, then `c/d.txt` goes down,
  // giving `../c/d.txt`. A rooted and a relative path share no start, so the next line expects an
  // empty result.
  EXPECT_EQ(CPath("/a/b").RelativePathTo("/a/c/d.txt", true).GetText(), CString("../c/d.txt"));
  EXPECT_TRUE(CPath("/a").RelativePathTo("b", true).IsEmpty());
}

TEST_F(CPathTest, ValidFileNames) {
  // Each forbidden character is replaced by one `_`, so the length stays the same. In `a:b?.` the
  // colon, the question mark and the final dot all change, giving `a_b__`. The control character 1
  // and both kinds of slash are replaced too, but `..` is kept although it ends in a dot.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a:b?.", "a_b__"}, {"", ""},
      {"..", ".."},       {" . ", " . "},
      {"x\x01y", "x_y"},  {"a/b\\c", "a_b_c"},
      {"<|>", "___"},     {"plain name", "plain name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CPath::MakeValidFileName(c.in, '_'), CString(c.out)) << c.in;
  }
  // " . " cleans to a single dot, so it is kept as given.
  for (const char* good : {"photo.jpg", ".", "..", "a b"}) {
    EXPECT_TRUE(CPath(good).IsValidFileName()) << good;
  }
  // Assigned with flags 0 so that the text is judged exactly as written. `end.` fails for its
  // final dot alone, and the empty name fails too.
  for (const char* bad : {"", "a:b", "end.", "a?"}) {
    CPath path;
    path.Assign(bad, 0);
    EXPECT_FALSE(path.IsValidFileName()) << bad;
  }
  EXPECT_TRUE(CPath(".").IsDot());
  EXPECT_TRUE(CPath("..").IsDotDot());
  // Three dots make an ordinary name, so the test must compare the whole text and not just look
  // for leading dots.
  EXPECT_FALSE(CPath("...").IsDotOrDotDot());
}

TEST_F(CPathTest, EnvUnsubstPrefersTheDataFolder) {
  const std::string data = world.DataHome().string();
  CPath below(data + "/Quorvale/x.db");
  // The prefix is swapped for a variable, so the stored text can follow the folder if it moves.
  // Building a new CPath from it expands the variable again, which the round trip two lines below
  // checks.
  ASSERT_TRUE(below.EnvUnsubstAll());
  EXPECT_EQ(below.GetText(), CString("%XDG_DATA_HOME%/Quorvale/x.db"));
  EXPECT_EQ(CPath(below.GetText()).GetText(), CString(data + "/Quorvale/x.db"));

  CPath home(world.Home().string() + "/notes.txt");
  ASSERT_TRUE(home.EnvUnsubstAll());
  EXPECT_EQ(home.GetText(), CString("%HOME%/notes.txt"));

  // Outside the known folders the call reports false and the text must stay untouched.
  CPath elsewhere("/usr/share/x");
  EXPECT_FALSE(elsewhere.EnvUnsubstAll());
  EXPECT_EQ(elsewhere.GetText(), CString("/usr/share/x"));
  CPath other(world.Home().string() + "/y");
  // A variable that is not set has no value to match against the path, so nothing can be replaced.
  EXPECT_FALSE(other.EnvUnsubst("QV_NOT_SET_ANYWHERE"));
}

TEST_F(CPathTest, RegistryRoundTrip) {
  const char* key = "SOFTWARE\\Quorvale Player";
  CPath path(world.DataHome().string() + "/Quorvale/Cache");
  // The last argument chooses the stored form: true folds the folder into a variable, false stores
  // the text as it is. Both must read back as the same path.
  ASSERT_EQ(path.WriteToRegistry(HKEY_CURRENT_USER, key, "Folder", true), ERROR_SUCCESS);
  ASSERT_EQ(path.WriteToRegistry(HKEY_CURRENT_USER, key, "Plain", false), ERROR_SUCCESS);

  HKEY raw = nullptr;
  // Reads through the plain registry call, because FromRegistry would expand the variable and hide
  // what was really stored.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  char stored[256];
  DWORD size = sizeof stored, type = 0;
  ASSERT_EQ(RegQueryValueEx(raw, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_STREQ(stored, "%XDG_DATA_HOME%/Quorvale/Cache");
  // The stored size counts the terminating zero: 30 characters give 31 bytes.
  EXPECT_EQ(size, strlen(stored) + 1);

  EXPECT_EQ(CPath::FromRegistry(HKEY_CURRENT_USER, key, "Folder").GetText(), path.GetText());
  EXPECT_EQ(CPath::FromRegistry(HKEY_CURRENT_USER, key, "Plain").GetText(), path.GetText());

  // REG_SZ is cleaned but its variables stay; a long value is read whole.
  const std::string quoted = "  \"%HOME%/a/../" + std::string(300, 'n') + "\" ";
  // Written raw, past WriteToRegistry, so the quotes and spaces are really in the registry.
  // Reading trims them and drops `a/..`, while `%HOME%` stays because the type is REG_SZ.
  RegSetValueEx(raw, "Quoted", 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                static_cast<DWORD>(quoted.size() + 1));
  EXPECT_EQ(CPath::FromRegistry(HKEY_CURRENT_USER, key, "Quoted").GetText(),
            CString("%HOME%/" + std::string(300, 'n')));

  DWORD number = 5;
  RegSetValueEx(raw, "Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
  RegCloseKey(raw);
  // Cleared first, so the code checked below must come from this read.
  SetLastError(0);
  // An empty path is the only sign of failure in the result; the last error tells the reasons
  // apart. A value of the wrong type gives ERROR_INVALID_DATA, an absent one ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(CPath::FromRegistry(HKEY_CURRENT_USER, key, "Number").IsEmpty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_TRUE(CPath::FromRegistry(HKEY_CURRENT_USER, key, "Missing").IsEmpty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CPathTest, DrivesOnlyInDriveFormText) {
  // Drives count from A = 0, so C is 2 and Z is 25, and a lower case letter is reported in upper
  // case. A single letter must stand before the colon, which rules out `1:`, `:x` and `http:`. The
  // `\\?\` prefix is skipped to find D, but a server share has no drive.
  struct Case {
    const char* text;
    int number;
    char letter;
  } cases[] = {
      {"/home/user/a.txt", -1, 0},
      {"relative/a.txt", -1, 0},
      {"", -1, 0},
      {"C:\\data\\a.txt", 2, 'C'},
      {"c:/data", 2, 'C'},
      {"Z:", 25, 'Z'},
      {"a:b", 0, 'A'},
      {"\\\\?\\D:\\x", 3, 'D'},
      {"\\\\server\\share", -1, 0},
      {"1:/x", -1, 0},
      {"http://host/x", -1, 0},
      {":x", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CPath(c.text).GetDriveNumber(), c.number) << c.text;
    EXPECT_EQ(CPath(c.text).GetDriveLetter(), c.letter) << c.text;
  }
  // Only 0 to 25 name a drive; the values just outside, -1 and 26, give an empty path.
  struct Root {
    int number;
    const char* text;
  } roots[] = {{0, "A:\\"}, {2, "C:\\"}, {25, "Z:\\"}, {-1, ""}, {26, ""}};
  for (const Root& r : roots) {
    const CPath root = CPath::BuildRoot(r.number);
    EXPECT_EQ(root.GetText(), CString(r.text)) << r.number;
    // Empty roots are left out, since 26 could not come back from a path without a drive.
    if (*r.text) {
      EXPECT_EQ(root.GetDriveNumber(), r.number);
    }
  }
}

TEST_F(CPathTest, SystemFolderMarkIsKeptOnTheFolder) {
  const auto dir = world.Root() / "marked";
  qvtest::WriteFile(dir / "file.txt", "x");
  CPath folder(dir.string());
  CPath file((dir / "file.txt").string());
  EXPECT_FALSE(folder.IsSystemFolder()) << "no mark yet";
  // Only where the file system keeps user attributes can the mark be set.
  const bool canMark = setxattr(dir.c_str(), "user.qv-probe", "1", 1, 0) == 0;
  // The probe attribute is removed, so that nothing but the mark itself is on the folder in the
  // checks that follow.
  if (canMark) removexattr(dir.c_str(), "user.qv-probe");
  // Setting the mark must succeed exactly where the probe did, and report failure elsewhere
  // instead of claiming a mark that was not kept.
  EXPECT_EQ(folder.MakeSystemFolder(true), canMark);
  EXPECT_EQ(folder.IsSystemFolder(), canMark);
  EXPECT_EQ(folder.GetAttributes(),
            CPath::FILE_ATTRIBUTE_DIRECTORY | (canMark ? CPath::FILE_ATTRIBUTE_SYSTEM : 0));
  // The argument 0 carries no system bit, yet the answer follows the folder. Only an empty path,
  // as at the end of this test, is judged by the attributes passed in.
  EXPECT_EQ(folder.IsSystemFolder(0), canMark) << "with a path, the folder decides";
  EXPECT_TRUE(folder.MakeSystemFolder(false));
  EXPECT_FALSE(folder.IsSystemFolder());
  EXPECT_TRUE(folder.MakeSystemFolder(false)) << "removing an absent mark";
  EXPECT_EQ(folder.GetAttributes(), CPath::FILE_ATTRIBUTE_DIRECTORY);

  // The mark belongs to folders alone, so a file and a missing path are both refused and neither
  // reports one.
  struct Case {
    const char* what;
    CPath path;
  } notFolders[] = {{"a file", file}, {"nothing", CPath((dir / "none").string())}};
  for (const Case& c : notFolders) {
    EXPECT_FALSE(c.path.MakeSystemFolder(true)) << c.what;
    EXPECT_FALSE(c.path.IsSystemFolder()) << c.what;
  }
  EXPECT_TRUE(CPath().IsSystemFolder(CPath::FILE_ATTRIBUTE_SYSTEM));
  EXPECT_FALSE(CPath().IsSystemFolder(CPath::FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(CPathTest, DiskQueries) {
  const auto dir = world.Root() / "files";
  qvtest::WriteFile(dir / "a.txt", "x");
  qvtest::WriteFile(dir / ".hidden", "x");
  CPath file((dir / "a.txt").string());
  CPath folder(dir.string());
  EXPECT_TRUE(file.FileExists());
  EXPECT_FALSE(file.IsDirectory());
  EXPECT_TRUE(folder.IsDirectory());
  EXPECT_FALSE(CPath((dir / "none").string()).FileExists());
  EXPECT_EQ(folder.GetAttributes(), CPath::FILE_ATTRIBUTE_DIRECTORY);
  // The leading dot alone makes the file hidden, and no other bit may be set with it.
  EXPECT_EQ(CPath((dir / ".hidden").string()).GetAttributes(), CPath::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(CPath((dir / "none").string()).GetAttributes(), CPath::INVALID_FILE_ATTRIBUTES);
  // The pattern matches without regard to case: `*.TXT` accepts `a.txt`.
  EXPECT_TRUE(file.MatchSpec("*.TXT"));

  // 2001-09-09 01:46:40 UTC, 0.5 s, as ticks since 1601.
  const timespec written[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.GetText().GetString(), written, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(file.GetAttributesEx(&data));
  EXPECT_EQ(data.dwFileAttributes, file.GetAttributes());
  // 11644473600 is the number of seconds from 1601 to 1970, and a tick is 100 ns, so a second
  // holds 10000000 and the half second adds 5000000. The sum, 126444736005000000, needs more than
  // 32 bits and is compared in two halves.
  const uint64_t ticks = (1000000000ULL + 11644473600ULL) * 10000000ULL + 5000000ULL;
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, DWORD(ticks >> 32));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, DWORD(ticks & 0xFFFFFFFF));
  EXPECT_EQ(data.ftLastAccessTime.dwLowDateTime, DWORD(ticks & 0xFFFFFFFF));
  // utimensat sets only access and write times, so the creation time is just required to be
  // present.
  EXPECT_NE(data.ftCreationTime.dwHighDateTime, 0u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.nFileSizeLow, fs::file_size(dir / "a.txt"));
  ASSERT_TRUE(folder.GetAttributesEx(&data));
  EXPECT_EQ(data.dwFileAttributes, CPath::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  // Fills the structure with junk, so that the zeros checked after the failed call must have been
  // written by it.
  std::memset(static_cast<void*>(&data), 0x5A, sizeof data);
  EXPECT_FALSE(CPath((dir / "none").string()).GetAttributesEx(&data));
  EXPECT_EQ(data.dwFileAttributes, 0u) << "zeroed first";
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, 0u);

  CPath found("a.txt");
  // The first folder does not hold the file, so the search has to go on to the second and put the
  // full path into `found`.
  ASSERT_TRUE(
      found.FindOnPath({CString((world.Root() / "empty").string()), CString(dir.string())}));
  EXPECT_EQ(found.GetText(), file.GetText());

  // Back to the old folder afterwards: this one goes with the test's world,
  // and a later test of the program would find itself nowhere.
  const fs::path previous = fs::current_path();
  // Restores the folder when the test ends, even when a failed ASSERT returns early. The error
  // code overload keeps the destructor from throwing.
  struct Back {
    fs::path to;
    ~Back() {
      std::error_code ignored;
      fs::current_path(to, ignored);
    }
  } back{previous};
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(CPath::GetCurrentDirectory().GetText(), folder.GetText());
  // The relative path is joined to the current folder and `sub/..` cancels out, though no folder
  // `sub` exists.
  EXPECT_EQ(CPath("sub/../a.txt").MakeFullPath().GetText(), file.GetText());
  EXPECT_EQ(CPath("a.txt").SearchAndQualify().GetText(), file.GetText());
  // `sh` is not in the current folder, so it has to be found elsewhere; the test needs a shell
  // installed on the machine.
  CPath shell = CPath("sh").SearchAndQualify();
  EXPECT_FALSE(shell.IsRelative());
  EXPECT_EQ(shell.GetName(), CString("sh"));
  // Depends on the name of the test program: renaming the executable means changing this text.
  EXPECT_EQ(CPath::GetModuleFileName().GetName(), CString("foundation_tests"));
  // The file name is kept whole and the front is cut: 4 characters, 3 dots and 12 for
  // `/holiday.jpg` make 19, within the 20 allowed.
  EXPECT_EQ(CPath("/home/user/pictures/summer/holiday.jpg").GetCompactStrEx(20),
            CString("/hom.../holiday.jpg"));
}

}  // namespace
