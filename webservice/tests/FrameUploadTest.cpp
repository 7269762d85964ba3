/*
 * Checks the multipart body built for a frame upload against exact bytes. Boundaries come from a
 * scripted source, so results repeat, except in the last test, which draws real random ones.
 */
#include "webservice/rest/FrameUpload.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "testsupport/TextPattern.h"

namespace {

// Proposes the given candidates in turn.
std::function<std::string()> Candidates(std::vector<std::string> list) {
  // The position sits behind a shared pointer because std::function copies its closure; copies
  // then advance together.
  auto next = std::make_shared<size_t>(0);
  return [list, next] { return list[(*next)++ % list.size()]; };
}

TEST(FrameUploadTest, PartsAreLaidOutWithLineFeeds) {
  // The explicit length keeps the zero byte, where a plain C string would end.
  const std::string jpeg("\xFF\xD8\x00\x01", 4);
  const CFrameUploadBody upload =
      BuildFrameUpload("{\"id\":0}", jpeg.data(), jpeg.size(), Candidates({"Bnd"}));
  EXPECT_EQ(upload.content_type, "multipart/related; boundary=\"Bnd\"");
  EXPECT_EQ(upload.body,
            "--Bnd\nContent-type: text/x-json\n\n{\"id\":0}\n--Bnd\n"
            "Content-type: image/jpeg\n\n" +
                jpeg + "\n--Bnd--\n");
}

TEST(FrameUploadTest, ABoundaryFoundInAPartIsNeverUsed) {
  // The image holds the first two candidates and the JSON the third, so the choice falls on the
  // fourth.
  const std::string jpeg = "\xFF\xD8\xFF junk --imaboundary\n more qv-1 \xFF\xD9";
  const CFrameUploadBody upload =
      BuildFrameUpload("{\"caption\":\"see qv-2\"}", jpeg.data(), jpeg.size(),
                       Candidates({"imaboundary", "qv-1", "qv-2", "qv-3"}));
  EXPECT_EQ(upload.boundary, "qv-3");
  // The image goes in unchanged.
  EXPECT_NE(upload.body.find("\n\n" + jpeg + "\n--qv-3--\n"), std::string::npos);
}

TEST(FrameUploadTest, RandomBoundariesDifferEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string boundary = RandomUploadBoundary();
    EXPECT_TRUE(qvtest::MatchesPattern(boundary, "qv-[0-9a-f]{32}")) << boundary;
    seen.insert(boundary);
  }
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
