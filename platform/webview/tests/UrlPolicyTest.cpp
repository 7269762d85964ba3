#include "platform/webview/UrlPolicy.h"

#include <gtest/gtest.h>

namespace platform::webview {
namespace {

TEST(UrlPolicyTest, OnlyWebMailAndOwnSchemesOpen) {
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"http://127.0.0.1:8080/help/index.html", true},
      {"HTTPS://service.test/a?b#c", true},
      {"mailto:someone@example.test?subject=Hi", true},
      {"qv://JoinLoop?12/ticket", true},
      {"QV://OpenZoomView", true},
      {"about:blank", true},
      {"http://", false},
      {"http:/127.0.0.1/", false},
      {"about:config", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://files.test/x", false},
      {"vbscript:msgbox", false},
      {"www.service.test", false},
      {"/support/index.html", false},
      {"", false},
      {":http://a", false},
      {" http://a.test/", false},
  };
  // A failed case prints its URL and the remaining cases still run.
  for (const auto& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace platform::webview
