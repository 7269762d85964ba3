/*
 * Answers ad requests with redirects and draws the images they point to. Answer takes the kind of
 * ad from the path, numbers it from a counter per kind and builds an image name, which the client
 * then asks for and Image turns into a JPEG made by MakeJpeg. The counters are the only shared
 * state and are guarded by a mutex.
 */
#include "devservice/AdImages.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "devservice/Jpeg.h"

namespace devservice {

namespace {

// An ad kind as it may appear in a file name: lower-case letters and digits.
std::string SafeKind(const std::string& kind) {
  std::string safe;
  for (char c : kind) {
    // Other characters are dropped, not refused, and the result stops at 32 characters: "Full-Page
    // 1" becomes "fullpage1".
    if (isalnum(static_cast<unsigned char>(c)) && safe.size() < 32) {
      safe.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
  }
  return safe.empty() ? "ad" : safe;
}

}  // namespace

std::string MakeJpeg(unsigned seed, int width, int height) {
  // The row number is ignored, so all rows are alike. The casts wrap modulo 256: seed 4 gives red
  // 292 - 256 = 36.
  return EncodeRgbJpeg(width, height, [&](int, unsigned char* rgb) {
    for (int x = 0; x < width; ++x) {
      rgb[x * 3] = static_cast<unsigned char>(seed * 73);
      rgb[x * 3 + 1] = static_cast<unsigned char>(seed * 151 + x);
      rgb[x * 3 + 2] = static_cast<unsigned char>(seed * 37);
    }
  });
}

Reply AdServer::Answer(const std::string& path, const std::string& base) {
  std::string kind;
  size_t at = path.find("/area=");
  if (at != std::string::npos) {
    size_t start = at + 6;
    // Without a closing slash find returns npos, and the oversized length makes substr take the
    // rest of the path.
    kind = path.substr(start, path.find('/', start) - start);
  }
  kind = SafeKind(kind);
  if (kind == kPrintClickArea) {
    // A print click takes no ad; the request log keeps it with every value
    // the client sent.
    Reply taken;
    taken.status = 204;
    return taken;
  }
  int number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new kind starts at 0, so the numbers run 1, 2, 3, 1. The lock covers both the insertion
    // and the increment.
    number = next_[kind]++ % kPoolSize + 1;
  }
  std::string name = kind + "_" + std::to_string(number);
  Reply reply;
  reply.status = 302;
  reply.AddHeader("Location", base + "/adimages/" + name + ".jpg");
  reply.AddHeader("x-qv-clickurl", base + "/adclick/" + name);
  reply.AddHeader("x-qv-caption", "Ad " + kind + " " + std::to_string(number));
  return reply;
}

Reply AdServer::Image(const std::string& name) {
  size_t dot = name.rfind(".jpg");
  // Needs at least one character before a ".jpg" that ends the name; the underscore allowed below
  // joins kind and number.
  bool valid = dot != std::string::npos && dot + 4 == name.size() && dot > 0;
  for (size_t i = 0; valid && i < dot; ++i) {
    char c = name[i];
    valid = islower(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) ||
            c == '_';
  }
  if (!valid) throw ServiceError(404, Reason::kUnknownResource, "no such ad image");
  Reply reply;
  reply.status = 200;
  reply.contentType = "image/jpeg";
  // The picture depends on the name alone, so repeated requests within a process get the same
  // bytes.
  reply.body = MakeJpeg(static_cast<unsigned>(std::hash<std::string>()(name)), 120, 90);
  return reply;
}

}  // namespace devservice
