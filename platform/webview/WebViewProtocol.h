#pragma once
// The pipe protocol between the program and its web view helper process
// (qv-webview). Both directions carry frames:
//
//   <length> ':' <payload> '\n'
//
// <length> is the payload's size in bytes, in decimal, 1 to 6 digits, at
// most kMaxPayload. The payload is tab-separated fields, the first the verb.
// Fields are UTF-8 without control characters; free text (titles, error
// texts) has its control characters turned into spaces when encoded, and a
// URL that holds one is refused by the sender.
//
// Program to helper:
//   navigate <url>                      load a page
//   decide <id> use|ignore              answer to a "before" question
//   bounds <x> <y> <width> <height>     place the view in the host window
//   show 0|1                            map or unmap the view
//   stop                                stop the current load
//   focus 0|1                           the view has our focus or lost it:
//                                       keys go to the page only while 1
// Helper to program:
//   ready                               the view exists in the host window
//   before <id> <url> <frame> <user>    a frame's page is about to show and
//                                       waits for "decide"; <frame> is main
//                                       (the page itself) or sub (a frame
//                                       in it), <user> 1 when a user's action
//                                       (or the program's navigate) started
//                                       it, else 0
//   new-window <url>                    the page asked for a new window
//   committed <url>                     the first bytes of a page arrived
//   loaded <url>                        a page finished loading
//   failed <url> <code> <text>          a page failed to load: WebKit's
//                                       error code, or one of the kFailed
//                                       codes below
//   title <text>                        the page title changed
//   history <back 0|1> <forward 0|1>    what back and forward can do
//   focus-in                            a click put the focus into the page
//   focus-out next|prev                 Tab (or Shift+Tab) left the page
//
// The reader checks the framing, the verb, the field count and each field's
// form; anything else is an error that the reader reports and keeps (a
// broken stream is never resynchronised).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::webview {

constexpr size_t kMaxPayload = 65536;

// "failed" codes of our own, beside WebKit's (which are positive).
constexpr int kFailedProcessEnded = -1;  // the page's web process ended
constexpr int kFailedRefused = -2;       // the page went where it may not

enum class Direction { kToHelper, kFromHelper };

struct Message {
  std::string verb;
  std::vector<std::string> fields;  // after the verb
};

// One frame for the message; nullopt when a field cannot be sent (a URL or
// number field with a control character, or a payload above kMaxPayload).
std::optional<std::string> Encode(const Message& message);
// Control characters of free text as spaces, invalid UTF-8 as '?'.
std::string CleanText(std::string_view text);

// Decodes frames from a byte stream as it arrives.
class FrameReader {
 public:
  explicit FrameReader(Direction direction) : direction_(direction) {}

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message; nullopt when more bytes are needed or the
  // stream is broken (then error() says why, for good).
  std::optional<Message> Next();
  const std::string& error() const { return error_; }
  bool broken() const { return !error_.empty(); }

 private:
  std::optional<Message> Fail(std::string why);

  Direction direction_;
  std::string buffer_;
  size_t start_ = 0;
  std::string error_;
};

// A decimal field as a number in [min, max]; nullopt otherwise.
std::optional<int64_t> ParseNumber(std::string_view field, int64_t min, int64_t max);

}  // namespace platform::webview
