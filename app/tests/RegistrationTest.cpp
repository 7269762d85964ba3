// "RegServer" and "UnregServer" in a private world: the keys and the files
// as text for a program whose folder has a blank and a dollar sign, what
// removal leaves, a second registration after a move, and a failure that
// names its path and leaves every other file whole.
#include "app/Registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "foundation/RegKey.h"
#include "platform/desktop/DesktopFiles.h"
#include "platform/files/SafeFileWriter.h"
#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using platform::desktop::ApplicationFile;
using platform::desktop::BusServiceFile;
using platform::desktop::IconFile;
using platform::desktop::MimeAppsFile;
using platform::desktop::MimePackageFile;

// Both constants are paths relative to HKEY_CLASSES_ROOT, ready to be handed to Value and
// KeyExists, which open them under that root.
constexpr const char* kCoPlayer = "CLSID\\{EB365BA6-94CB-4171-B72C-F81B90D1C055}";
constexpr const char* kTypeLib = "TypeLib\\{49553029-4291-458F-B540-3804111CCDFB}";
// The closing semicolon and the newline belong to the constant: the tests compare or search for
// the entry as one complete line, so a value with a second program behind it would not match.
constexpr const char* kMimeAppsLine = "application/x-quorvale=org.quorvale.Shellmate.desktop;\n";

// A string value of a key under HKEY_CLASSES_ROOT; nullopt when the key or
// the value is missing.
std::optional<std::string> Value(const std::string& key, const char* name = nullptr) {
  RegKey handle;
  if (!handle.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ)) return std::nullopt;
  // The size goes in as the buffer's capacity and is then read as the number of bytes the value
  // took.
  char buffer[1024];
  DWORD size = sizeof buffer, type = REG_NONE;
  if (!handle.QueryValue(name, buffer, &size, &type)) return std::nullopt;
  // Numbers come back as decimal text, so one return type serves both kinds of value: a stored
  // 0x10000 is compared as "65536".
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(buffer));
  // One terminating NUL is dropped if the stored size counts it: the two bytes '8' and NUL become
  // "8". Testing size first keeps an empty value from reading the byte before the buffer.
  return std::string(buffer, size && buffer[size - 1] == '\0' ? size - 1 : size);
}

// Every failed open counts as a missing key, whatever the cause, since just the result of Open is
// looked at.
bool KeyExists(const std::string& key) {
  RegKey handle;
  return handle.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_READ);
}

// Tells whether a file of that name exists in a folder of PATH; whether it may be run is not
// asked. An unset PATH is treated as an empty one, which still gives one round with an empty
// entry, meaning the current folder.
bool OnPath(const char* tool) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  size_t start = 0;
  // The comparison includes equality so that an empty last entry is tried too. For "/a:" (size 3)
  // the rounds start at 0 and 3, then start becomes 4 and the loop ends.
  while (start <= path.size()) {
    // Without another colon find gives npos, which min cuts down to the end of the text; that also
    // makes the next start lie past the end and stops the loop.
    const size_t end = std::min(path.find(':', start), path.size());
    if (fs::exists(fs::path(path.substr(start, end - start)) / tool)) return true;
    start = end + 1;
  }
  return false;
}

class RegistrationTest : public qvtest::PrivateWorldTest {
 protected:
  // Builds a path and creates nothing. The default name holds a blank and a dollar sign so that
  // each written command line has something to quote or escape.
  fs::path Folder(const char* name = "opt/my $dir") { return world.Root() / name; }
  std::string Program(const char* folder = "opt/my $dir") {
    return (Folder(folder) / "quorvale").string();
  }
  std::string Root() { return world.Root().string(); }
};

TEST_F(RegistrationTest, RegServerWritesTheKeysAndTheFilesAsTheDesktopReadsThem) {
  // Starting from a text that is not empty proves that a successful registration clears the
  // string, instead of merely leaving it alone.
  std::string failed = "untouched";
  ASSERT_EQ(app::RegisterServerAt(Program(), &failed), S_OK);
  EXPECT_EQ(failed, "");
  const std::string folder = Folder().string();

  // The class scripts, for each class of the table.
  struct Class {
    const char* clsid;
    const char* progId;
    const char* description;
  };
  for (const Class& c :
       {Class{"{DCC6FEC4-5DDC-4E92-AF89-029C822124AA}", "QvPlayer.QVFrameManager",
              "QVFrameManager Class"},
        Class{"{C7C5E219-9FFC-4E57-8D3C-F9FCBEF0FF86}", "QvPlayer.QVLoopManager",
              "QVLoopManager Class"},
        Class{"{EB365BA6-94CB-4171-B72C-F81B90D1C055}", "QvPlayer.Player", "CoPlayer Class"}}) {
    // The versioned name carries the ".1"; the plain name leads to it through CurVer, and the
    // class key leads back to both.
    const std::string versioned = std::string(c.progId) + ".1";
    const std::string key = std::string("CLSID\\") + c.clsid;
    EXPECT_EQ(Value(versioned), c.description);
    EXPECT_EQ(Value(versioned + "\\CLSID"), c.clsid);
    EXPECT_EQ(Value(c.progId), c.description);
    EXPECT_EQ(Value(std::string(c.progId) + "\\CLSID"), c.clsid);
    EXPECT_EQ(Value(std::string(c.progId) + "\\CurVer"), versioned);
    EXPECT_EQ(Value(key), c.description);
    EXPECT_EQ(Value(key + "\\ProgID"), versioned);
    EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), c.progId);
    EXPECT_TRUE(KeyExists(key + "\\Programmable"));
    // The quotes are part of the stored value: without them the blank in the folder's name would
    // split the command line.
    EXPECT_EQ(Value(key + "\\LocalServer32"), "\"" + Program() + "\"");
    // This is compared as text, so the lower-case "458f" counts here, although kTypeLib spells the
    // same identifier with a capital F.
    EXPECT_EQ(Value(key + "\\TypeLib"), "{49553029-4291-458f-B540-3804111CCDFB}");
  }
  EXPECT_EQ(Value(std::string(kTypeLib) + "\\1.0"), "QvPlayer 1.0 Type Library");

  // The ticket file type.
  EXPECT_EQ(Value(".qv"), "Quorvale.ticket");
  EXPECT_EQ(Value(".qv", "Content Type"), "application/x-quorvale");
  EXPECT_EQ(Value("Quorvale.ticket", "BrowserFlags"), "8");
  EXPECT_EQ(Value("Quorvale.ticket", "EditFlags"), std::to_string(0x10000));
  // Tickets are opened by shellmate, which is expected in the same folder as the registered
  // program, and not by that program itself.
  EXPECT_EQ(Value("Quorvale.ticket\\shell\\open\\command"), "\"" + folder + "/shellmate\" \"%1\"");

  // The files. The bus unquotes once; a desktop entry's Exec is unquoted
  // after the file's own backslash escapes, and its % doubled.
  EXPECT_EQ(qvtest::ReadFile(BusServiceFile("org.quorvale.QvPlayer")),
            "[D-BUS Service]\n"
            "Name=org.quorvale.QvPlayer\n"
            "Exec=\"" +
                Root() + "/opt/my \\\\$dir/quorvale\" \"-Embedding\"\n");
  // Four backslashes in this source are two in the file. The entry's own escapes turn those into
  // one, and unquoting Exec then turns \$ into a plain dollar sign.
  EXPECT_EQ(qvtest::ReadFile(ApplicationFile("org.quorvale.Quorvale")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvale\n"
            "Comment=Plays the photo loops shared with you\n"
            "Exec=\"" +
                Root() +
                "/opt/my \\\\$dir/quorvale\"\n"
                "Icon=org.quorvale.Quorvale\n"
                "StartupWMClass=Quorvale\n"
                "Terminal=false\n");
  // TryExec holds a bare path, so the folder appears there unquoted and unescaped, while Exec
  // needs both. The MimeType line offers this entry for tickets, and NoDisplay keeps it out of the
  // menus.
  EXPECT_EQ(qvtest::ReadFile(ApplicationFile("org.quorvale.Shellmate")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvale Ticket\n"
            "Comment=Opens a loop ticket in Quorvale\n"
            "TryExec=" +
                folder +
                "/shellmate\n"
                "Exec=\"" +
                Root() +
                "/opt/my \\\\$dir/shellmate\" %f\n"
                "Icon=org.quorvale.Quorvale\n"
                "MimeType=application/x-quorvale;\n"
                "NoDisplay=true\n"
                "Terminal=false\n");
  // The glob gives *.qv files the type that the Shellmate entry and the default in the mimeapps
  // file refer to; the three must keep the same type name.
  EXPECT_EQ(qvtest::ReadFile(MimePackageFile("org.quorvale.Quorvale")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-quorvale\">\n"
            "    <comment>Quorvale loop ticket</comment>\n"
            "    <glob pattern=\"*.qv\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // Each icon is decoded as a PNG and its width compared, so a file of the wrong size under the
  // right name would fail.
  for (const int size : {16, 32, 48}) {
    platform::Image icon;
    EXPECT_TRUE(icon.Load(IconFile("org.quorvale.Quorvale", size).string(), platform::kImagePng))
        << size;
    EXPECT_EQ(icon.GetWidth(), static_cast<uint32_t>(size));
  }
  // No such file was there before, so registration had to make the section heading as well as the
  // line.
  EXPECT_EQ(qvtest::ReadFile(MimeAppsFile()),
            std::string("[Default Applications]\n") + kMimeAppsLine);

  // The desktop's databases were brought up to date from the files.
  if (OnPath("update-mime-database")) {
    // The package file alone does not produce this one; update-mime-database does, so it is
    // expected just where that tool is installed.
    EXPECT_TRUE(fs::exists(world.DataHome() / "mime/application/x-quorvale.xml"));
  }
  if (OnPath("update-desktop-database")) {
    EXPECT_NE(qvtest::ReadFile(world.DataHome() / "applications/mimeinfo.cache")
                  .find("application/x-quorvale=org.quorvale.Shellmate.desktop;"),
              std::string::npos);
  }
}

TEST_F(RegistrationTest, TheUsersMimeAppsLinesStayAndTheirOwnTicketDefaultWins) {
  // The new line must land at the end of the existing section, before the blank line, with the
  // comment and the other section unchanged.
  const std::string mine =
      "# chosen by hand\n[Default Applications]\ntext/html=firefox.desktop;\n\n"
      "[Added Associations]\nimage/png=eog.desktop;\n";
  qvtest::WriteFile(MimeAppsFile(), mine);
  ASSERT_EQ(app::RegisterServerAt(Program()), S_OK);
  EXPECT_EQ(qvtest::ReadFile(MimeAppsFile()),
            "# chosen by hand\n[Default Applications]\ntext/html=firefox.desktop;\n" +
                std::string(kMimeAppsLine) + "\n[Added Associations]\nimage/png=eog.desktop;\n");

  // A default already set for the ticket type is kept, and the file must come back byte for byte
  // the same, with no second entry added.
  const std::string theirs = "[Default Applications]\napplication/x-quorvale=other.desktop;\n";
  qvtest::WriteFile(MimeAppsFile(), theirs);
  ASSERT_EQ(app::RegisterServerAt(Program()), S_OK);
  EXPECT_EQ(qvtest::ReadFile(MimeAppsFile()), theirs);
}

TEST_F(RegistrationTest, UnregServerTakesTheClassesAndTheServiceFileAndLeavesTheTicketType) {
  ASSERT_EQ(app::RegisterServerAt(Program()), S_OK);
  std::string failed = "untouched";
  ASSERT_EQ(app::UnregisterServer(&failed), S_OK);
  EXPECT_EQ(failed, "");

  for (const char* key :
       {"QvPlayer.Player", "QvPlayer.Player.1", "QvPlayer.QVLoopManager",
        "QvPlayer.QVLoopManager.1", "QvPlayer.QVFrameManager", "QvPlayer.QVFrameManager.1",
        kCoPlayer, "CLSID\\{C7C5E219-9FFC-4E57-8D3C-F9FCBEF0FF86}",
        "CLSID\\{DCC6FEC4-5DDC-4E92-AF89-029C822124AA}", kTypeLib}) {
    EXPECT_FALSE(KeyExists(key)) << key;
  }
  // Removal must stop at the program's own class keys: the shared CLSID parent holds other
  // programs' classes too.
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_FALSE(fs::exists(BusServiceFile("org.quorvale.QvPlayer")));

  // The ticket type, its open command and the files behind it outlast the removal of the classes.
  EXPECT_EQ(Value(".qv"), "Quorvale.ticket");
  EXPECT_EQ(Value("Quorvale.ticket\\shell\\open\\command"),
            "\"" + Folder().string() + "/shellmate\" \"%1\"");
  EXPECT_TRUE(fs::exists(MimePackageFile("org.quorvale.Quorvale")));
  EXPECT_TRUE(fs::exists(ApplicationFile("org.quorvale.Shellmate")));
  EXPECT_NE(qvtest::ReadFile(MimeAppsFile()).find(kMimeAppsLine), std::string::npos);

  // Nothing left to remove is no failure.
  EXPECT_EQ(app::UnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, ASecondRegistrationAfterAMoveNamesTheNewFolderAndMakesTheClassKeyAfresh) {
  ASSERT_EQ(app::RegisterServerAt(Program("old")), S_OK);
  {
    // A marker subkey that registration does not write. The block closes the handle before the
    // next registration replaces the key.
    RegKey stale(HKEY_CLASSES_ROOT, (std::string(kCoPlayer) + "\\Stale").c_str(), KEY_ALL_ACCESS,
                 true);
    ASSERT_TRUE(stale.IsOpen());
  }
  ASSERT_EQ(app::RegisterServerAt(Program("new place")), S_OK);
  // Overwriting the values in place would have left the marker; its absence shows the class key
  // was deleted with its subkeys and made anew.
  EXPECT_FALSE(KeyExists(std::string(kCoPlayer) + "\\Stale"));
  EXPECT_EQ(Value(std::string(kCoPlayer) + "\\LocalServer32"), "\"" + Program("new place") + "\"");
  EXPECT_EQ(Value("Quorvale.ticket\\shell\\open\\command"),
            "\"" + Folder("new place").string() + "/shellmate\" \"%1\"");
  EXPECT_NE(qvtest::ReadFile(BusServiceFile("org.quorvale.QvPlayer")).find("/new place/quorvale"),
            std::string::npos);
}

// Every file under `folder` that a cut-short write would leave.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // Errors go into the code instead of being thrown: a folder that cannot be opened gives an empty
  // list, and an error midway ends the walk with what was found so far.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (platform::files::IsTemporaryName(it->path().filename().string()))
      found.push_back(it->path().string());
  }
  return found;
}

TEST_F(RegistrationTest, AFileThatCannotBeWrittenIsNamedAndEveryOtherFileIsWrittenWhole) {
  // Where the desktop entries go is a plain file: neither entry can be made.
  qvtest::WriteFile(world.DataHome() / "applications", "not a folder");
  std::string failed;
  const HRESULT hr = app::RegisterServerAt(Program(), &failed);
  // This is the HRESULT form of Win32 error 3, path not found.
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80070003)) << platform::FormatHResult(hr);
  // Both desktop entries fail, yet the first one's path is reported, so a later failure must not
  // replace it.
  EXPECT_EQ(failed, ApplicationFile("org.quorvale.Quorvale").string());
  EXPECT_EQ(qvtest::ReadFile(BusServiceFile("org.quorvale.QvPlayer")),
            "[D-BUS Service]\n"
            "Name=org.quorvale.QvPlayer\n"
            "Exec=\"" +
                Root() + "/opt/my \\\\$dir/quorvale\" \"-Embedding\"\n");
  EXPECT_NE(qvtest::ReadFile(MimePackageFile("org.quorvale.Quorvale")).find("*.qv"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(IconFile("org.quorvale.Quorvale", 48)));
  // The default is written although the entry it names could not be: one failed file does not stop
  // the steps after it.
  EXPECT_EQ(qvtest::ReadFile(MimeAppsFile()),
            std::string("[Default Applications]\n") + kMimeAppsLine);
  EXPECT_EQ(Value(std::string(kCoPlayer) + "\\LocalServer32"), "\"" + Program() + "\"");
  // The failed writes must not leave half-made files behind either, anywhere in the test's world.
  EXPECT_EQ(Temporaries(world.Root()), std::vector<std::string>{});

  // A data folder that cannot exist at all: the first file is the one named.
  qvtest::WriteFile(world.Root() / "plain", "file");
  world.SetEnv("XDG_DATA_HOME", (world.Root() / "plain/share").string());
  // The string still holds the path from the first failure, so the check below also shows that
  // each call sets it afresh.
  EXPECT_TRUE(FAILED(app::RegisterServerAt(Program(), &failed)));
  // The bus service file is the first one tried; changing the order in which the files are written
  // changes the path expected here.
  EXPECT_EQ(failed,
            (world.Root() / "plain/share/dbus-1/services/org.quorvale.QvPlayer.service").string());
}

}  // namespace
