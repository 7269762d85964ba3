#pragma once
// The two files of the message list, msg.dat and exclMesg.dat: their XML
// form, and reading and replacing them on disk. Reading is bounded (size,
// nesting and attributes) before the parser sees a byte, so a damaged or hostile file costs
// a log line, never a crash. Replacing goes through the file kit
// (platform/files), so a crash or a power cut leaves the old or the new
// file.
#include <cstddef>
#include <string>
#include <vector>

#include "replication/messages/CMessageItem.h"

class TiXmlDocument;

namespace message_files {

// Larger files are not read: 50 messages of long texts, every character
// escaped, fit with room to spare (as do thousands of excluded loops).
constexpr size_t kMaxFileSize = 512 * 1024;
// The files are three levels deep; anything far deeper is not ours.
constexpr int kMaxDepth = 16;
// A message carries nine attributes; the parser's cost grows with the
// square of one element's count.
constexpr size_t kMaxElementAttributes = 16;
constexpr size_t kMaxAttributes = 65536;

enum class ReadResult { kRead, kMissing, kRejected };

// Parses `text` into `document`: kRejected (with the reason) when it is
// larger than kMaxFileSize, holds a zero byte, nests deeper than kMaxDepth,
// has more attributes than the bounds above or is not well-formed XML with
// a root element.
ReadResult ParseXml(const std::string& text, TiXmlDocument& document, std::string& reason);
// The same for a file; kMissing when there is no such file, kRejected also
// when it is not a regular file or cannot be read.
ReadResult ReadXmlFile(const std::string& path, TiXmlDocument& document, std::string& reason);
// Replaces the file with `text`; false (with the reason) when the file could
// not be written whole. The old file is then untouched.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& reason);

struct StoredMessage {
  std::string key;
  CMessageItem message;
};

// The messages of a msg.dat document in file order, skipping entries
// without a key or data; attributes that are missing keep the record's
// defaults. False (nothing read) when the root is not "messageslist" in
// any letter case.
bool ReadMessages(const TiXmlDocument& document,
                  int& unreadCount,
                  std::vector<StoredMessage>& messages);
std::string WriteMessages(int unreadCount, const std::vector<StoredMessage>& messages);

// The ids of an exclMesg.dat document in file order (0 for a "loop" element
// without one). False (nothing read) when the root is not "exclusionlist" in
// any letter case.
bool ReadExcludedLoops(const TiXmlDocument& document, std::vector<int>& loopIds);
std::string WriteExcludedLoops(const std::vector<int>& loopIds);

}  // namespace message_files
