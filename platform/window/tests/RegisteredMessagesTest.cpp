/*
 * Checks how RegisterWindowMessage numbers names: one number per name whatever its case, shared
 * between processes, and none for a bad name. The last test shows the numbers resting on a
 * window-messages file in the runtime directory, where a name's line gives its offset from 0xC000.
 */
#include <string>

#include "platform/Win32Errors.h"
#include "platform/folders/KnownFolders.h"
#include "platform/tests/ChildProcess.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"

namespace {

class RegisteredMessagesTest : public qvtest::PrivateWorldTest {};

TEST_F(RegisteredMessagesTest, OneNumberPerNameWithoutCaseInTheRegisteredRange) {
  UINT shutdown = RegisterWindowMessage("Quorvale_Process_Shutdown");
  EXPECT_GE(shutdown, 0xC000u);
  EXPECT_LE(shutdown, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessage("QUORVALE_process_shutdown"), shutdown);
  UINT other = RegisterWindowMessage("Another\\Name\nwith odd characters");
  EXPECT_NE(other, shutdown);
  EXPECT_GE(other, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("Another\\Name\nwith odd characters"), other);
}

TEST_F(RegisteredMessagesTest, EveryProcessOfTheUserAgrees) {
  // Registered ahead of the rest, so a process that numbered only its own names from the start
  // would hand this number out again below.
  UINT first = RegisterWindowMessage("First");
  UINT mine = RegisterWindowMessage("Quorvale_Process_Shutdown");
  qvtest::ChildProcess child("register-message", "quorvale_process_shutdown");
  EXPECT_EQ(child.ReadLine(), std::to_string(mine));
  qvtest::ChildProcess newcomer("register-message", "Registered elsewhere first");
  UINT theirs = std::stoul(newcomer.ReadLine());
  EXPECT_NE(theirs, first);
  EXPECT_NE(theirs, mine);
  // Here the child was first to register the name, so this process must pick up a number it did
  // not assign.
  EXPECT_EQ(RegisterWindowMessage("registered ELSEWHERE first"), theirs);
}

TEST_F(RegisteredMessagesTest, BadNamesGetNoNumber) {
  for (const std::string& name : {std::string(), std::string(256, 'n')}) {
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessage(name.c_str()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  // 255 characters is the longest name accepted; the 256 above is one too many.
  EXPECT_NE(RegisterWindowMessage(std::string(255, 'n').c_str()), 0u);
}

TEST_F(RegisteredMessagesTest, ALineCutShortByACrashKeepsItsNumberTaken) {
  // A writer that died mid-line left "Half" without its newline.
  qvtest::WriteFile(platform::RuntimeDir() / "window-messages", "Zero\nHalf");
  // Zero holds 0xC000 and the unfinished Half still counts as 0xC001, so Next gets 0xC002. The
  // missing newline is added before Next is appended, or the two names would merge.
  UINT next = RegisterWindowMessage("Next");
  EXPECT_EQ(next, 0xC002u);
  EXPECT_EQ(RegisterWindowMessage("zero"), 0xC000u);
  EXPECT_EQ(qvtest::ReadFile(platform::RuntimeDir() / "window-messages"), "Zero\nHalf\nNext\n");
}

}  // namespace
