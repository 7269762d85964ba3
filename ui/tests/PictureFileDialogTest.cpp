// The picture open and save dialog on the platform's own file dialog,
// driven headless: long multiple selections, extensions, remembered folders.
#include <gtest/gtest.h>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/controls/CommonControls.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/PictureFileDialog.h"

namespace {

namespace fs = std::filesystem;

// The dialog's title, as it was when the test's action ran.
std::string TitleOf(HWND frame) {
  char title[128] = {};
  GetWindowText(frame, title, sizeof title);
  return title;
}

// Opens the key anew on every call, so it sees what a dialog has just written. A missing value
// reads as the empty string.
std::string Remembered(const char* value) {
  RegKey key(HKEY_CURRENT_USER, (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str());
  return static_cast<const char*>(key.ReadString(value, ""));
}

// Tests call Type before DoModal, because DoModal blocks until the driver's queued action has
// ended the dialog. The action notes the title on the way, as the window is gone by the time a
// test can check it.
class PictureFileDialogTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // Set before a dialog is made, so that the platform's own dialog opens, whose controls the
    // driver reaches by their ids.
    world.SetEnv("QV_PORTAL", "off");
    folder = (world.Root() / "photos").string();
    fs::create_directories(folder);
  }
  // Starts the dialog in the photo folder, types `spec` and presses OK.
  void Type(const std::string& spec, int filterEntry = -1) {
    // spec and filterEntry are captured by value: the action runs later, inside DoModal, when this
    // function's parameters no longer exist.
    driver.OnNext(kFileDialogNameId, [this, spec, filterEntry](HWND frame) {
      title = TitleOf(frame);
      std::string go = folder;
      SetDlgItemText(frame, kFileDialogNameId, go.c_str());
      // Confirming a folder name enters the folder and leaves the dialog open. It is sent, not
      // posted, so the move is complete before the type and the file name are set.
      SendMessage(frame, WM_COMMAND, IDOK, 0);
      if (filterEntry >= 0) {
        SendDlgItemMessage(frame, kFileDialogTypeId, CB_SETCURSEL, filterEntry, 0);
        // CB_SETCURSEL does not notify the parent of the combo box, so the change a user's choice
        // would announce is sent by hand.
        SendMessage(frame, WM_COMMAND, MAKEWPARAM(kFileDialogTypeId, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(frame, kFileDialogTypeId)));
      }
      SetDlgItemText(frame, kFileDialogNameId, spec.c_str());
      // Posted so that the dialog ends only after this action has returned.
      PostMessage(frame, WM_COMMAND, IDOK, 0);
      PostMessage(frame, WM_COMMAND, IDCANCEL, 0);  // reached only when OK was refused
    });
  }
  std::string folder;
  std::string title;
  qvtest::DialogDriver driver;
};

TEST_F(PictureFileDialogTest, ASelectionPastTheNameBufferReturnsEveryFile) {
  std::vector<std::string> names;
  std::string spec;
  // The quoted names come to 15 x 33 characters, 14 spaces and 5 more for the two-digit numbers:
  // 514, well past the 260 asserted below.
  for (int i = 0; i < 15; ++i) {
    names.push_back("summer picnic by the lake " + std::to_string(i) + ".jpg");
    qvtest::WriteFile(folder + "/" + names.back(), "x");
    spec += (spec.empty() ? "\"" : " \"") + names.back() + "\"";
  }
  ASSERT_GT(spec.size(), 260u);
  {
    ui::CPictureFileDialog dialog(true, nullptr);
    Type(spec);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(title, "Add Photos");
    EXPECT_TRUE(dialog.HasLargeBuffers());
    std::vector<std::string> paths;
    dialog.GetSelectedFiles(&paths);
    ASSERT_EQ(paths.size(), names.size());
    // Compared by index, so the files must also come back in the order they were typed.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(paths[i], folder + "/" + names[i]);
  }
  EXPECT_EQ(Remembered("LastOpenedDir"), folder);
  // This dialog is never run; the remembered folder must already be in its record after
  // construction.
  ui::CPictureFileDialog next(true, nullptr);
  ASSERT_NE(next.Record().lpstrInitialDir, nullptr);
  EXPECT_EQ(std::string(next.Record().lpstrInitialDir), folder);
}

TEST_F(PictureFileDialogTest, ShortSelectionsUseTheNameBuffer) {
  for (const char* name : {"a.jpg", "b.png"}) qvtest::WriteFile(folder + "/" + name, "x");
  struct Case {
    const char* spec;
    std::vector<std::string> expected;
  } cases[] = {
      {"a.jpg", {"a.jpg"}},
      {"\"a.jpg\" \"b.png\"", {"a.jpg", "b.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    ui::CPictureFileDialog dialog(true, nullptr);
    Type(c.spec);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The counterpart of the long selection: one or two short names must not bring in the large
    // buffers.
    EXPECT_FALSE(dialog.HasLargeBuffers());
    std::vector<std::string> paths;
    dialog.GetSelectedFiles(&paths);
    std::vector<std::string> expected;
    for (const auto& name : c.expected) expected.push_back(folder + "/" + name);
    EXPECT_EQ(paths, expected);
  }
}

TEST_F(PictureFileDialogTest, SavingAddsTheChosenTypesExtension) {
  // entry counts from 0 in the list the dialog really shows, so it depends on onlyType: GIF is
  // entry 3 in the full list but 1 in the list that starts at JPEG.
  struct Case {
    const char* what;
    const char* onlyType;  // SetFilterForExtension, or null
    int entry;             // the type chosen in the dialog, or -1
    const char* typed;
    const char* expected;
  } cases[] = {
      {"GIF entry chosen", nullptr, 3, "photo", "photo.gif"},
      {"all pictures", nullptr, -1, "photo", "photo.jpg"},
      {"a typed picture extension is kept", nullptr, 3, "photo.png", "photo.png"},
      {"an unknown extension gets one", nullptr, 1, "photo.raw", "photo.raw.bmp"},
      {"list starting at PNG", "PNG", -1, "photo", "photo.png"},
      {"list starting at JPEG, GIF chosen", "jpeg", 1, "photo", "photo.gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      ui::CPictureFileDialog dialog(false, nullptr);
      // Comes before DoModal, since it changes which types the dialog will list.
      if (c.onlyType) dialog.SetFilterForExtension(c.onlyType);
      Type(c.typed, c.entry);
      ASSERT_EQ(dialog.DoModal(), IDOK);
      EXPECT_EQ(title, "Save Photo As");
      std::string path;
      // A known picture extension wins over the chosen type, so photo.png stays as it is under
      // GIF. An unknown one is kept as part of the name and the type's own is added: photo.raw
      // becomes photo.raw.bmp.
      dialog.GetPathWithExtension(&path);
      EXPECT_EQ(path, folder + "/" + c.expected);
    }
    // Saving has its own value, apart from the LastOpenedDir that adding photos writes.
    EXPECT_EQ(Remembered("LastSavedDir"), folder);
  }
}

TEST_F(PictureFileDialogTest, CancelKeepsTheRememberedFolder) {
  {
    ui::CPictureFileDialog dialog(false, nullptr);
    Type("kept");
    // A completed save first, so that there is a remembered folder for the cancelled dialog to
    // leave alone.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::string path;
    dialog.GetPathWithExtension(&path);
  }
  ASSERT_EQ(Remembered("LastSavedDir"), folder);
  fs::create_directories(world.Root() / "elsewhere");
  {
    ui::CPictureFileDialog dialog(false, nullptr);
    driver.OnNext(kFileDialogNameId, [](HWND frame) { PostMessage(frame, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(Remembered("LastSavedDir"), folder);
}

}  // namespace
