// INCR reassembly of a selection another program sends in chunks. Input:
// the first byte is the size limit (in units of 16 bytes), the rest is
// split into chunks at each 0xFF byte (an empty chunk ends the transfer).
// The reader never holds more than its limit, fails on a chunk past the
// limit or after the end, and on success holds exactly the chunks joined.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/x11/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t limit = static_cast<size_t>(data[0]) * 16;
  platform::x11::IncrReader reader(limit);
  std::string joined;
  bool ended = false;
  bool over = false;
  bool late = false;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (true) {
    size_t cut = rest.find('\xFF');
    std::string_view chunk = rest.substr(0, cut);
    if (ended) late = true;
    if (chunk.empty()) {
      ended = true;
    } else if (!ended && !over) {
      if (joined.size() + chunk.size() > limit)
        over = true;
      else
        joined.append(chunk);
    }
    bool accepted = reader.Add(chunk);
    fuzz::Check(accepted == !(over || late),
                "chunks are refused exactly past the limit or the end");
    fuzz::Check(reader.data().size() <= limit, "never more than the limit");
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (reader.done() && !reader.failed()) {
    fuzz::Check(reader.data() == joined, "the chunks joined in order");
  }
  return 0;
}
