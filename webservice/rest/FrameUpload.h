#pragma once
// The multipart body of a frame upload: the frame's JSON part, then the
// JPEG part, separated by a boundary that is random for every upload and
// occurs in neither part, so no image content can end or forge a part. Line
// ends are single line feeds; the image bytes go in unchanged.
#include <functional>
#include <string>

struct CFrameUploadBody {
  std::string body;
  // "multipart/related; boundary=\"<boundary>\"".
  std::string content_type;
  std::string boundary;
};

// A new random boundary candidate: "qv-" and 32 hexadecimal digits.
std::string RandomUploadBoundary();

// Builds the body; `next_candidate` proposes boundaries until one occurs in
// neither part.
CFrameUploadBody BuildFrameUpload(
    const std::string& frame_json,
    const void* jpeg,
    size_t length,
    const std::function<std::string()>& next_candidate = RandomUploadBoundary);
