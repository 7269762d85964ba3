// Encoding a JPEG into memory: a file that would pass its size limit is an
// error at whatever point it passes it, and leaves the caller's bytes alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imaging/ImageCodecs.h"
#include "platform/imaging/tests/TestImages.h"

namespace {

TEST(JpegEncodeTest, AFileLargerThanItsLimitIsAnErrorWhereverItPassesIt) {
  // Large enough to outgrow the first buffer several times.
  const platform::Image photo = qvtest::MakePhoto(1000, 700);
  std::vector<uint8_t> whole;
  std::string error;
  ASSERT_TRUE(platform::codecs::EncodeJpeg(photo, 95, &whole, &error)) << error;
  const size_t size = whole.size();
  ASSERT_GT(size, size_t{256} << 10);

  struct Case {
    const char* name;
    uint64_t limit;
    bool fits;
  };
  const Case cases[] = {
      {"inside the headers", 100, false},  {"after the first buffer grew", 100 << 10, false},
      {"one byte short", size - 1, false}, {"exactly its size", size, true},
      {"a byte to spare", size + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out{1, 2, 3};
    error.clear();
    const bool ok = platform::codecs::EncodeJpeg(photo, 95, &out, &error, c.limit);
    EXPECT_EQ(ok, c.fits);
    if (c.fits) {
      EXPECT_EQ(out, whole);
    } else {
      EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "the caller's bytes are left alone";
      EXPECT_EQ(error, "JPEG: the file would be larger than " + std::to_string(c.limit) + " bytes");
    }
  }
}

}  // namespace
