// Sharing a loop by e-mail with a real Main.db and the service stand-in:
// the ticket in the links is the service's, the mail goes to the desktop's
// mail handler as a mailto address (a recording launcher here), and the web
// mail form lands on the clipboard.
#include "data/share/LoopSharing.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/inet/ConnectedState.h"
#include "platform/window/HeadlessBackend.h"
#include "replication/tests/TablesServiceSupport.h"
#include "testsupport/TextPattern.h"

namespace {

// A share call takes a loop item, gets a ticket for it, composes the invitation and hands it to
// the URI launcher or the clipboard. The fixture replaces both ends with recorders: opened
// collects URIs, boxes collects message boxes, and a headless clipboard starts with a known text.
// Each test can thus check where the invitation went and also that the other outlets stayed
// untouched. The host and the launcher are global settings that capture the fixture, so the
// previous ones are kept and put back in TearDown.
constexpr DWORD kLocalLoop = 12;

class LoopSharingTest : public rtest::TablesServiceTest {
 protected:
  void SetUp() override {
    rtest::TablesServiceTest::SetUp();
    RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    machine.WriteString("InvitationHost", "inv.test");
    // The loop is created on the service first, and its id goes into the local row, because the
    // ticket comes from the service. The & and ? in the caption must be escaped in a mailto
    // address and left alone in plain text.
    AddLocalLoop(kLocalLoop, NewLoopWithComments(policy, 0).loop_id, 1, "Beach & Sun?");

    loop.SetLocalId(kLocalLoop);
    loop.SetCaption("Beach & Sun?");
    loop.SetLoopType(1);
    profile->SetFirstName("Ann");
    profile->SetEmail("ann@example.test");
    SharingHost host;
    // Returns the fixture's own profile object, so a test that changes it later, such as by
    // emptying the address, changes what the sharing code sees.
    host.user_profile = [this] { return profile; };
    host.show_warning = [this](const CString& text, const CString& caption, HWND) {
      boxes.push_back("warning|" + caption.str() + "|" + text.str());
    };
    host.show_info = [this](const CString& text, const CString& caption, HWND) {
      boxes.push_back("info|" + caption.str() + "|" + text.str());
    };
    previous_host = SetSharingHost(host);
    // Records the address instead of starting a mail program, and returns true so that the caller
    // takes it as opened.
    previous_launcher = platform::SetUriLauncherForTesting([this](const std::string& uri) {
      opened.push_back(uri);
      return true;
    });
    platform::headless::SetOutsideClipboard({std::string("before"), {}});
  }
  void TearDown() override {
    platform::SetUriLauncherForTesting(previous_launcher);
    SetSharingHost(previous_host);
    rtest::TablesServiceTest::TearDown();
  }

  // Looks for the escaped form of x? followed by 32 hex digits. match[0] is the captured ticket,
  // not the whole match, and an empty result means that no opened address had one.
  std::string Ticket() {
    std::vector<std::string> match;
    for (const std::string& uri : opened)
      if (qvtest::FindsPattern(uri, "x%3F([0-9a-f]{32})", &match)) return match[0];
    return "";
  }
  // The marker tells a clipboard without text apart from one that holds an empty string.
  static std::string Clipboard() {
    return platform::headless::OutsideClipboardView().text.value_or("<nothing>");
  }

  CLoopItem loop;
  std::shared_ptr<CUserProfile> profile = std::make_shared<CUserProfile>();
  std::vector<std::string> boxes;
  std::vector<std::string> opened;
  SharingHost previous_host;
  platform::UriLauncher previous_launcher;
};

TEST_F(LoopSharingTest, AMailtoShareOpensTheComposedMail) {
  ShareLoopByEmail(loop, ShareTarget::kMailto, nullptr);
  ASSERT_EQ(opened.size(), 1u);
  const std::string ticket = Ticket();
  ASSERT_EQ(ticket.size(), 32u) << opened[0];
  // The ticket differs from run to run, so it is cut out of the address and built into the
  // expected text. Spaces become %20, quotes %22 and line ends %0A, while the & in the caption
  // becomes %26 so that it cannot start a new mailto field.
  const std::string expected =
      "mailto:?subject=Ann%20invites%20you%20to%20view%20the%20%22Beach%20%26%20Sun%3F%22%20"
      "photo%20Loop!&body=%3C%3CType%20your%20message%20here!%3E%3E%0A%0ATo%20join%20the%20%22"
      "Beach%20%26%20Sun%3F%22%20photo%20loop,%20click%20on%20this%20link:%0Ahttp://inv.test/"
      "x%3F" +
      ticket + "%0A%0AThanks!%0A-%20Ann%0A%0AHow%20it%20works:";
  // Compares up to the heading of the closing section and leaves the text after it unchecked.
  EXPECT_EQ(opened[0].substr(0, expected.size()), expected);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Clipboard(), "before");
}

TEST_F(LoopSharingTest, TheClipboardShareKeepsBlankLinesForWebMail) {
  // The temporary stream is closed at the end of this statement, so the template is on disk before
  // the share reads it.
  std::ofstream(Data() / "DB/invitemail.txt") << "Hi!\n\nJoin <title>: <link>\n\n- <user>";
  ShareLoopByEmail(loop, ShareTarget::kClipboard, nullptr);
  const std::string text = Clipboard();
  // A blank line comes out as a line holding one space, so two line ends in a row become line end,
  // space, line end.
  EXPECT_TRUE(qvtest::MatchesPattern(
      text, "Hi!\n \nJoin Beach & Sun\\?: http://inv.test/x\\?[0-9a-f]{32}\n \n- Ann"))
      << text;
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "info|Loop copied to Clipboard|The invitation to the Loop has been copied "
                       "to the clipboard. Paste (Ctrl-V) into the Web Email message you will send "
                       "to recipients."}));
  EXPECT_TRUE(opened.empty());
}

TEST_F(LoopSharingTest, OnlyShareableOrOwnLoopsAreSharedAndOnlyOnline) {
  // Type 2 is a loop that the user joined. When it is not shareable, both targets do nothing and
  // show no message.
  loop.SetLoopType(2);
  loop.SetShareable(false);
  ShareLoopByEmail(loop, ShareTarget::kMailto, nullptr);
  ShareLoopByEmail(loop, ShareTarget::kClipboard, nullptr);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Clipboard(), "before");

  loop.SetShareable(true);
  // The loop may be shared now, so being offline is the remaining reason to refuse, and this one
  // is told to the user.
  platform::ForceConnectedStateForTesting(false);
  ShareLoopByEmail(loop, ShareTarget::kMailto, nullptr);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "warning|Quorvale|Share Loop feature is not available.\nPlease be sure "
                       "you are connected to the Internet."}));
}

TEST_F(LoopSharingTest, ALoopWithoutATicketStillSharesItsLinks) {
  CLoopItem draft;
  draft.SetLocalId(99);  // not in the table: no ticket to be had
  draft.SetCaption("Draft");
  draft.SetLoopType(1);
  CString body;
  ASSERT_TRUE(ComposeShareLoopMail(draft, body, ShareTarget::kMailto));
  // The line break follows x%3F directly, which is a link with an empty ticket. Composing still
  // succeeds.
  EXPECT_NE(body.str().find("http://inv.test/x%3F%0A"), std::string::npos) << body.str();
}

TEST_F(LoopSharingTest, RegistrationNeedsANameAndAnAddress) {
  EXPECT_TRUE(CheckUserRegistered());
  // The first check added no box, so the single warning expected below belongs to the empty
  // address.
  profile->SetEmail("");
  EXPECT_FALSE(CheckUserRegistered());
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "warning|Quorvale|You must be registered to perform this operation"}));
}

TEST_F(LoopSharingTest, ClickActionsAreEveryLinkButTheZoomView) {
  struct Case {
    const char* url;
    bool action;
  };
  // The zoom view is recognised whatever its case and with arguments behind it, as in
  // openzoomview?3#Look. The name has to match in full, so OpenZoomViewer counts as an action. An
  // empty address has nothing to act on.
  const Case cases[] = {
      {"", false},
      {"http://example.test/", true},
      {"qv://OpenZoomView", false},
      {"qv://openzoomview?3#Look", false},
      {"qv://JoinLoop?12/abc", true},
      {"qv://OpenZoomViewer", true},
      {"just text", true},
  };
  for (const Case& c : cases) {
    CFrameItem frame;
    frame.SetUrl(c.url);
    EXPECT_EQ(HasFrameClickAction(frame), c.action) << c.url;
  }
}

}  // namespace
