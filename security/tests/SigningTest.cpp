/*
 * Checks signing and base64 against digests computed separately with OpenSSL. The fixture gives
 * each test a session with kKey and serial 0. Every successful Sign uses up one serial while
 * Serial only reads it, so the expected numbers depend on the order of calls within a test. The
 * base64 tests that encode take the signing lock themselves, since they use the shared buffer
 * directly.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "security/secclient.h"
#include "security/secos.h"
#include "security/secutils.h"
#include "testsupport/PrivateWorld.h"

namespace {

// A 20-byte key and its base64 text, as the service sends it.
const uint8_t kKey[QVS_KEY_SIZE] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                    0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0xfe};
// Twenty bytes are six full groups and two bytes over, hence 28 characters with one "=" at the
// end.
const char kKeyText[] = "ABEiM0RVZneImaq7zN3u/wECA/4=";

// HMAC-SHA1 over the little-endian serial and the path, computed here with
// OpenSSL directly and encoded with OpenSSL's own base64.
std::string ExpectedDigest(const uint8_t* key, uint32_t serial, const std::string& path) {
  // Builds the signed bytes with shifts, lowest byte first, so the expectation does not depend on
  // the host's byte order.
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((serial >> (8 * i)) & 0xFF));
  bytes += path;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key, QVS_KEY_SIZE, reinterpret_cast<const unsigned char*>(bytes.data()),
       bytes.size(), mac, &length);
  unsigned char text[64] = {};
  EVP_EncodeBlock(text, mac, static_cast<int>(length));
  return reinterpret_cast<char*>(text);
}

class SigningTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    // secInit comes first because it clears the whole session, including any key.
    ASSERT_EQ(secInit(&session_), &session_);
    ASSERT_EQ(secSetKey(&session_, kKeyText), 0);
  }

  std::string Sign(const std::string& path) {
    char digest[QVS_DIGEST_TEXT_SIZE];
    // The filler makes a missing terminator visible instead of letting a stray zero byte hide it.
    memset(digest, 'x', sizeof(digest));
    // "<" is not in the base64 alphabet, so this result can never equal an expected digest.
    if (secMac(&session_, path.data(), path.size(), digest) != QVS_MCK_SZ) return "<failed>";
    return digest;
  }

  // Reads the serial back through its hexadecimal text; a refused call returns -1 and fails the
  // check.
  uint32_t Serial() {
    char text[16];
    EXPECT_GT(secGetSerial(&session_, text, sizeof(text)), 0);
    return static_cast<uint32_t>(strtoul(text, nullptr, 16));
  }

  SecSession session_;
};

TEST_F(SigningTest, DigestIsHmacOfLittleEndianSerialAndPath) {
  const std::string path = "/clients/7/loops/9/info";
  const std::string first = Sign(path);
  EXPECT_EQ(first, ExpectedDigest(kKey, 0, path));
  EXPECT_EQ(first.size(), 28u);
  EXPECT_EQ(first.back(), '=');
  // Each signature uses up one serial.
  EXPECT_EQ(Sign(path), ExpectedDigest(kKey, 1, path));
  EXPECT_EQ(Serial(), 2u);

  // Four different bytes make a wrong byte order show up, which serials 0 and 1 test only weakly;
  // the mixed case and "0x" test the parser as well.
  ASSERT_EQ(secSetSerial(&session_, "0x1a2B3c4d"), 0);
  EXPECT_EQ(Sign(path), ExpectedDigest(kKey, 0x1a2b3c4d, path));
  // The context keeps the last message.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(session_.message), path.size()), path);
}

// Changes one input at a time against the same base signature.
TEST_F(SigningTest, SerialKeyAndPathEachChangeTheDigest) {
  const std::string path = "/clients/7/servers";
  // Serial text is hexadecimal, so "10" means 0x10 in the expectations below.
  ASSERT_EQ(secSetSerial(&session_, "10"), 0);
  const std::string base = Sign(path);

  ASSERT_EQ(secSetSerial(&session_, "11"), 0);
  const std::string other_serial = Sign(path);

  // Signing moved the serial on, so it is set back to keep the path the only difference.
  ASSERT_EQ(secSetSerial(&session_, "10"), 0);
  const std::string other_path = Sign("/clients/7/server");

  uint8_t other_key[QVS_KEY_SIZE];
  memcpy(other_key, kKey, sizeof(other_key));
  other_key[19] = 0xff;
  // This text differs from kKeyText in one character, which changes only the last key byte from
  // 0xfe to 0xff.
  ASSERT_EQ(secSetKey(&session_, "ABEiM0RVZneImaq7zN3u/wECA/8="), 0);
  ASSERT_EQ(secSetSerial(&session_, "10"), 0);
  const std::string other_key_digest = Sign(path);

  EXPECT_EQ(base, ExpectedDigest(kKey, 0x10, path));
  EXPECT_EQ(other_key_digest, ExpectedDigest(other_key, 0x10, path));
  // The set keeps four entries only if all four digests differ.
  EXPECT_EQ(std::set<std::string>({base, other_serial, other_path, other_key_digest}).size(), 4u);
}

// Two sessions with their own keys signing in turn (the replication and the
// notification thread do): each digest is its own key's, also after the
// other session is destroyed or re-keyed.
TEST_F(SigningTest, SessionsSigningInTurnKeepTheirKeys) {
  uint8_t other_key[QVS_KEY_SIZE];
  memcpy(other_key, kKey, sizeof(other_key));
  other_key[19] = 0xff;
  SecSession other;
  ASSERT_EQ(secInit(&other), &other);
  ASSERT_EQ(secSetKey(&other, "ABEiM0RVZneImaq7zN3u/wECA/8="), 0);
  // Signs with the second session, whose serial starts at 0 and advances once per round.
  auto sign_other = [&other](const std::string& path) {
    char digest[QVS_DIGEST_TEXT_SIZE];
    return secMac(&other, path.data(), path.size(), digest) == QVS_MCK_SZ ? std::string(digest)
                                                                          : "<failed>";
  };
  for (uint32_t round = 0; round < 3; ++round) {
    // The decimal texts "0", "10" and "20" are read as hexadecimal, giving 0x0, 0x10 and 0x20.
    ASSERT_EQ(secSetSerial(&session_, std::to_string(10 * round).c_str()), 0);
    EXPECT_EQ(Sign("/a"), ExpectedDigest(kKey, 0x10 * round, "/a"));
    // Switching keys between two signatures of the first session makes the kept HMAC context
    // change hands twice a round.
    EXPECT_EQ(sign_other("/a"), ExpectedDigest(other_key, round, "/a"));
    EXPECT_EQ(Sign("/a"), ExpectedDigest(kKey, 0x10 * round + 1, "/a"));
  }
  ASSERT_EQ(secDestroy(&other), 0);
  // The last round set 0x20 and signed twice, so 0x22 is next.
  EXPECT_EQ(Sign("/b"), ExpectedDigest(kKey, 0x22, "/b"));
  ASSERT_EQ(secSetKey(&session_, "ABEiM0RVZneImaq7zN3u/wECA/8="), 0);
  // A new key leaves the serial alone, so counting goes on at 0x23 under the other key.
  EXPECT_EQ(Sign("/b"), ExpectedDigest(other_key, 0x23, "/b"));
}

// 0xFFFFFFFF is skipped when counting, because secSetSerial uses that value to report failure.
TEST_F(SigningTest, SerialWrapsPastFfffffffeToZero) {
  ASSERT_EQ(secSetSerial(&session_, "fffffffe"), 0);
  EXPECT_EQ(Sign("/a"), ExpectedDigest(kKey, 0xfffffffe, "/a"));
  EXPECT_EQ(Serial(), 0u);

  // A stored 0xFFFFFFFF is reported, still used once, then followed by 0.
  EXPECT_EQ(secSetSerial(&session_, "ffffffff"), -1);
  EXPECT_EQ(Sign("/a"), ExpectedDigest(kKey, 0xffffffff, "/a"));
  EXPECT_EQ(Serial(), 0u);
}

// Covers leading blanks, the prefix, upper case, trailing characters, a value beyond 32 bits and
// text without digits.
TEST_F(SigningTest, SerialTextForms) {
  struct Case {
    const char* text;
    uint32_t serial;
    int result;
  } cases[] = {
      {"  0x10", 0x10, 0}, {"ABCdef", 0xabcdef, 0},
      {"12zz", 0x12, 0},   {"123456789", 0xffffffff, -1},
      {"", 0, 0},          {"0", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secSetSerial(&session_, c.text), c.result) << c.text;
    // The serial is compared even where -1 is returned, since the value is stored all the same.
    EXPECT_EQ(Serial(), c.serial) << c.text;
  }
  char text[16];
  // Leading zeros and upper case are not kept: "00ABC" comes back as the three characters "abc".
  ASSERT_EQ(secSetSerial(&session_, "00ABC"), 0);
  EXPECT_EQ(secGetSerial(&session_, text, sizeof(text)), 3);
  EXPECT_STREQ(text, "abc");
  // A buffer too small for the text is refused rather than overrun.
  char small[2];
  EXPECT_EQ(secGetSerial(&session_, small, sizeof(small)), -1);
}

TEST_F(SigningTest, KeyMustDecodeToExactlyTwentyBytes) {
  // 19 and 21 bytes are refused, as is text past the key; the key stays.
  const char* refused[] = {"ABEiM0RVZneImaq7zN3u/wEC",      // 18 bytes
                           "ABEiM0RVZneImaq7zN3u/wECAw==",  // 19 bytes
                           "ABEiM0RVZneImaq7zN3u/wECA/4B",  // 21 bytes
                           "ABEiM0RVZneImaq7zN3u/wECA/4BAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f",
                           ""};
  for (const char* text : refused)
    EXPECT_EQ(secSetKey(&session_, text), -1) << text;
  // Decoding goes through a temporary array, so none of the refused texts changed a byte of the
  // key.
  EXPECT_EQ(memcmp(session_.key, kKey, QVS_KEY_SIZE), 0);
  // Refused keys do not move the serial either; this is still signature 0.
  EXPECT_EQ(Sign("/p"), ExpectedDigest(kKey, 0, "/p"));
}

TEST_F(SigningTest, InvalidContextsAndArgumentsAreRefused) {
  char digest[QVS_DIGEST_TEXT_SIZE];
  // A null message is refused even with length 0.
  EXPECT_EQ(secMac(&session_, nullptr, 0, digest), 0);
  EXPECT_EQ(secMac(&session_, "/p", 2, nullptr), 0);
  EXPECT_EQ(secMac(nullptr, "/p", 2, digest), 0);
  EXPECT_EQ(secInit(nullptr), nullptr);
  // None of the refused calls used up a serial.
  EXPECT_EQ(Serial(), 0u);

  ASSERT_EQ(secDestroy(&session_), 0);
  // The key is gone with the context.
  for (uint8_t byte : session_.key)
    EXPECT_EQ(byte, 0x64);
  // The fill also replaced the magic number, so every further operation refuses the session, a
  // second secDestroy included.
  EXPECT_EQ(secMac(&session_, "/p", 2, digest), 0);
  EXPECT_EQ(secSetKey(&session_, kKeyText), -1);
  EXPECT_EQ(secSetSerial(&session_, "1"), -1);
  EXPECT_EQ(secGetSerial(&session_, digest, sizeof(digest)), -1);
  EXPECT_EQ(secDestroy(&session_), -1);
}

TEST_F(SigningTest, ReportsGoToTheHookWithoutSecrets) {
  // Static, because the hook is a plain function pointer and its lambda therefore cannot capture a
  // local.
  static std::vector<std::string> lines;
  // Static contents outlive the test body, so a repeated run would otherwise start with old lines.
  lines.clear();
  SecLogHook previous = secSetLogHook([](const char* text) { lines.emplace_back(text); });
  // Eight base64 characters give at most 6 bytes, so the key is refused with a report.
  secSetKey(&session_, "c2VjcmV0");
  // Succeeds without a report; the third call then fails on the destroyed session, which makes two
  // lines in total.
  secDestroy(&session_);
  char digest[QVS_DIGEST_TEXT_SIZE];
  secMac(&session_, "/p", 2, digest);
  // Restored before the checks, since a failing ASSERT leaves the test at once.
  secSetLogHook(previous);

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Assertion failed: slen == QVS_KEY_SIZE, file secclient.cpp, line 114");
  EXPECT_EQ(lines[1],
            "Assertion failed: sid && msg && dst && sid->magic == CLIENT_MAGIC_NUMBER, file "
            "secclient.cpp, line 143");
  for (const std::string& line : lines)
    EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos);
}

// 1500 bytes exceed the 988 the session keeps, so the digest must cover more than the stored copy.
TEST_F(SigningTest, LongMessagesAreSignedWholeAndKeptInPart) {
  const std::string path(1500, 'p');
  EXPECT_EQ(Sign(path), ExpectedDigest(kKey, 0, path));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(session_.message), QVS_MSG_SIZE),
            path.substr(0, QVS_MSG_SIZE));
}

TEST_F(SigningTest, ConcurrentSignersNeverShareASerial) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  // Each thread appends to its own list, and the outer vector never grows while they run, so the
  // lists need no lock.
  std::vector<std::vector<std::string>> digests(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        digests[t].push_back(Sign("/clients/1/notifications"));
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  std::set<std::string> expected;
  // Four threads with 250 signatures each must use exactly the serials 0 to 999.
  for (uint32_t serial = 0; serial < kThreads * kPerThread; ++serial) {
    expected.insert(ExpectedDigest(kKey, serial, "/clients/1/notifications"));
  }
  std::set<std::string> seen;
  for (const auto& list : digests)
    seen.insert(list.begin(), list.end());
  // Sets are compared because the order in which threads get serials is not fixed. With 1000
  // signatures, a serial used twice would leave another one missing.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Serial(), static_cast<uint32_t>(kThreads * kPerThread));
}

TEST(Base64Test, EncodesPaddingAsRfc4648) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  // base64Encode takes no lock itself, and the returned text stays in the shared buffer while it
  // is compared.
  std::lock_guard<std::mutex> lock(SecSigningLock());
  for (const Case& c : cases) {
    size_t length = c.bytes.size();
    const char* text = base64Encode(c.bytes.data(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, strlen(c.text));
  }
  // 93 bytes give 124 characters and fit; 94 bytes (128 with the NUL) do not.
  std::string big(93, 'a');
  size_t length = big.size();
  EXPECT_NE(base64Encode(big.data(), &length), nullptr);
  big.push_back('a');
  // Set again because the previous call replaced the input length with the text length, 124.
  length = big.size();
  EXPECT_EQ(base64Encode(big.data(), &length), nullptr);
}

// Sets the flag by hand to imitate an encoding in progress; the refusal also goes through
// secAssert.
TEST(Base64Test, BusyBufferGivesNoText) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  secutils_internal::_buffer64.locked = true;
  size_t length = 3;
  EXPECT_EQ(base64Encode("abc", &length), nullptr);
  // The flag belongs to the whole process, so leaving it set would make later signatures fail.
  secutils_internal::_buffer64.locked = false;
  EXPECT_NE(base64Encode("abc", &length), nullptr);
}

TEST(Base64Test, DecodesAndReportsMalformedEndings) {
  struct Case {
    const char* text;
    std::string bytes;
    bool error;
  } cases[] = {
      {"Zm9vYg==", "foob", false},
      {"Zm9vYmE=", "fooba", false},
      {"Zm9v\r\nYmFy", "foobar", false},  // characters outside the alphabet are passed over
      {"Zm9vY", "foo", true},             // ends inside a group
      {"Zm9v=", "foo", true},             // "=" at position 0
      {"Zm9vY===", "foo", true},          // "=" at position 1
      {"Zm9vYg=x", "foob", true},         // "=" at position 2 without its partner
  };
  for (const Case& c : cases) {
    uint8_t out[16] = {};
    // Starts as the opposite of the expected value, so the check fails if the decoder never writes
    // it.
    bool error = !c.error;
    const size_t length = base64Decode(c.text, out, sizeof(out), &error);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Only `capacity` bytes are written; the full count is still reported.
  uint8_t two[3] = {0, 0, 0x5a};
  bool error = false;
  // The text decodes to 6 bytes but only 2 may be written; the third array byte is a marker that
  // must survive.
  EXPECT_EQ(base64Decode("Zm9vYmFy", two, 2, &error), 6u);
  EXPECT_EQ(two[0], 'f');
  EXPECT_EQ(two[2], 0x5a);
}

}  // namespace
