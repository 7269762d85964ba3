// Which addresses GetURLFrameImage may fetch an image from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/automation/QVFrameManager.h"

namespace {

// Runs a table of addresses through IsAllowedImageUrl, which accepts https on the given site or an
// exact match with one of the frame's two own addresses.
TEST(ImageUrlAllowlistTest, HttpsOnTheSiteOrTheFramesOwnAddressesOnly) {
  // Plain http on another host, so only the exact match can let it through; the same address with
  // "#" added is refused.
  const std::string zoom = "http://images.example.test/zoom/7.jpg";
  const std::string ad = "https://ads.example.test/a.jpg?x=1";
  struct Case {
    std::string url;
    bool allowed;
  };
  // The refused rows include hosts that merely begin with the site's name, a user name before the
  // host, and ports that are empty or not all digits.
  const std::vector<Case> cases = {
      {"https://site.test/img/1.jpg", true},
      {"HTTPS://SITE.TEST/img/1.jpg", true},
      {"https://site.test:8443/img/1.jpg", true},
      {"https://site.test", true},
      {"https://site.test?q", true},
      {zoom, true},
      {ad, true},
      {"http://site.test/img/1.jpg", false},
      {"https://other.test/img/1.jpg", false},
      {"https://site.test.other.test/", false},
      {"https://site.test@other.test/", false},
      {"https://user@site.test/", false},
      {"https://site.test:/x", false},
      {"https://site.test:84x3/x", false},
      {"https://site.tes/x", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"", false},
      {zoom + "#", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(QVFrameManager::IsAllowedImageUrl(c.url, "site.test", zoom, ad), c.allowed);
  }
  // No site and no addresses of the frame's own: nothing is allowed, an
  // empty address least of all.
  EXPECT_FALSE(QVFrameManager::IsAllowedImageUrl("https://site.test/", "", "", ""));
  EXPECT_FALSE(QVFrameManager::IsAllowedImageUrl("", "site.test", "", ""));
}

}  // namespace
