#pragma once
// The ad server and image host of the stand-in: the ad request is answered
// with a redirect to an image on the image host, each kind of ad cycling
// through a small pool so that a client sees both new and repeated images.
#include <map>
#include <mutex>
#include <string>

#include "devservice/Reply.h"

namespace devservice {

class AdServer {
 public:
  // path is the ad request path "/xserver/site=.../area=<kind>/...", base the
  // scheme, host and port of the image host. The area "printclick" is a
  // print click, answered 204 without an ad.
  Reply Answer(const std::string& path, const std::string& base);
  // Serves "/adimages/<name>.jpg"; ServiceError 404 for other names.
  Reply Image(const std::string& name);

  static constexpr int kPoolSize = 3;
  static constexpr const char kPrintClickArea[] = "printclick";

 private:
  std::mutex mutex_;
  std::map<std::string, int> next_;
};

// A small solid JPEG whose colour follows the seed.
std::string MakeJpeg(unsigned seed, int width, int height);

}  // namespace devservice
