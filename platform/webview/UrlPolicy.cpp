/*
 * Judges an address by its scheme and, for http, https and qv, by the slashes after it; host and
 * path are not checked.
 */
#include "platform/webview/UrlPolicy.h"

#include <strings.h>

#include <cctype>
#include <string>

namespace platform::webview {

bool IsOpenableUrl(std::string_view url) {
  if (url == "about:blank") return true;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  std::string_view rest = url.substr(colon + 1);
  auto is = [&](const char* name) { return strcasecmp(scheme.c_str(), name) == 0; };
  if (is("http") || is("https") || is("qv")) return rest.substr(0, 2) == "//" && rest.size() > 2;
  if (is("mailto")) return true;
  return false;
}

bool IsProgramCommand(std::string_view url) {
  // The size test comes first because a string_view need not end in a null.
  return url.size() >= 3 && strncasecmp(url.data(), "qv:", 3) == 0;
}

}  // namespace platform::webview
