// msg.dat and exclMesg.dat as found on disk: the bounded XML reader and the
// two record readers. Whatever loads must save in a form that loads back to
// the same records.
#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/XmlDepth.h"
#include "fuzz/FuzzSupport.h"
#include "replication/messages/MessageFiles.h"

namespace {

using message_files::StoredMessage;

// Drops the reason for a refusal: the callers parse text that was just written and need only know
// whether it was read.
bool Parse(const std::string& text, TiXmlDocument& document) {
  std::string reason;
  return message_files::ParseXml(text, document, reason) == message_files::ReadResult::kRead;
}

// Thousands of bare elements save as far more: past the bounds the reader
// keeps, a saved file is not expected to load.
bool WithinReadBounds(const std::string& text) {
  // The size is compared first, so a text that is too long is not scanned for depth and
  // attributes.
  return text.size() <= message_files::kMaxFileSize &&
         XmlBoundsProblem(text,
                          XmlBounds{message_files::kMaxDepth, message_files::kMaxElementAttributes,
                                    message_files::kMaxAttributes})
             .empty();
}

// Compares by position, so the same messages in another order count as different. A field added to
// the stored form needs a line here, or its loss on saving goes unnoticed.
bool SameRecords(const std::vector<StoredMessage>& a, const std::vector<StoredMessage>& b) {
  // Must come first: the loop runs to the size of a and indexes b with the same number.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const CMessageItem& x = a[i].message;
    const CMessageItem& y = b[i].message;
    if (a[i].key != b[i].key || x.GetMessage() != y.GetMessage() ||
        x.GetAuthor() != y.GetAuthor() || x.GetLoopTitle() != y.GetLoopTitle() ||
        x.GetTimeStamp() != y.GetTimeStamp() || x.GetLoopId() != y.GetLoopId() ||
        x.GetFrameId() != y.GetFrameId() || x.GetMessageType() != y.GetMessageType() ||
        x.GetLoopType() != y.GetLoopType() || x.GetCount() != y.GetCount()) {
      return false;
    }
  }
  return true;
}

// Runs loaded, reloaded and thrice through two saves. The first pair is compared by count and
// unread number, the second pair field by field, when the texts have settled.
void CheckMessages(const TiXmlDocument& document) {
  int unread = 0;
  std::vector<StoredMessage> loaded;
  if (!message_files::ReadMessages(document, unread, loaded)) {
    // A refused document must not leave part of a list behind, so the caller can go on with the
    // vector as it is.
    fuzz::Check(loaded.empty(), "a foreign document yields no messages");
    return;
  }
  for (const StoredMessage& stored : loaded)
    fuzz::Check(!stored.key.empty(), "every message has a key");

  // The first save may normalise texts the parser took apart; from then on
  // saving and loading must change nothing.
  const std::string first = message_files::WriteMessages(unread, loaded);
  if (!WithinReadBounds(first)) return;
  TiXmlDocument again;
  fuzz::Check(Parse(first, again), "a saved message list parses");
  // Starts at -1 and not 0, so that a read that never sets it cannot pass for an unread count of
  // 0.
  int unread_again = -1;
  std::vector<StoredMessage> reloaded;
  fuzz::Check(message_files::ReadMessages(again, unread_again, reloaded), "its root is ours");
  fuzz::Check(unread_again == unread, "the unread count loads back");
  fuzz::Check(reloaded.size() == loaded.size(), "every saved message loads back");
  // Written from the reloaded records, not the first ones, so this save starts from what a reader
  // really gets.
  const std::string second = message_files::WriteMessages(unread_again, reloaded);
  TiXmlDocument third;
  fuzz::Check(Parse(second, third), "a message list saved twice parses");
  int unread_third = -1;
  std::vector<StoredMessage> thrice;
  message_files::ReadMessages(third, unread_third, thrice);
  fuzz::Check(SameRecords(reloaded, thrice), "saved messages load back unchanged");
}

// One round is enough here, since the records are plain numbers with no text to normalise.
void CheckExcludedLoops(const TiXmlDocument& document) {
  std::vector<int> ids;
  if (!message_files::ReadExcludedLoops(document, ids)) {
    fuzz::Check(ids.empty(), "a foreign document yields no loops");
    return;
  }
  const std::string saved = message_files::WriteExcludedLoops(ids);
  if (!WithinReadBounds(saved)) return;
  TiXmlDocument again;
  fuzz::Check(Parse(saved, again), "a saved list parses");
  std::vector<int> reloaded;
  fuzz::Check(message_files::ReadExcludedLoops(again, reloaded), "its root is ours");
  // Vector equality keeps order and duplicates: 5, 5, 2 must come back as 5, 5, 2 and not as a
  // sorted or shortened list.
  fuzz::Check(reloaded == ids, "saved loop ids load back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TiXmlDocument document;
  std::string reason;
  const message_files::ReadResult result = message_files::ParseXml(text, document, reason);
  // A refused text ends the run here, as there is no document for the record readers to look at.
  if (result != message_files::ReadResult::kRead) {
    fuzz::Check(!reason.empty(), "a refusal says why");
    return 0;
  }
  // Both readers get the same document, whatever its root. Each check accepts a refusal, so a
  // message list simply ends the loop check early, and the other way round.
  CheckMessages(document);
  CheckExcludedLoops(document);
  return 0;
}
