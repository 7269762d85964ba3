// Captions read from real JPEG files whose IPTC blocks the tests write with
// libiptcdata itself, damaged blocks included.
#include <gtest/gtest.h>
#include <libiptcdata/iptc-tag.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devservice/AdImages.h"
#include "studio/CIptcCaption.h"
#include "testsupport/IptcFiles.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

using qvtest::IptcBytes;
using qvtest::IptcDatasetBytes;
using qvtest::Ps3Block;
using Dataset = IptcDatasetBytes;

// A void function, because ASSERT_TRUE returns from the function it stands in and so cannot be
// used in Photo, which returns a path. A failure ends only this call: the test is marked as failed
// but the caller carries on.
void WriteJpegWithBlock(const fs::path& plain, const fs::path& target, const std::string& block) {
  ASSERT_TRUE(qvtest::WriteJpegWithBlock(plain, target, block));
}

// Gives each test its own temporary folder with a plain JPEG, from which Photo makes copies that
// carry the wanted datasets.
class IptcCaptionTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    plain = world.Temp() / "plain.jpg";
    qvtest::WriteFile(plain, devservice::MakeJpeg(7, 64, 48));
  }
  // Files are told apart by name alone, so a test that needs several photos at once must pass
  // different names.
  fs::path Photo(const std::string& name, const std::vector<Dataset>& datasets) {
    const fs::path path = world.Temp() / name;
    WriteJpegWithBlock(plain, path, Ps3Block(IptcBytes(datasets)));
    return path;
  }

  fs::path plain;
};

Dataset Caption(std::string bytes) {
  return qvtest::IptcCaptionDataset(std::move(bytes));
}
// Put in front of a caption dataset, this declares the file's text to be UTF-8.
const Dataset kUtf8Mark = qvtest::IptcUtf8Designation();

// Covers each branch of the conversion: valid UTF-8 with and without the mark, Latin-1, and marked
// bytes that are invalid, where the lone FF becomes the replacement character EF BF BD. The NUL
// case passes its length of 12 explicitly, since a plain literal would already end at "before" and
// test nothing.
TEST_F(IptcCaptionTest, CaptionsComeBackAsUtf8) {
  struct Case {
    const char* name;
    std::vector<Dataset> datasets;
    std::string expected;
  } cases[] = {
      {"plain ASCII", {Caption("Harbour at dawn")}, "Harbour at dawn"},
      {"UTF-8 marked as such",
       {kUtf8Mark, Caption("Caf\xc3\xa9 \xe2\x80\x94 \xe5\xa4\x9c")},
       "Caf\xc3\xa9 \xe2\x80\x94 \xe5\xa4\x9c"},
      {"UTF-8 without the mark", {Caption("S\xc3\xbc\xc3\x9f")}, "S\xc3\xbc\xc3\x9f"},
      {"Latin-1", {Caption("Caf\xe9 cr\xe8me \xa9")}, "Caf\xc3\xa9 cr\xc3\xa8me \xc2\xa9"},
      {"marked UTF-8 that is not", {kUtf8Mark, Caption("bad \xff end")}, "bad \xef\xbf\xbd end"},
      {"cut at a NUL", {Caption(std::string("before\0after", 12))}, "before"},
      {"the first of two", {Caption("first"), Caption("second")}, "first"},
  };
  // The counter gives each case a file of its own, so none reads a block left by the one before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIptcCaption caption;
    ASSERT_TRUE(
        caption.LoadFromJpeg(Photo("c" + std::to_string(n++) + ".jpg", c.datasets).c_str()));
    CString text;
    ASSERT_TRUE(caption.GetDataset("Caption", text));
    EXPECT_EQ(text.str(), c.expected);
  }
}

// `count` copies of `piece`.
std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text.append(piece);
  return text;
}

// The limit is 1,999 bytes of the converted text, not of the file's bytes. In the Latin-1 case
// 1,000 bytes grow to 2,000, and byte 1,999 is the first half of the last character, so 999
// characters or 1,998 bytes remain.
TEST_F(IptcCaptionTest, ALongCaptionIsCutOnACharacterBoundary) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"3,000 ASCII bytes", std::string(3000, 'a'), std::string(1999, 'a')},
      // 1,998 bytes and a two-byte character that would end past the limit.
      {"UTF-8", Repeated("b", 1998).append("\xc3\xa9").append("tail"), Repeated("b", 1998)},
      {"Latin-1 growing past it", Repeated("\xe9", 1000), Repeated("\xc3\xa9", 999)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIptcCaption caption;
    ASSERT_TRUE(caption.LoadFromJpeg(
        Photo("l" + std::to_string(n++) + ".jpg", {Caption(c.bytes)}).c_str()));
    CString text;
    ASSERT_TRUE(caption.GetDataset("Caption", text));
    EXPECT_EQ(text.str(), c.expected);
    // Checks the bound on its own as well, whatever the expected text of the case says.
    EXPECT_LE(text.GetLength(), 1999);
  }
}

// Separates the two ways of having no caption: a file without data fails to load, while one with
// only keywords loads and fails at the lookup. In both the output must keep its earlier value.
TEST_F(IptcCaptionTest, FilesWithoutACaptionLeaveTheTextAlone) {
  const Dataset keywords{IPTC_RECORD_APP_2, IPTC_TAG_KEYWORDS, "boats"};
  const fs::path noCaption = Photo("keywords.jpg", {keywords});
  const fs::path notJpeg = world.Temp() / "notes.jpg";
  qvtest::WriteFile(notJpeg, "just some text");
  struct Case {
    const char* name;
    fs::path path;
    bool hasData;
    const char* tag;
  } cases[] = {
      {"a JPEG without IPTC data", plain, false, "Caption"},
      {"IPTC data without a caption", noCaption, true, "Caption"},
      {"an unknown tag name", noCaption, true, "NoSuchTag"},
      {"a missing file", world.Temp() / "gone.jpg", false, "Caption"},
      {"not a JPEG", notJpeg, false, "Caption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIptcCaption caption;
    EXPECT_EQ(caption.LoadFromJpeg(c.path.c_str()), c.hasData);
    // A known value put in beforehand shows whether a failing call touched the output; an empty
    // string could not tell that from a cleared one.
    CString text = "unchanged";
    EXPECT_FALSE(caption.GetDataset(c.tag, text));
    EXPECT_EQ(text.str(), "unchanged");
  }
  // An object on which nothing was loaded must answer like one whose load failed.
  CIptcCaption none;
  CString text = "unchanged";
  EXPECT_FALSE(none.GetDataset("Caption", text)) << "nothing loaded";
}

// Each block is damaged at a different level: the dataset lengths, the dataset bytes, the resource
// size or the end of the data. The wanted result is the same for all: no caption and an untouched
// text.
TEST_F(IptcCaptionTest, ADamagedBlockGivesNoCaption) {
  const std::string good = IptcBytes({Caption("hidden")});
  // The byte strings are split after their last escape because a hex escape takes in every hex
  // digit that follows, so "\xf0" directly before "abc" would be read as one number. Explicit
  // lengths keep the count exact.
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      // A dataset whose length runs far past the block.
      {"dataset longer than the block", Ps3Block(std::string("\x1c\x02\x78\xff\xf0"
                                                             "abc",
                                                             8))},
      // An extended length of 4 bytes claiming 2 GiB.
      {"extended length", Ps3Block(std::string("\x1c\x02\x78\x80\x04\x7f\xff\xff\xff"
                                               "x",
                                               10))},
      {"garbage instead of datasets", Ps3Block("\x01\x02\x03\x04\x05\x06\x07")},
      {"resource size past the segment", Ps3Block(good, 0x7FFFFFF0u)},
      {"cut in the middle", Ps3Block(good.substr(0, good.size() / 2))},
      {"signature only", std::string("Photoshop 3.0\0", 14)},
  };
  int n = 0;
  // The result of loading is ignored on purpose: the test leaves open whether a damaged block
  // counts as data and fixes only that no caption comes out of it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = world.Temp() / ("d" + std::to_string(n++) + ".jpg");
    WriteJpegWithBlock(plain, path, c.block);
    CIptcCaption caption;
    (void)caption.LoadFromJpeg(path.c_str());
    CString text = "unchanged";
    EXPECT_FALSE(caption.GetDataset("Caption", text));
    EXPECT_EQ(text.str(), "unchanged");
  }
}

// The second load fails on a photo without a block, and the first caption must be gone all the
// same. Keeping the old data on failure would show one photo's caption under another.
TEST_F(IptcCaptionTest, LoadingAgainForgetsTheEarlierFile) {
  CIptcCaption caption;
  ASSERT_TRUE(caption.LoadFromJpeg(Photo("a.jpg", {Caption("first file")}).c_str()));
  EXPECT_FALSE(caption.LoadFromJpeg(plain.c_str()));
  CString text;
  EXPECT_FALSE(caption.GetDataset("Caption", text));
}

// Needs no files, so it does without the fixture. The credit is rewritten only when a "read"
// follows it: one that stands before "AFP PHOTO" changes nothing. With two after it the nearer one
// ends the replaced stretch, which is why "twice read" survives.
TEST(IptcCaptionCreditTest, AnAgencyCreditBecomesPhotoBy) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Fans cheer. AFP PHOTO / Jo Smith. Credit should read Jo Smith)",
       "Fans cheer. (Photo by Jo Smith)"},
      {"Storm. AFP PHOTO / N. N.", "Storm. AFP PHOTO / N. N."},
      {"Please read this. AFP PHOTO / A. B.", "Please read this. AFP PHOTO / A. B."},
      {"read first, AFP PHOTO then read twice read", "read first, (Photo by twice read"},
      {"no credit at all", "no credit at all"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CIptcCaption::RewriteAgencyCredit(c.text).str(), c.expected) << c.text;
}

}  // namespace
