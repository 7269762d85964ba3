/*
 * Tests how an invitation mail is put together: a template's tags are replaced with the loop
 * title, ticket, user name and links, and the result is produced either as plain text or escaped
 * for a mailto address. Subject and body are composed separately and joined into the address at
 * the end. The main rule under test is that values may hold arbitrary characters without changing
 * the structure of that address.
 */
#include "foundation/ShareMail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/resources/Resources.h"
#include "testsupport/PrivateWorld.h"

namespace {

class ShareMailTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    // The links take their host from the machine-wide root, not from the user's. It has to be
    // stored before a test composes a link.
    RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    ASSERT_TRUE(machine.WriteString("InvitationHost", "inv.test"));
    values.title = "Beach & Sun?";
    values.ticket = "T1cket";
    values.first_name = "Ann";
  }
  ShareValues values;
};

TEST_F(ShareMailTest, TheDefaultTemplateInBothForms) {
  const std::string templ = platform::LoadString(913);
  const std::string plain = ComposeShareText(templ, values, ShareForm::kPlain);
  EXPECT_EQ(plain,
            "<<Type your message here!>>\n \nTo join the \"Beach & Sun?\" photo loop, click on "
            "this link:\nhttp://inv.test/x?T1cket\n \nThanks!\n- Ann\n \nHow it works: clicking "
            "on the loop link will load the loop in the Quorvale player. \nIf you do not have the "
            "player yet, you will be guided through the installation of the player and the photo "
            "loop will load by default.");

  const std::string mailto = ComposeShareText(templ, values, ShareForm::kMailto);
  // Blank lines differ between the forms: the plain text has a space between its two line feeds,
  // while here they are simply %0A%0A.
  const std::string start =
      "%3C%3CType%20your%20message%20here!%3E%3E%0A%0ATo%20join%20the%20%22Beach%20%26%20"
      "Sun%3F%22%20photo%20loop,%20click%20on%20this";
  EXPECT_EQ(mailto.substr(0, start.size()), start);
  EXPECT_NE(mailto.find("link:%0Ahttp://inv.test/x%3FT1cket%0A%0AThanks!%0A-%20Ann%0A"),
            std::string::npos);
  EXPECT_EQ(mailto.find_first_of(" \n\"&?#"), std::string::npos);
}

TEST_F(ShareMailTest, EveryTagAndLineEndOfAServerTemplate) {
  // The template mixes both line ends. CR LF passes through unchanged, while a pair of bare line
  // feeds gets a space between them in the plain form. The second link is the first with "&2"
  // added.
  const std::string templ = "<user>: <title>\r\n<link2> <ticket>\n\n<link>";
  EXPECT_EQ(ComposeShareText(templ, values, ShareForm::kPlain),
            "Ann: Beach & Sun?\r\nhttp://inv.test/x?T1cket&2 T1cket\n \nhttp://inv.test/x?T1cket");
  EXPECT_EQ(ComposeShareText(templ, values, ShareForm::kMailto),
            "Ann:%20Beach%20%26%20Sun%3F%0D%0Ahttp://inv.test/x%3FT1cket%262%20T1cket%0A%0A"
            "http://inv.test/x%3FT1cket");
}

// Values from loops and profiles cannot add mail fields, end the body or
// become tags themselves.
TEST_F(ShareMailTest, ValuesCannotEscapeTheirField) {
  ShareValues hostile;
  // The tag inside the title must come out as escaped text, which shows that inserted values are
  // not searched for tags again.
  hostile.title = "x&cc=boss@example.test#<user>";
  // The percent sign is escaped too, giving %2541, so decoding the mail yields the literal %41 and
  // not the letter A.
  hostile.first_name = "Eve\r\n&bcc=all@example.test %41";
  hostile.ticket = "a b?c";
  const std::string body = ComposeShareText("<title>|<user>|<link>", hostile, ShareForm::kMailto);
  EXPECT_EQ(body,
            "x%26cc%3Dboss@example.test%23%3Cuser%3E%7CEve%0D%0A%26bcc%3Dall@example.test%20%2541"
            "%7Chttp://inv.test/x%3Fa%20b%3Fc");
  // The only field separators left are the ones the address itself has.
  const std::string uri = MakeShareMailtoUri(ComposeShareSubject(hostile), body);
  // One question mark before the subject and one ampersand before the body are all that the
  // address itself needs.
  EXPECT_EQ(std::count(uri.begin(), uri.end(), '&'), 1);
  EXPECT_EQ(std::count(uri.begin(), uri.end(), '?'), 1);
  EXPECT_EQ(uri.find('#'), std::string::npos);
}

TEST_F(ShareMailTest, SubjectAndMailtoAddress) {
  const std::string subject = ComposeShareSubject(values);
  EXPECT_EQ(subject,
            "Ann%20invites%20you%20to%20view%20the%20%22Beach%20%26%20Sun%3F%22%20photo%20Loop!");
  EXPECT_EQ(MakeShareMailtoUri(subject, "b"), "mailto:?subject=" + subject + "&body=b");
  // No ticket: the links end in the question mark.
  values.ticket.clear();
  EXPECT_EQ(ComposeShareText("<link>", values, ShareForm::kMailto), "http://inv.test/x%3F");
}

TEST_F(ShareMailTest, EncodingKeepsOnlyWhatAMailtoValueMayHold) {
  struct Case {
    const char* text;
    PercentEscapes escapes;
    const char* encoded;
  };
  // With kKeep, a percent sign followed by two hex digits passes through, so %41 stays, while the
  // incomplete %2 becomes %252. With kEncode each percent sign is escaped. Text outside ASCII is
  // escaped byte by byte, so the two UTF-8 bytes of one letter give two escapes.
  const Case cases[] = {
      {"a-b.c_d~e!$'()*,;:@/", PercentEscapes::kEncode, "a-b.c_d~e!$'()*,;:@/"},
      {"100% %2 %41", PercentEscapes::kKeep, "100%25%20%252%20%41"},
      {"100% %41", PercentEscapes::kEncode, "100%25%20%2541"},
      {"+=#\t", PercentEscapes::kEncode, "%2B%3D%23%09"},
      {"gr\xC3\xBC\xC3\x9F", PercentEscapes::kEncode, "gr%C3%BC%C3%9F"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeMailtoText(c.text, c.escapes), c.encoded) << c.text;
}

}  // namespace
