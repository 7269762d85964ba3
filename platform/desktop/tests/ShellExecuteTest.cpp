/*
 * Checks which addresses ShellExecute, OpenUri and LaunchLink pass on to the launcher, without
 * opening anything. The fixture swaps in a launcher that records each address and answers as the
 * test tells it to. A refusal is therefore seen twice, in the returned code and in the empty
 * record. The launcher is process-wide state, so the fixture puts the earlier one back after each
 * test.
 */
#include "platform/desktop/ShellExecute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winlib/HyperLink.h"

namespace {

class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetUriLauncherForTesting([this](const std::string& uri) {
      opened_.push_back(uri);
      return launcher_works_;
    });
  }
  // The installed launcher points at this fixture, so it must be replaced before the fixture goes
  // away.
  void TearDown() override { platform::SetUriLauncherForTesting(previous_); }

  std::vector<std::string> opened_;
  bool launcher_works_ = true;
  platform::UriLauncher previous_;
};

TEST_F(ShellExecuteTest, OpensOnlyAllowedAddressesWithTheOpenVerb) {
  struct Case {
    const char* verb;
    const char* file;
    const char* parameters;
    bool opens;
  };
  const Case cases[] = {
      {"open", "http://example.test/a?b=c", nullptr, true},
      {"OPEN", "HTTPS://example.test/", "", true},
      {nullptr, "mailto:?subject=a%20b&body=c", nullptr, true},
      {"Open", "qv://OpenZoomView?3", nullptr, true},
      {"open", "ftp://example.test/", nullptr, false},
      {"open", "file:///etc/passwd", nullptr, false},
      {"open", "/usr/bin/xterm", nullptr, false},
      {"open", "javascript:alert(1)", nullptr, false},
      {"open", "http://", nullptr, false},
      {"open", "-n http://example.test/", nullptr, false},
      {"open", "http://example.test/\nrm -rf ~", nullptr, false},
      {"edit", "http://example.test/", nullptr, false},
      {"runas", "http://example.test/", nullptr, false},
      {"open", "http://example.test/", "--new-window", false},
      {"open", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    opened_.clear();
    // The returned handle is really a number: above 32 means success, and the error codes lie
    // below that.
    auto code = reinterpret_cast<intptr_t>(ShellExecute(nullptr, c.verb, c.file, c.parameters,
                                                        nullptr, 3));
    SCOPED_TRACE(c.file ? c.file : "(null)");
    if (c.opens) {
      EXPECT_GT(code, 32);
      EXPECT_EQ(opened_, std::vector<std::string>{c.file});
    } else {
      EXPECT_EQ(code, SE_ERR_NOASSOC);
      EXPECT_TRUE(opened_.empty());
    }
  }
}

TEST_F(ShellExecuteTest, AFailedOpenerIsReported) {
  launcher_works_ = false;
  auto code = reinterpret_cast<intptr_t>(
      ShellExecute(nullptr, "open", "https://example.test/", nullptr, nullptr, 1));
  EXPECT_EQ(code, SE_ERR_FNF);
  EXPECT_FALSE(platform::OpenUri("https://example.test/"));
}

// The link control's default opener is the same one, with its own narrower
// choice of schemes.
TEST_F(ShellExecuteTest, HyperLinksOpenThroughTheSameLauncher) {
  // Null selects the default opener, the one under test here; the earlier one is kept to be put
  // back.
  auto previous_link = platform::SetLinkLauncher(nullptr);
  EXPECT_TRUE(platform::LaunchLink("https://example.test/help"));
  // ShellExecute opens qv: addresses, but this control does not, and the record below shows that
  // the address never reached the launcher.
  EXPECT_FALSE(platform::LaunchLink("qv://JoinLoop?1/abc"));
  platform::SetLinkLauncher(previous_link);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.test/help"});
}

}  // namespace
