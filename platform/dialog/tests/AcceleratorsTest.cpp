// Accelerator tables: loading the embedded tables, matching keys with their
// modifiers on key-down messages only, and the errors of bad handles.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Win32Errors.h"
#include "platform/dialog/Accelerators.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace input = platform::testinput;

// Each test gets a focused window whose messages are logged. Tables are tried by sending key input
// and looking at the WM_COMMANDs that arrive, not just at return values.
class AcceleratorsTest : public qvtest::WindowTest {
 protected:
  // Presses the keys on a focused window and runs its queue through
  // TranslateAccelerator; returns the WM_COMMAND wParams the window got.
  std::vector<WPARAM> Press(HACCEL table, const std::vector<UINT>& modifiers, UINT key) {
    // Modifiers go down before the key and come up in reverse order after it. All of this is
    // queued before the loop below reads anything, so matching needs the key state that goes with
    // each message, not the state at the end.
    for (UINT modifier : modifiers)
      input::Key(modifier, true);
    input::Key(key, true);
    input::Key(key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
      input::Key(*it, false);
    // The log keeps growing over several calls in one test; remembering the count lets only this
    // call's commands be returned.
    size_t before = log.Count(WM_COMMAND);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A translated message has already been turned into its command and must not be dispatched
      // as a key as well.
      if (!TranslateAccelerator(window, table, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    std::vector<WPARAM> commands;
    auto all = log.Only(WM_COMMAND);
    for (size_t i = before; i < all.size(); ++i)
      commands.push_back(all[i].wParam);
    return commands;
  }

  void SetUp() override {
    WindowTest::SetUp();
    window = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    // Key input goes to the focus window; pumping afterwards clears the messages of creation and
    // focus before a test starts.
    SetFocus(window);
    qvtest::Pump();
  }

  qvtest::MessageLog log;
  HWND window = nullptr;
};

TEST_F(AcceleratorsTest, KeysWithExactlyTheirModifiersSendCommands) {
  const ACCEL entries[] = {
      {FVIRTKEY | FCONTROL, 'S', 100},
      {FVIRTKEY | FCONTROL | FSHIFT, 'S', 101},
      {FVIRTKEY, VK_DELETE, 102},
      {FVIRTKEY | FALT, 'H', 103},
  };
  HACCEL table = CreateAcceleratorTable(entries, 4);
  ASSERT_NE(table, nullptr);
  struct Case {
    std::vector<UINT> modifiers;
    UINT key;
    std::vector<WPARAM> commands;
  };
  // The high word 1 marks a command as coming from an accelerator, so id 100 arrives as 65536 +
  // 100 = 65636. Ctrl+Shift+S must give 101 although the Ctrl+S entry stands first, and an extra
  // modifier, as in Shift+Delete, must match nothing.
  const Case cases[] = {
      {{VK_CONTROL}, 'S', {MAKEWPARAM(100, 1)}},
      {{VK_CONTROL, VK_SHIFT}, 'S', {MAKEWPARAM(101, 1)}},
      {{}, 'S', {}},
      {{}, VK_DELETE, {MAKEWPARAM(102, 1)}},
      {{VK_SHIFT}, VK_DELETE, {}},
      {{VK_MENU}, 'H', {MAKEWPARAM(103, 1)}},
      {{VK_CONTROL, VK_MENU}, 'H', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Press(table, c.modifiers, c.key), c.commands);
  }
  // Only key-down messages translate.
  MSG up{window, WM_KEYUP, VK_DELETE, 0, 0, {}};
  // Delete without modifiers has an entry, so only the message type can be the reason for the 0
  // here.
  EXPECT_EQ(TranslateAccelerator(window, table, &up), 0);
  MSG ch{window, WM_CHAR, 'S', 0, 0, {}};
  EXPECT_EQ(TranslateAccelerator(window, table, &ch), 0);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
}

TEST_F(AcceleratorsTest, EmbeddedTablesLoadSharedAndCopyOut) {
  HACCEL table = LoadAccelerators(nullptr, MAKEINTRESOURCE(104));
  ASSERT_NE(table, nullptr);
  // The "#104" form must give the same shared handle; this second load is also why two destroy
  // calls are needed below.
  EXPECT_EQ(LoadAccelerators(nullptr, "#104"), table);
  const platform::AcceleratorTable* parsed = platform::LoadAcceleratorTable(104);
  ASSERT_NE(parsed, nullptr);
  // Without a buffer the call returns the number of entries, which sizes the copy that follows.
  int count = CopyAcceleratorTable(table, nullptr, 0);
  ASSERT_EQ(count, static_cast<int>(parsed->entries.size()));
  std::vector<ACCEL> copied(static_cast<size_t>(count));
  EXPECT_EQ(CopyAcceleratorTable(table, copied.data(), count), count);
  EXPECT_EQ(copied[0].cmd, parsed->entries[0].cmd);
  EXPECT_EQ(CopyAcceleratorTable(table, copied.data(), 1), 1);

  // The combination is built from the entry's own flags, so the test does not depend on which keys
  // the embedded table holds.
  const ACCEL& first = parsed->entries[0];
  std::vector<UINT> modifiers;
  if (first.fVirt & FCONTROL) modifiers.push_back(VK_CONTROL);
  if (first.fVirt & FSHIFT) modifiers.push_back(VK_SHIFT);
  if (first.fVirt & FALT) modifiers.push_back(VK_MENU);
  EXPECT_EQ(Press(table, modifiers, first.key), std::vector<WPARAM>{MAKEWPARAM(first.cmd, 1)});

  // Loaded twice, so destroyed twice: only the last call succeeds.
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
}

TEST_F(AcceleratorsTest, BadTablesAndArgumentsFail) {
  // Cleared so that an error left over from earlier cannot satisfy the first check.
  SetLastError(0);
  EXPECT_EQ(LoadAccelerators(nullptr, MAKEINTRESOURCE(65000)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // A plain name is neither an integer id nor "#<id>", and fails with the same error as an unknown
  // id.
  EXPECT_EQ(LoadAccelerators(nullptr, "Main"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  ACCEL one{FVIRTKEY, 'A', 1};
  EXPECT_EQ(CreateAcceleratorTable(&one, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateAcceleratorTable(nullptr, 1), nullptr);
  HACCEL table = CreateAcceleratorTable(&one, 1);
  // The handle's value is kept after the destroy, to show that a stale handle is reported rather
  // than matched.
  ASSERT_TRUE(DestroyAcceleratorTable(table));
  MSG down{window, WM_KEYDOWN, 'A', 0, 0, {}};
  EXPECT_EQ(TranslateAccelerator(window, table, &down), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
  EXPECT_EQ(TranslateAccelerator(window, table, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
