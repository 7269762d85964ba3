// The frame upload reader on its own: boundaries, line ends and parts.
#include <gtest/gtest.h>

#include "devservice/Multipart.h"
#include "devservice/Reply.h"
#include "testsupport/PrivateWorld.h"

namespace devtest {
namespace {

using MultipartTest = qvtest::PrivateWorldTest;

// Covers how the boundary is read from the content type. The media type matches in any letter
// case, other parameters may stand before or after, and an unquoted value ends at the semicolon.
// An empty result stands for a wrong media type, a missing boundary or an unclosed quote.
TEST_F(MultipartTest, BoundaryIsTakenQuotedOrNot) {
  struct Case {
    const char* type;
    const char* boundary;
  } cases[] = {
      {"multipart/related; boundary=\"imaboundary\"", "imaboundary"},
      {"multipart/related; boundary=x7Ab_9", "x7Ab_9"},
      {"Multipart/Related; type=\"text/x-json\"; boundary=abc; charset=x", "abc"},
      {"text/x-json; boundary=abc", ""},
      {"multipart/related", ""},
      {"multipart/related; boundary=\"unclosed", ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(devservice::MultipartBoundary(test.type), test.boundary) << test.type;
  }
}

TEST_F(MultipartTest, ReadsBothLineEndStyles) {
  const std::string type = "multipart/related; boundary=\"b\"";
  std::string lf =
      "--b\nContent-type: text/x-json\n\n{\"a\":1}\n--b\nContent-type: image/jpeg\n\n"
      "\xFF\xD8\n\xFF\xD9\n--b--\n";
  devservice::FrameUpload upload = devservice::ParseFrameUpload(type, lf);
  EXPECT_EQ(upload.json, "{\"a\":1}");
  // A line feed inside the image stays; only the delimiter's line end goes.
  EXPECT_EQ(upload.image, "\xFF\xD8\n\xFF\xD9");

  // The header names also differ in letter case from those above, so their lookup must ignore
  // case.
  std::string crlf =
      "--b\r\nContent-Type: text/x-json\r\n\r\n{}\r\n--b\r\ncontent-type: image/jpeg\r\n\r\n"
      "\xFF\xD8\xFF\r\n--b--\r\n";
  upload = devservice::ParseFrameUpload(type, crlf);
  EXPECT_EQ(upload.json, "{}");
  EXPECT_EQ(upload.image, "\xFF\xD8\xFF");
}

TEST_F(MultipartTest, ImageRunsToTheLastClosingBoundary) {
  const std::string type = "multipart/related; boundary=\"imaboundary\"";
  // The image holds a complete closing boundary with its line ends. Only the last one in the body
  // may end the image, or everything from the inner delimiter on would be lost.
  std::string image =
      "\xFF\xD8\xFF junk\n--imaboundary\nContent-type: text/x-json\n\n"
      "\n--imaboundary--\n more";
  std::string body =
      "--imaboundary\nContent-type: text/x-json\n\n{}\n--imaboundary\n"
      "Content-type: image/jpeg\n\n" +
      image + "\n--imaboundary--\n";
  EXPECT_EQ(devservice::ParseFrameUpload(type, body).image, image);
}

TEST_F(MultipartTest, IncompleteBodiesAreRefused) {
  const std::string type = "multipart/related; boundary=\"b\"";
  // In order: an empty body, a boundary without a line end, no part at all, text before the first
  // boundary, no image part, no blank line after the headers, an image that is not JPEG, no JSON
  // part, and no closing boundary.
  const char* bodies[] = {
      "",
      "--b",
      "--b\n",
      "preamble\n--b\nContent-type: text/x-json\n\n{}\n--b--\n",
      "--b\nContent-type: text/x-json\n\n{}\n--b--\n",
      "--b\nContent-type: text/x-json\n{}\n--b--\n",
      "--b\nContent-type: text/x-json\n\n{}\n--b\nContent-type: image/png\n\nx\n--b--\n",
      "--b\nContent-type: image/jpeg\n\nx\n--b\nContent-type: image/jpeg\n\ny\n--b--\n",
      "--b\nContent-type: text/x-json\n\n{}\n--b\nContent-type: image/jpeg\n\nx\n--b\n",
  };
  for (const char* body : bodies) {
    try {
      devservice::ParseFrameUpload(type, body);
      // Reached only if the parser did not throw. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "accepted: " << body;
    } catch (const devservice::ServiceError& error) {
      EXPECT_EQ(error.status(), 422) << body;
    }
  }
  EXPECT_THROW(devservice::ParseFrameUpload("text/plain", "--b\n"), devservice::ServiceError);
}

}  // namespace
}  // namespace devtest
