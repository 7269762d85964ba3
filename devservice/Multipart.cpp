/*
 * Splits a frame upload into its JSON and its image. ParseFrameUpload takes the boundary from the
 * content type, finds the closing delimiter from the end of the body, and then walks forward
 * through at most two parts, reading each part's headers before its content. Parts are views into
 * the body until the result copies them out. A body that breaks the layout leaves through
 * Malformed as a 422.
 */
#include "devservice/Multipart.h"

#include <strings.h>

#include <cctype>
#include <optional>
#include <vector>

#include "devservice/Reply.h"

namespace devservice {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower;
}

[[noreturn]] void Malformed(const std::string& detail) {
  throw ServiceError(422, Reason::kMultipart, detail);
}

// Skips one line end (LF or CRLF) at pos; nullopt when there is none.
std::optional<size_t> SkipLineEnd(std::string_view body, size_t pos) {
  if (pos < body.size() && body[pos] == '\n') return pos + 1;
  if (pos + 1 < body.size() && body[pos] == '\r' && body[pos + 1] == '\n') return pos + 2;
  return std::nullopt;
}

// content points into the caller's body and is valid only as long as that body is.
struct Part {
  std::string contentType;
  std::string_view content;
};

// Reads a part's header lines from pos; returns the position of its content.
size_t ReadPartHeaders(std::string_view body, size_t pos, std::string* contentType) {
  for (;;) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) Malformed("a part's headers do not end");
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    // An empty line ends the headers, and the content starts right after it.
    if (line.empty()) return pos;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) Malformed("a part header has no name");
    if (Lower(line.substr(0, colon)) == "content-type") {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && isspace(static_cast<unsigned char>(value.front()))) {
        value.remove_prefix(1);
      }
      *contentType = Lower(value);
    }
  }
}

// Drops the line end that belongs to the delimiter after a part.
std::string_view TrimDelimiterLineEnd(std::string_view content) {
  // At most one LF and one CR go, so image data that itself ends in a newline keeps it.
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  return content;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType) {
  std::string lower = Lower(contentType);
  if (lower.rfind("multipart/", 0) != 0) return "";
  size_t at = lower.find("boundary=");
  if (at == std::string::npos) return "";
  // Cut from the original text, not the lowered copy, because boundaries are case-sensitive. The
  // offset fits both since lowering keeps the length; 9 is the length of "boundary=".
  std::string_view value = contentType.substr(at + 9);
  if (!value.empty() && value.front() == '"') {
    size_t close = value.find('"', 1);
    if (close == std::string_view::npos) return "";
    return std::string(value.substr(1, close - 1));
  }
  size_t end = value.find_first_of("; \t");
  // Without a terminator find_first_of gives npos, and substr then takes the rest.
  return std::string(value.substr(0, end));
}

FrameUpload ParseFrameUpload(std::string_view contentType, std::string_view body) {
  std::string boundary = MultipartBoundary(contentType);
  if (boundary.empty() || boundary.size() > 200) {
    throw ServiceError(415, Reason::kContentType,
                       "a frame upload needs a multipart content type with a boundary");
  }
  const std::string delimiter = "--" + boundary;
  // The leading newline means that only a delimiter at the start of a line can close the body.
  const std::string closing = "\n" + delimiter + "--";
  if (body.substr(0, delimiter.size()) != delimiter) {
    Malformed("the body does not start with its boundary");
  }
  size_t last = body.rfind(closing);
  if (last == std::string_view::npos) Malformed("the body has no closing boundary");

  // The upload has two parts: the JSON ends at the first delimiter line, and
  // the image runs from the second part's headers to the closing delimiter.
  std::vector<Part> parts;
  size_t pos = delimiter.size();
  while (parts.size() < 2) {
    std::optional<size_t> start = SkipLineEnd(body, pos);
    if (!start || *start > last) Malformed("a boundary line is not followed by a part");
    Part part;
    size_t content = ReadPartHeaders(body, *start, &part.contentType);
    // last is the index of the newline before the closing delimiter, so last + 1 is where the
    // delimiter starts. Content may begin exactly there, which is an empty part.
    if (content > last + 1) Malformed("a part's headers run into the closing boundary");
    // Only the first part looks for a following delimiter. The second skips the search and takes
    // everything up to the closing one, whatever its bytes contain.
    size_t next = parts.empty() ? body.find("\n" + delimiter, content) : std::string_view::npos;
    if (next == std::string_view::npos || next >= last) {
      // The slice includes the newline at last, which the trim removes: for "ab\r\n--X--" with
      // content at 0, last is 3, the slice is "ab\r\n" and "ab" remains.
      part.content = TrimDelimiterLineEnd(body.substr(content, last + 1 - content));
      parts.push_back(part);
      break;
    }
    part.content = TrimDelimiterLineEnd(body.substr(content, next + 1 - content));
    parts.push_back(part);
    pos = next + 1 + delimiter.size();
  }

  // With a single part, the first delimiter found is the closing one, so the loop stops after one
  // round and ends up here.
  if (parts.size() < 2) Malformed("the upload lacks its image part");
  const Part& json = parts.front();
  const Part& image = parts.back();
  if (json.contentType.find("json") == std::string::npos) {
    Malformed("the first part is not the frame's JSON");
  }
  if (image.contentType != "image/jpeg") Malformed("the last part is not an image/jpeg part");
  return FrameUpload{std::string(json.content), std::string(image.content)};
}

}  // namespace devservice
