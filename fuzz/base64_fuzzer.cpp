// The base64 decoder that reads the signing key the service sends. Input:
// the text (up to its first NUL). The decoder must never write past the
// room it is given, must count the same bytes whatever that room, and a
// text it accepts must come back unchanged through the encoder.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "security/secutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool error = false;
  const size_t count = base64Decode(text.c_str(), nullptr, 0, &error);

  // Exactly the room needed, and one byte less: ASan sees any write past it.
  auto bytes = std::make_unique<uint8_t[]>(count);
  bool again = false;
  fuzz::Check(base64Decode(text.c_str(), bytes.get(), count, &again) == count && again == error,
              "the count and the verdict do not depend on the room");
  if (count > 0) {
    auto shorter = std::make_unique<uint8_t[]>(count - 1);
    base64Decode(text.c_str(), shorter.get(), count - 1, &again);
    fuzz::Check(std::memcmp(shorter.get(), bytes.get(), count - 1) == 0,
                "a short room gets the first bytes");
  }
  if (error || count > 93) return 0;

  std::string encoded;
  {
    std::lock_guard<std::mutex> hold(SecSigningLock());
    size_t length = count;
    const char* out = base64Encode(bytes.get(), &length);
    fuzz::Check(out != nullptr && std::strlen(out) == length, "accepted bytes encode");
    encoded = out;
  }
  auto decoded = std::make_unique<uint8_t[]>(count);
  fuzz::Check(base64Decode(encoded.c_str(), decoded.get(), count, &again) == count && !again,
              "an encoded text decodes");
  fuzz::Check(std::memcmp(decoded.get(), bytes.get(), count) == 0, "bytes come back unchanged");
  return 0;
}
