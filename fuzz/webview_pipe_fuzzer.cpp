// The web view helper's pipe as the program reads it (FrameReader, helper
// to program). Input: the first byte sets the size of the pieces the rest
// arrives in (1 to 256 bytes), as the pipe may cut it anywhere. Whatever
// the pieces, the messages and the error are those of the whole stream at
// once; every message read is exactly the bytes it came from, has the
// fields its verb needs, and the number fields the program dereferences
// parse.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/webview/WebViewProtocol.h"

namespace {

using platform::webview::Direction;
using platform::webview::FrameReader;
using platform::webview::Message;
using platform::webview::ParseNumber;

struct Read {
  std::vector<Message> messages;
  bool broken = false;
  std::string error;
};

Read ReadInPieces(std::string_view stream, size_t piece) {
  FrameReader reader(Direction::kFromHelper);
  Read read;
  for (size_t i = 0; i < stream.size(); i += piece) {
    reader.Feed(stream.substr(i, piece));
    while (auto message = reader.Next())
      read.messages.push_back(std::move(*message));
  }
  read.broken = reader.broken();
  read.error = reader.error();
  return read;
}

size_t FieldsOf(const std::string& verb) {
  if (verb == "ready" || verb == "focus-in") return 0;
  if (verb == "before") return 4;
  if (verb == "failed") return 3;
  if (verb == "history") return 2;
  if (verb == "new-window" || verb == "committed" || verb == "loaded" || verb == "title" ||
      verb == "focus-out") {
    return 1;
  }
  fuzz::Fail("a verb the program does not know");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = static_cast<size_t>(data[0]) + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  Read whole = ReadInPieces(stream, stream.size() + 1);
  Read cut = ReadInPieces(stream, piece);
  fuzz::Check(whole.broken == cut.broken && whole.error == cut.error, "the same error in pieces");
  fuzz::Check(whole.messages.size() == cut.messages.size(), "the same messages in pieces");

  std::string again;
  for (size_t i = 0; i < whole.messages.size(); ++i) {
    const Message& message = whole.messages[i];
    fuzz::Check(message.verb == cut.messages[i].verb && message.fields == cut.messages[i].fields,
                "the same message in pieces");
    fuzz::Check(message.fields.size() == FieldsOf(message.verb), "the fields its verb needs");
    if (message.verb == "before") {
      fuzz::Check(ParseNumber(message.fields[0], 1, 0x7FFFFFFF).has_value(), "a question's id");
      fuzz::Check(message.fields[2] == "main" || message.fields[2] == "sub", "a frame");
    }
    if (message.verb == "focus-out") {
      fuzz::Check(message.fields[0] == "next" || message.fields[0] == "prev", "a side");
    }
    if (message.verb == "failed") {
      fuzz::Check(ParseNumber(message.fields[1], INT32_MIN, INT32_MAX).has_value(), "a code");
    }
    auto frame = platform::webview::Encode(message);
    fuzz::Check(frame.has_value(), "a message read can be written");
    again += *frame;
  }
  // What was read is the stream's start, byte for byte.
  fuzz::Check(stream.substr(0, again.size()) == again, "messages are the bytes they came from");
  if (!whole.broken) {
    // The rest is at most one frame in waiting.
    fuzz::Check(stream.size() - again.size() <= 8 + platform::webview::kMaxPayload,
                "one frame waits");
  }
  return 0;
}
