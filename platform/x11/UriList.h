#pragma once
// text/uri-list decoding and encoding, and INCR reassembly: both read what
// another program sends, so both stay strict and bounded.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

// The local files of a text/uri-list: "file://" URIs of this host (empty
// or "localhost"), percent-decoded, in order. Comments, other schemes,
// malformed URIs and names of PATH_MAX bytes or more are skipped; *skipped
// counts them.
std::vector<std::string> DecodeUriList(std::string_view list, int* skipped = nullptr);
// A text/uri-list for local paths, percent-encoding what needs it.
std::string EncodeUriList(const std::vector<std::string>& paths);

// Collects the chunks of an INCR transfer. A chunk past the size limit or
// after the end fails the transfer.
class IncrReader {
 public:
  explicit IncrReader(size_t limit) : limit_(limit) {}
  // False once the transfer failed. An empty chunk ends it.
  bool Add(std::string_view chunk);
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  const std::string& data() const { return data_; }

 private:
  size_t limit_;
  std::string data_;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace platform::x11
