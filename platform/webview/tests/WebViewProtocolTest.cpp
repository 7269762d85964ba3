/*
 * Exercises the encoder, the reader, the text cleaner and the number parser. The round trip and
 * the malformed cases feed the same bytes both whole and one at a time, because the outcome must
 * not depend on where the stream is cut. Malformed input is written by hand or built with a local
 * framing helper, since Encode would refuse part of it.
 */
#include "platform/webview/WebViewProtocol.h"

#include <gtest/gtest.h>

namespace platform::webview {
namespace {

// Frames a payload without any check, so that bad verbs and fields reach the reader behind a
// correct length.
std::string Frame(const std::string& payload) {
  return std::to_string(payload.size()) + ":" + payload + "\n";
}

TEST(WebViewProtocolTest, MessagesSurviveTheTripWhateverTheChunks) {
  // All of these travel from helper to program, as the reader below expects. The code -2147012894
  // has exactly the eleven characters ParseNumber allows, and the space in the first URL is legal
  // because only control characters are barred.
  std::vector<Message> sent = {
      {"ready", {}},
      {"before", {"7", "http://127.0.0.1:8080/a?b=c d", "main", "1"}},
      {"before", {"8", "qv://JoinLoop?1/t", "sub", "0"}},
      {"title", {"Ünïcode — title"}},
      {"failed", {"https://x.test/", "-2147012894", "Timed out"}},
      {"history", {"1", "0"}},
      {"focus-in", {}},
      {"focus-out", {"prev"}},
  };
  std::string stream;
  for (const auto& message : sent)
    stream += *Encode(message);
  // Whole, then a byte at a time: frames split anywhere come out the same.
  for (size_t chunk : {stream.size(), size_t{1}}) {
    FrameReader reader(Direction::kFromHelper);
    std::vector<Message> got;
    for (size_t i = 0; i < stream.size(); i += chunk) {
      reader.Feed(std::string_view(stream).substr(i, chunk));
      // Fed whole, the stream holds all eight messages at once, so Next is called until it has no
      // more.
      while (auto message = reader.Next())
        got.push_back(*message);
    }
    ASSERT_FALSE(reader.broken()) << reader.error();
    // Has to stop the test on a mismatch, because the loop below indexes both vectors by the same
    // count.
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].verb, sent[i].verb);
      EXPECT_EQ(got[i].fields, sent[i].fields);
    }
  }
}

TEST(WebViewProtocolTest, MalformedOrHostileFramesBreakTheStreamForGood) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // With the verb and the tab in front, the payload comes to 65542 bytes, six above the limit.
  const std::string long_title(kMaxPayload, 'x');
  const Case cases[] = {
      {"length not a number", "1x:ready\n"},
      {"length with a sign", "-5:ready\n"},
      {"length of seven digits", "1234567:"},
      {"length above the limit", std::to_string(kMaxPayload + 1) + ":"},
      {"length zero", "0:\n"},
      {"length with a leading zero", "05:ready\n"},
      {"no newline after the payload", "5:readyX"},
      {"unknown verb", Frame("explode")},
      {"verb of the other direction", Frame("navigate\thttp://a.test/")},
      {"too few fields", Frame("before\t1\thttp://a.test/\tmain")},
      {"too many fields", Frame("ready\t1")},
      {"id zero", Frame("before\t0\thttp://a.test/\tmain\t1")},
      {"id beyond 31 bits", Frame("before\t2147483648\thttp://a.test/\tmain\t1")},
      {"id with spaces", Frame("before\t 1\thttp://a.test/\tmain\t1")},
      // The frame is told, never a name a page chose.
      {"frame neither main nor sub", Frame("before\t1\thttp://a.test/\t\t1")},
      {"frame by name", Frame("before\t1\thttp://a.test/\tads\t0")},
      {"focus leaving sideways", Frame("focus-out\tup")},
      {"focus given by the helper", Frame("focus\t1")},
      {"empty url", Frame("loaded\t")},
      {"flag other than 0 or 1", Frame("history\t2\t0")},
      {"control character in text", Frame("title\tbad\x01title")},
      {"carriage return in a url", Frame("loaded\thttp://a.test/\r")},
      {"invalid UTF-8", Frame("title\t\xC3\x28")},
      {"overlong UTF-8", Frame("title\t\xC0\xAF")},
      {"UTF-16 surrogate", Frame("title\t\xED\xA0\x80")},
      {"code out of range", Frame("failed\thttp://a.test/\t99999999999\tx")},
      {"title above the limit", Frame("title\t" + long_title)},
      {"long length running into text", "2600000000title:"},
  };
  for (const auto& c : cases) {
    FrameReader reader(Direction::kFromHelper);
    reader.Feed(c.bytes);
    EXPECT_FALSE(reader.Next()) << c.what;
    EXPECT_TRUE(reader.broken()) << c.what;
    // A byte at a time, as a pipe may deliver it: the same verdict.
    FrameReader slow(Direction::kFromHelper);
    for (char byte : c.bytes) {
      slow.Feed(std::string_view(&byte, 1));
      while (slow.Next()) {
      }
    }
    // Comparing the texts shows that both readers failed for the same reason, not merely that both
    // failed.
    EXPECT_EQ(slow.error(), reader.error()) << c.what;
    // Good frames after a bad one are not read: the stream cannot be
    // trusted to be in step any more.
    reader.Feed(Frame("ready"));
    EXPECT_FALSE(reader.Next()) << c.what;
  }
}

TEST(WebViewProtocolTest, WaitsForWholeFramesWithoutFailing) {
  FrameReader reader(Direction::kToHelper);
  // The pieces cut the length "26" in two and then the URL. After "yz" the payload is complete and
  // only the newline is missing, which still means waiting.
  for (const char* part : {"", "2", "6:navigate\thttp://a.test/x", "yz"}) {
    reader.Feed(part);
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.broken()) << reader.error();
  }
  reader.Feed("\n");
  auto message = reader.Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->fields[0], "http://a.test/xyz");
}

TEST(WebViewProtocolTest, EncodingRefusesWhatCouldBreakAFrame) {
  EXPECT_FALSE(Encode({"navigate", {"http://a.test/\n5:stop"}}));
  // Sent as it is, the tab would turn one URL into two fields.
  EXPECT_FALSE(Encode({"navigate", {"http://a.test/\tx"}}));
  // The text alone fills the limit, so the verb and the tab push it over.
  EXPECT_FALSE(Encode({"title", {std::string(kMaxPayload, 'x')}}));
  // Free text is cleaned instead, so a page title always gets through.
  EXPECT_EQ(CleanText("a\tb\nc\x7F"
                      "d\xFF"),
            "a b c d?");
  // The lone lead byte at the end becomes '?', so the cleaned text passes the check in Encode.
  EXPECT_TRUE(Encode({"title", {CleanText("a\tb\n\xC3")}}));
}

TEST(WebViewProtocolTest, NumbersAreStrictlyDecimal) {
  EXPECT_EQ(ParseNumber("0", 0, 10), 0);
  EXPECT_EQ(ParseNumber("-32768", -32768, 32767), -32768);
  // "11" is well formed and fails only for being above the maximum of 10; the others fail for
  // their form.
  for (const char* bad : {"", "-", "+1", "01", "-0", "1.0", "0x10", " 1", "11"}) {
    EXPECT_FALSE(ParseNumber(bad, -100, 10)) << bad;
  }
}

}  // namespace
}  // namespace platform::webview
