/*
 * Turns environment settings and X resource text into a device scale of 1 or 2, without reading
 * either itself: the caller passes the strings in and gets back any complaint to log.
 */
#include "platform/window/DeviceScale.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

bool Set(const char* value) {
  return value && *value;
}

}  // namespace

ScaleChoice ChooseDeviceScale(const char* qv_scale, const char* gdk_scale, const char* xft_dpi) {
  // The first set value decides even when refused: "3" in QV_SCALE gives 1 whatever GDK_SCALE
  // says.
  for (auto [name, value] : {std::pair{"QV_SCALE", qv_scale}, std::pair{"GDK_SCALE", gdk_scale}}) {
    if (!Set(value)) continue;
    std::string_view text(value);
    if (text == "1" || text == "2") return {text[0] - '0', {}};
    return {1, std::string(name) + " \"" + std::string(text) + "\" is not 1 or 2: scale 1"};
  }
  if (!Set(xft_dpi)) return {};
  char* end = nullptr;
  double dpi = std::strtod(xft_dpi, &end);
  while (end && (*end == ' ' || *end == '\t'))
    ++end;
  // Refuses trailing text, zero, negatives, infinity and, through the negated comparison, NaN.
  if (end == xft_dpi || *end != '\0' || !(dpi > 0) || dpi > 10000) {
    return {1, std::string("Xft.dpi \"") + xft_dpi + "\" is no number: scale 1"};
  }
  // So 144 gives 1 and 192 gives 2.
  return {dpi >= 168 ? 2 : 1, {}};
}

std::string XftDpiOf(const char* resources) {
  if (!resources) return {};
  std::string_view text(resources);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view kKey = "Xft.dpi:";
    // The key must start the line exactly; the first match wins.
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    return std::string(line);
  }
  return {};
}

}  // namespace platform
