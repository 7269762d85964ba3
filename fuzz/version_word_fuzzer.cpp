// The version text the update check downloads. The word read from it stays
// within its bound, and comparing it against any version gives an answer
// that is consistent in both directions.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "shell/core/update/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const VersionWord word = ParseVersionWord(text);
  if (!word.ok) return 0;
  fuzz::Check(word.version.size() + word.address.size() < kMaxVersionWord + 1, "the word is bounded");
  fuzz::Check(word.version.find('<') == std::string::npos, "no error page is a version");
  for (const char* installed : {"1.0.6", "2", "", "2147483647.1"}) {
    const VersionOrder there = CompareVersions(word.version, installed);
    const VersionOrder back = CompareVersions(installed, word.version);
    if (there == VersionOrder::kNewer) fuzz::Check(back == VersionOrder::kNotNewer, "newer one way only");
  }
  fuzz::Check(CompareVersions(word.version, word.version) != VersionOrder::kNewer,
              "no version is newer than itself");
  return 0;
}
