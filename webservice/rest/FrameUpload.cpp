/*
 * Builds the multipart body of a frame upload: BuildFrameUpload draws boundaries until one fits,
 * then joins the JSON and the image around it.
 */
#include "webservice/rest/FrameUpload.h"

#include <openssl/rand.h>

#include <random>
#include <string_view>

std::string RandomUploadBoundary() {
  static const char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; otherwise each byte takes the low eight bits of one
  // std::random_device value.
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    std::random_device device;
    for (unsigned char& b : bytes)
      b = static_cast<unsigned char>(device());
  }
  std::string boundary = "qv-";
  for (unsigned char b : bytes) {
    boundary.push_back(kHex[b >> 4]);
    boundary.push_back(kHex[b & 0x0F]);
  }
  return boundary;
}

CFrameUploadBody BuildFrameUpload(const std::string& frame_json,
                                  const void* jpeg,
                                  size_t length,
                                  const std::function<std::string()>& next_candidate) {
  // A null jpeg counts as an empty image, whatever the length.
  const std::string_view image(static_cast<const char*>(jpeg), jpeg ? length : 0);
  std::string boundary;
  // Only a fitting candidate ends the loop, so next_candidate must vary its answers.
  do {
    boundary = next_candidate();
  } while (boundary.empty() || frame_json.find(boundary) != std::string::npos ||
           image.find(boundary) != std::string_view::npos);

  CFrameUploadBody upload;
  upload.boundary = boundary;
  upload.content_type = "multipart/related; boundary=\"" + boundary + "\"";
  std::string& body = upload.body;
  // The fixed text comes to 66 bytes, so 80 spares the body any reallocation.
  body.reserve(frame_json.size() + image.size() + 3 * boundary.size() + 80);
  body += "--" + boundary + "\n";
  body += "Content-type: text/x-json\n\n";
  body += frame_json;
  body += "\n--" + boundary + "\n";
  body += "Content-type: image/jpeg\n\n";
  body.append(image.data(), image.size());
  body += "\n--" + boundary + "--\n";
  return upload;
}
