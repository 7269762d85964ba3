// A text resource that does not parse (as one a plug-in adds may not) is
// refused by its loader with the parser's own "file:line: message" in the
// log, not only the id.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/dialog/Accelerators.h"
#include "platform/dialog/Dialog.h"
#include "platform/menu/Menu.h"
#include "platform/resources/Resources.h"
#include "testsupport/WindowTestSupport.h"

namespace {

class ResourceLoadErrorsTest : public qvtest::WindowTest {};

INT_PTR NothingProc(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

TEST_F(ResourceLoadErrorsTest, TheParsersMessageReachesTheLog) {
  struct Case {
    const char* type;
    uint32_t id;
    std::string text;
    std::function<bool(uint32_t)> load;  // true when the loader gave a result
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"DIALOG", 61001, "dialog 61001 100 50\n  control 1 NOSUCHCLASS \"x\" 0 0 10 10\n",
       [](uint32_t id) {
         return CreateDialogParam(nullptr, MAKEINTRESOURCE(id), nullptr, NothingProc, 0) != nullptr;
       },
       "dialogs/61001.dlg:2: "},
      {"DIALOG", 61002, "dialog 61099 100 50\n",
       [](uint32_t id) {
         return CreateDialogParam(nullptr, MAKEINTRESOURCE(id), nullptr, NothingProc, 0) != nullptr;
       },
       "dialogs/61002.dlg:1: the id is 61099, not 61002"},
      {"MENU", 61003, "menu 61003\n  popup \"File\"\n    item 100 \"Open\" \"unterminated\n",
       [](uint32_t id) { return LoadMenu(nullptr, MAKEINTRESOURCE(id)) != nullptr; },
       "menus/61003.menu:3: "},
      {"ACCELERATOR", 61004, "accelerators 61004\n  100 Ctrl+C\n  101 Ctrl+NoSuchKey\n",
       [](uint32_t id) { return LoadAccelerators(nullptr, MAKEINTRESOURCE(id)) != nullptr; },
       "accelerators/61004.acc:3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    ASSERT_TRUE(platform::AddResource(c.type, c.id, {c.text.begin(), c.text.end()}));
    // Twice: the failure is kept, and so is what it says.
    for (int round = 0; round < 2; ++round) {
      testing::internal::CaptureStderr();
      const bool loaded = c.load(c.id);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(loaded);
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
}

}  // namespace
