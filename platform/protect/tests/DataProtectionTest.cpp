/*
 * Exercises protecting and opening against a real key file in the private folders that the
 * fixture's base class provides. The tests cover the round trip, damaged blobs, a replaced key and
 * key files that are refused or tightened. Blobs made from kSecret are 61 bytes long: 5 header, 12
 * nonce, 28 text and 16 tag. The byte positions and cut lengths used below follow from that
 * layout.
 */
#include "platform/protect/DataProtection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "q1w2e3r4t5y6u7i8o9p0a1s2d3f=";
constexpr char kPurpose[] = "SecretKey";

class DataProtectionTest : public qvtest::PrivateWorldTest {
 protected:
  // A failed ProtectData is recorded but does not stop the test; the blob returned is then empty.
  std::vector<uint8_t> Protect(const std::string& text) {
    std::vector<uint8_t> blob;
    EXPECT_TRUE(platform::ProtectData(text, kPurpose, &blob));
    return blob;
  }
  static bool Open(const std::vector<uint8_t>& blob,
                   std::string* out,
                   const std::string& purpose = kPurpose) {
    return platform::UnprotectData(blob.data(), blob.size(), purpose, out);
  }
};

TEST_F(DataProtectionTest, RoundTripHidesTheTextUnderAPrivateKeyFile) {
  const std::vector<uint8_t> blob = Protect(kSecret);
  const std::string bytes(blob.begin(), blob.end());
  EXPECT_EQ(bytes.find(kSecret), std::string::npos);
  // Looks for a fragment too, so a text left partly in the clear would also be noticed.
  EXPECT_EQ(bytes.find("q1w2e3"), std::string::npos);
  EXPECT_TRUE(platform::LooksProtected(blob.data(), blob.size()));

  std::string opened;
  ASSERT_TRUE(Open(blob, &opened));
  EXPECT_EQ(opened, kSecret);

  const fs::path key = platform::ProtectionKeyPath();
  EXPECT_EQ(key, world.ConfigHome() / "quorvale/protect.key");
  struct stat info {};
  ASSERT_EQ(stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  // No temporary key file is left beside it.
  int files = 0;
  // Counts every entry in the key's folder; the key itself must be the only one.
  for (const auto& entry : fs::directory_iterator(key.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(DataProtectionTest, EveryBlobHasItsOwnNonceAndTheEmptyTextWorks) {
  const std::vector<uint8_t> first = Protect(kSecret);
  const std::vector<uint8_t> second = Protect(kSecret);
  // Text, purpose and key are the same for both, so the random nonce is what makes the blobs
  // differ.
  EXPECT_NE(first, second);
  // Starts non-empty, so the check shows that opening an empty text really overwrites the output.
  std::string opened = "x";
  ASSERT_TRUE(Open(Protect(""), &opened));
  EXPECT_EQ(opened, "");
}

TEST_F(DataProtectionTest, AChangedOrCutBlobOrAnotherPurposeDoesNotOpen) {
  const std::vector<uint8_t> blob = Protect(kSecret);
  std::string opened;
  EXPECT_FALSE(Open(blob, &opened, "SomethingElse"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  // One flipped bit in the version, the nonce, the text and the tag.
  for (size_t at : {size_t{4}, size_t{6}, size_t{20}, blob.size() - 1}) {
    std::vector<uint8_t> changed = blob;
    changed[at] ^= 0x01;
    EXPECT_FALSE(Open(changed, &opened)) << "byte " << at;
  }
  // Lengths 0 and 4 are too short for the header and 20 is below the 33 bytes of overhead. Length
  // 60 passes the size checks and fails only when the tag is verified, since the last 16 bytes are
  // no longer the tag.
  for (size_t length : {size_t{0}, size_t{4}, size_t{20}, blob.size() - 1}) {
    std::vector<uint8_t> cut(blob.begin(), blob.begin() + length);
    EXPECT_FALSE(Open(cut, &opened)) << "length " << length;
  }
  // None of the failed attempts may have written to the output.
  EXPECT_TRUE(opened.empty());
}

TEST_F(DataProtectionTest, PlainTextIsNeverTakenForABlob) {
  const std::string plain = kSecret;
  EXPECT_FALSE(platform::LooksProtected(plain.data(), plain.size()));
  // Has the letters of the magic but not the NUL before them, so the very first byte already
  // differs.
  EXPECT_FALSE(platform::LooksProtected("QVP\x01 text", 9));
  std::string opened;
  EXPECT_FALSE(platform::UnprotectData(plain.data(), plain.size(), kPurpose, &opened));
}

TEST_F(DataProtectionTest, AnotherKeyCannotOpenTheBlob) {
  const std::vector<uint8_t> blob = Protect(kSecret);
  // Without a key file the blob itself is still well formed, so the error names the missing file
  // and not bad data.
  fs::remove(platform::ProtectionKeyPath());
  std::string opened;
  EXPECT_FALSE(Open(blob, &opened));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Opening never makes a key.
  EXPECT_FALSE(fs::exists(platform::ProtectionKeyPath()));

  Protect("something");  // makes a new key
  EXPECT_FALSE(Open(blob, &opened));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(DataProtectionTest, AnUnusableKeyFileIsRefusedAndKept) {
  const fs::path key = platform::ProtectionKeyPath();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"short", [](const fs::path& p) { qvtest::WriteFile(p, "too short"); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"link",
       [](const fs::path& p) {
         // The target has the right size for a key, so the refusal is due to the link and not to
         // what it points at.
         qvtest::WriteFile(p.parent_path() / "elsewhere", std::string(32, 'k'));
         fs::create_symlink(p.parent_path() / "elsewhere", p);
       }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, since each one puts a different kind of entry at the
    // same path.
    fs::remove_all(key.parent_path());
    fs::create_directories(key.parent_path());
    c.make(key);
    std::vector<uint8_t> blob;
    EXPECT_FALSE(platform::ProtectData(kSecret, kPurpose, &blob)) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.name;
    // symlink_status does not follow links, so this checks that the link itself is still there.
    EXPECT_TRUE(fs::exists(fs::symlink_status(key))) << c.name;
  }
}

TEST_F(DataProtectionTest, AKeyFileOthersCouldReadIsTightened) {
  const std::vector<uint8_t> blob = Protect(kSecret);
  const fs::path key = platform::ProtectionKeyPath();
  // Loosens the mode after the key was made; opening the blob must both succeed and bring the mode
  // back to 0600.
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  std::string opened;
  ASSERT_TRUE(Open(blob, &opened));
  EXPECT_EQ(opened, kSecret);
  struct stat info {};
  ASSERT_EQ(stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
