// The text/uri-list decoder that reads what another program drops or puts
// on the clipboard. Input: the list. Every path it keeps is absolute, free
// of NUL and shorter than PATH_MAX, and paths it keeps come back unchanged
// through the encoder.
#include <limits.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/x11/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view list(reinterpret_cast<const char*>(data), size);
  int skipped = 0;
  auto paths = platform::x11::DecodeUriList(list, &skipped);
  fuzz::Check(skipped >= 0, "a count of skipped entries");
  for (const auto& path : paths) {
    fuzz::Check(!path.empty() && path[0] == '/', "kept paths are absolute");
    fuzz::Check(path.find('\0') == std::string::npos, "kept paths hold no NUL");
    fuzz::Check(path.size() < PATH_MAX, "kept paths are shorter than PATH_MAX");
  }
  int again_skipped = -1;
  auto again = platform::x11::DecodeUriList(platform::x11::EncodeUriList(paths), &again_skipped);
  fuzz::Check(again == paths && again_skipped == 0, "kept paths survive encoding");
  return 0;
}
