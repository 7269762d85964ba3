#pragma once
// Reads the frame upload: a multipart body whose first part is the frame's
// JSON and whose last part is the JPEG. The image part runs to the last
// closing delimiter, so image bytes that happen to contain the boundary text
// arrive unchanged.
#include <string>
#include <string_view>

namespace devservice {

struct FrameUpload {
  std::string json;
  std::string image;
};

// Throws ServiceError 415 for a content type without a multipart boundary and
// 422 for a body that lacks its JSON or image part.
FrameUpload ParseFrameUpload(std::string_view contentType, std::string_view body);

// The boundary parameter of a multipart content type (quoted or not); empty
// when there is none.
std::string MultipartBoundary(std::string_view contentType);

}  // namespace devservice
