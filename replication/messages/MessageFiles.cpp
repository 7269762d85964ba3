/*
 * Turns the message list and the excluded loop ids into XML text and back, and moves that text
 * between memory and disk. A read starts in ReadXmlFile, which limits what it takes from the disk,
 * passes through ParseXml, which checks the text before TinyXML gets it, and ends in ReadMessages
 * or ReadExcludedLoops, which walk the parsed tree. A write runs the other way: WriteMessages or
 * WriteExcludedLoops builds a tree and prints it, and ReplaceFile stores the string. The functions
 * share no state, and the readers append to the vectors they are given.
 */
#include "replication/messages/MessageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/XmlDepth.h"
#include "platform/CString.h"
#include "platform/com/Bstr.h"
#include "platform/files/SafeFileWriter.h"

namespace message_files {
using Fd = platform::files::UniqueFd;

ReadResult ParseXml(const std::string& text, TiXmlDocument& document, std::string& reason) {
  // A text of exactly 524288 bytes still passes. This check stands first so that the scans below
  // run over a bounded length.
  if (text.size() > kMaxFileSize) {
    reason = "is larger than " + std::to_string(kMaxFileSize) + " bytes";
    return ReadResult::kRejected;
  }
  // The parser reads a C string: a zero byte would hide the rest.
  if (text.find('\0') != std::string::npos) {
    reason = "is not XML (it holds a zero byte)";
    return ReadResult::kRejected;
  }
  // A lead byte without its continuation bytes would carry the parser past
  // the end of the text.
  if (ValidUtf8(text) != text) {
    reason = "is not valid UTF-8";
    return ReadResult::kRejected;
  }
  // The parser recurses once per level and compares each attribute with
  // the element's others.
  const std::string problem =
      XmlBoundsProblem(text, XmlBounds{kMaxDepth, kMaxElementAttributes, kMaxAttributes});
  if (!problem.empty()) {
    reason = problem;
    return ReadResult::kRejected;
  }
  // Naming the encoding keeps TinyXML from choosing one by the XML declaration; the text has just
  // been checked as UTF-8.
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Error() alone is not enough: a text holding just a comment parses without an error but has no
  // root element.
  if (document.Error() || !document.RootElement()) {
    reason = std::string("is not well-formed XML: ") +
             (document.Error() ? document.ErrorDesc() : "no root element");
    return ReadResult::kRejected;
  }
  return ReadResult::kRead;
}

ReadResult ReadXmlFile(const std::string& path, TiXmlDocument& document, std::string& reason) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_NONBLOCK
  // keeps a FIFO without a writer from blocking here, so that the fstat below gets to turn it
  // away.
  Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) {
    // A missing file leaves `reason` untouched. ENOENT also covers a missing directory on the way
    // to the file.
    if (errno == ENOENT) return ReadResult::kMissing;
    reason = std::string("cannot be opened: ") + std::strerror(errno);
    return ReadResult::kRejected;
  }
  struct stat st {};
  // Asks about the open descriptor and not the path, so the file that was checked is the file that
  // is read, even if the path is replaced meanwhile.
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "is not a regular file";
    return ReadResult::kRejected;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
    reason = "is larger than " + std::to_string(kMaxFileSize) + " bytes";
    return ReadResult::kRejected;
  }
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(file.Get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before it delivered a byte; this is no error of the file.
      if (errno == EINTR) continue;
      reason = std::string("cannot be read: ") + std::strerror(errno);
      return ReadResult::kRejected;
    }
    text.append(buffer, static_cast<size_t>(got));
    // The file may grow while it is read.
    if (text.size() > kMaxFileSize) break;
  }
  // A file that grew past the limit ends the loop with at most 524288 + 16384 = 540672 bytes in
  // `text`, and the size check in ParseXml then rejects it.
  return ParseXml(text, document, reason);
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& reason) {
  const platform::files::FileResult written = platform::files::WriteFile(path, text);
  if (!written) reason = written.Message();
  return written.ok();
}

namespace {

// A true result also proves that the root exists, so callers may use RootElement() without a null
// check afterwards.
bool RootIs(const TiXmlDocument& document, const char* name) {
  const TiXmlElement* root = document.RootElement();
  return root && CString(root->Value()).CompareNoCase(name) == 0;
}

CString TextAttribute(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  return text ? CString(ValidUtf8(text)) : CString();
}

std::string Print(TiXmlDocument& document) {
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

}  // namespace

bool ReadMessages(const TiXmlDocument& document,
                  int& unreadCount,
                  std::vector<StoredMessage>& messages) {
  if (!RootIs(document, "messageslist")) return false;
  const TiXmlElement* root = document.RootElement();
  // The count keeps the caller's value when the attribute is missing or is not a number, so the
  // caller must initialise it.
  root->QueryIntAttribute("NumNewMessages", &unreadCount);
  for (const TiXmlElement* element = root->FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    // The element name matches in any letter case, but the lookups of "key", "data" and the
    // attributes are exact: "Message" is accepted, while a "Key" inside it is not found and the
    // entry is skipped.
    if (CString(element->Value()).CompareNoCase("message") != 0) continue;
    const TiXmlElement* keyElement = element->FirstChildElement("key");
    const TiXmlElement* data = element->FirstChildElement("data");
    const char* key = keyElement ? keyElement->Attribute("value") : nullptr;
    if (!key || !*key || !data) continue;

    CMessageItem message;
    message.SetAuthor(TextAttribute(*data, "author"));
    message.SetMessage(TextAttribute(*data, "message"));
    message.SetLoopTitle(TextAttribute(*data, "looptitle"));
    // One variable serves the six queries, so a setter may run only after a successful query.
    // Otherwise an entry with loopid 7 and no frameid would get 7 as its frame id.
    int value = 0;
    if (data->QueryIntAttribute("loopid", &value) == TIXML_SUCCESS) message.SetLoopId(value);
    if (data->QueryIntAttribute("frameid", &value) == TIXML_SUCCESS) message.SetFrameId(value);
    if (data->QueryIntAttribute("msgtype", &value) == TIXML_SUCCESS) message.SetMessageType(value);
    if (data->QueryIntAttribute("looptype", &value) == TIXML_SUCCESS) message.SetLoopType(value);
    if (data->QueryIntAttribute("timestamp", &value) == TIXML_SUCCESS) message.SetTimeStamp(value);
    if (data->QueryIntAttribute("count", &value) == TIXML_SUCCESS) message.SetCount(value);
    // Entries with the same key are not merged; both end up in the list.
    messages.push_back({ValidUtf8(key), message});
  }
  return true;
}

std::string WriteMessages(int unreadCount, const std::vector<StoredMessage>& messages) {
  TiXmlDocument document;
  // LinkEndChild hands the node to its parent, so nothing here is deleted by hand. The whole tree
  // goes with `document` on return, after Print has made its own string.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* root = new TiXmlElement("messageslist");
  document.LinkEndChild(root);
  root->SetAttribute("NumNewMessages", unreadCount);
  for (const StoredMessage& stored : messages) {
    const CMessageItem& message = stored.message;
    auto* element = new TiXmlElement("message");
    auto* key = new TiXmlElement("key");
    key->SetAttribute("value", ValidUtf8(stored.key).c_str());
    element->LinkEndChild(key);
    auto* data = new TiXmlElement("data");
    // ParseXml rejects a whole file for one malformed UTF-8 sequence, so texts are passed through
    // ValidUtf8 before they are written. The attribute names must stay the same as those
    // ReadMessages queries.
    data->SetAttribute("message", ValidUtf8(message.GetMessage().str()).c_str());
    data->SetAttribute("author", ValidUtf8(message.GetAuthor().str()).c_str());
    data->SetAttribute("timestamp", message.GetTimeStamp());
    data->SetAttribute("loopid", message.GetLoopId());
    data->SetAttribute("frameid", message.GetFrameId());
    data->SetAttribute("msgtype", message.GetMessageType());
    data->SetAttribute("looptype", message.GetLoopType());
    data->SetAttribute("count", message.GetCount());
    data->SetAttribute("looptitle", ValidUtf8(message.GetLoopTitle().str()).c_str());
    element->LinkEndChild(data);
    root->LinkEndChild(element);
  }
  return Print(document);
}

bool ReadExcludedLoops(const TiXmlDocument& document, std::vector<int>& loopIds) {
  if (!RootIs(document, "exclusionlist")) return false;
  for (const TiXmlElement* element = document.RootElement()->FirstChildElement("loop"); element;
       element = element->NextSiblingElement("loop")) {
    // Declared inside the loop so that an element without an id yields 0 and not the id of the
    // element before it.
    int loop_id = 0;
    element->QueryIntAttribute("loopid", &loop_id);
    loopIds.push_back(loop_id);
  }
  return true;
}

std::string WriteExcludedLoops(const std::vector<int>& loopIds) {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* root = new TiXmlElement("exclusionlist");
  document.LinkEndChild(root);
  // Order and duplicates are kept. An empty vector gives a bare root element, which
  // ReadExcludedLoops accepts as an empty list.
  for (int loop_id : loopIds) {
    auto* element = new TiXmlElement("loop");
    element->SetAttribute("loopid", loop_id);
    root->LinkEndChild(element);
  }
  return Print(document);
}

}  // namespace message_files
