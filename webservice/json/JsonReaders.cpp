/*
 * Parses JSON text and moves its fields into the item records. Two styles of field access exist
 * side by side: the JsonGet functions quietly fall back to a default, while RecordFields raises an
 * error for a field that is present but wrong. The text readers parse first and then pass the
 * value to the matching object reader. The object readers fill a work record and copy it to the
 * caller's item only when every field has been accepted.
 */
#include "webservice/json/JsonReaders.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "platform/inet/BodyLimits.h"
#include "webservice/SessionExceptions.h"

namespace {

constexpr int kMaxJsonDepth = 32;

// Gives null for a missing key, a JSON null, another type or a parent that is not an object, so
// callers need a single test. The result is borrowed from the parent and must not be released.
json_object* Field(json_object* object, const char* key, json_type type) {
  json_object* value = nullptr;
  if (!object || !key || !json_object_object_get_ex(object, key, &value)) return nullptr;
  return json_object_is_type(value, type) ? value : nullptr;
}

// The JSON literal null arrives as a null pointer, so it is refused here together with arrays and
// plain values.
void RequireObject(json_object* value, const char* message) {
  if (!value || !json_object_is_type(value, json_type_object)) RaiseJsonError(message);
}

// Reads the fields of one record: a field that is there (and not null) must
// be of the field's JSON type and inside its range, or the whole record is
// refused with the reader's text.
class RecordFields {
 public:
  // Both pointers are borrowed: the JSON object and the message must outlive this reader.
  RecordFields(json_object* object, const char* message) : object_(object), message_(message) {}

  // Only a number from the JSON is checked against the bounds; the current value is returned as it
  // is. With bounds 0 to UINT32_MAX, 4294967295 is accepted, while -1 and 4294967296 raise.
  int64_t Number(const char* key, int64_t current, int64_t low, int64_t high) const {
    json_object* value = Present(key, json_type_int);
    if (!value) return current;
    const int64_t number = json_object_get_int64(value);
    // A literal past 64 bits is pinned at the edge: out of range as well.
    if (number < low || number > high || number == INT64_MAX || number == INT64_MIN) {
      RaiseJsonError(message_);
    }
    return number;
  }
  // Identifiers and counts: unsigned 32-bit.
  DWORD Id(const char* key, DWORD current) const {
    return static_cast<DWORD>(Number(key, current, 0, UINT32_MAX));
  }
  // Dates: signed, or unsigned kept as its two's complement.
  int Date(const char* key, int current) const {
    // Going through uint32_t gives both spellings of a date the same bits: -1 and 4294967295 both
    // become -1, and 3000000000 becomes -1294967296.
    return static_cast<int>(static_cast<uint32_t>(Number(key, current, INT32_MIN, UINT32_MAX)));
  }
  std::string Text(const char* key, const std::string& current) const {
    json_object* value = Present(key, json_type_string);
    if (!value) return current;
    // The explicit length keeps text after an embedded NUL, which a plain C string conversion
    // would cut off.
    return std::string(json_object_get_string(value),
                       static_cast<size_t>(json_object_get_string_len(value)));
  }
  bool Flag(const char* key, bool current) const {
    json_object* value = Present(key, json_type_boolean);
    return value ? json_object_get_boolean(value) != 0 : current;
  }

 private:
  // Separates absent from wrong: a missing key or a JSON null returns null and keeps the current
  // value, while another type raises.
  json_object* Present(const char* key, json_type type) const {
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object_, key, &value) || !value) return nullptr;
    if (!json_object_is_type(value, type)) RaiseJsonError(message_);
    return value;
  }

  json_object* object_;
  const char* message_;
};

constexpr char kLoopFieldText[] = "A loop was received with a value of the wrong type or range.";
constexpr char kFrameFieldText[] = "A frame was received with a value of the wrong type or range.";
constexpr char kCommentFieldText[] =
    "A comment was received with a value of the wrong type or range.";
constexpr char kSubscriberFieldText[] =
    "A subscriber notification was received with a value of the wrong type or range.";

// The literal null parses successfully and comes back as an empty pointer, so callers must still
// check what kind of value they got.
JsonPtr ParseOrRaise(const std::string& text, const char* message) {
  JsonPtr value;
  if (!ParseJsonText(text, &value)) RaiseJsonError(message);
  return value;
}

}  // namespace

bool ParseJsonText(const std::string& text, JsonPtr* value) {
  // Cleared first so that a false return cannot leave an earlier value behind.
  value->reset();
  // The bound is tested before the size is narrowed to int for the tokener.
  if (text.size() > platform::kMaxJsonBodySize) return false;
  json_tokener* tokener = json_tokener_new_ex(kMaxJsonDepth);
  if (!tokener) return false;
  // The terminating NUL goes in too: it is what ends a bare number.
  JsonPtr parsed(json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size() + 1)));
  // Input that stops midway, such as an unclosed object, leaves the tokener waiting for more
  // rather than successful, so it is refused too.
  const bool complete = json_tokener_get_error(tokener) == json_tokener_success;
  // The tokener was given one byte more than the text holds, so its end offset is capped at the
  // text's size. It is read before the tokener is freed; the parsed value has its own reference
  // and survives that.
  size_t end = std::min(json_tokener_get_parse_end(tokener), text.size());
  json_tokener_free(tokener);
  if (!complete) return false;
  // Blanks may follow the value. In "{} x" the scan stops at offset 3 of 4 and the text is
  // refused. The cast is needed because isspace is undefined for negative char values.
  while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])))
    ++end;
  if (end != text.size()) return false;
  *value = std::move(parsed);
  return true;
}

void RaiseJsonError(const char* message) {
  throw CSessionException(kSessionParseError, message ? message : "");
}

// Out-of-range numbers give the default here instead of raising: 4294967295 comes back as -1, but
// 4294967296 yields default_value.
int JsonGetInt(const char* key, json_object* object, int default_value) {
  json_object* value = Field(object, key, json_type_int);
  if (!value) return default_value;
  const int64_t number = json_object_get_int64(value);
  if (number < INT32_MIN || number > int64_t{UINT32_MAX}) return default_value;
  return static_cast<int>(static_cast<uint32_t>(number));
}

std::string JsonGetString(const char* key, json_object* object, const std::string& default_value) {
  json_object* value = Field(object, key, json_type_string);
  if (!value) return default_value;
  return std::string(json_object_get_string(value),
                     static_cast<size_t>(json_object_get_string_len(value)));
}

// Only true and false count; the number 1 or the string "true" gives the default.
bool JsonGetBool(const char* key, json_object* object, bool default_value) {
  json_object* value = Field(object, key, json_type_boolean);
  return value ? json_object_get_boolean(value) != 0 : default_value;
}

// Text that does not parse raises, but valid JSON without a ticket string returns empty, so
// callers have to test for that.
std::string ReadTicket(const std::string& text) {
  JsonPtr value = ParseOrRaise(text, "A ticket was received with an incorrect parse structure.");
  return JsonGetString("ticket", value.get(), std::string());
}

EUpdateType ParseUpdateType(const std::string& text) {
  if (text == "add") return kUpdateAdd;
  if (text == "update") return kUpdateUpdate;
  if (text == "delete") return kUpdateDelete;
  // This call does not return, which is why no return statement follows it.
  RaiseJsonError("A notification was received without a valid update type.");
}

// Each field is read with the loop's present value as its fallback, so an object holding only
// "name" changes the caption and nothing else. Any raise happens while the work copy is being
// filled.
void ReadLoopObject(json_object* value, CLoopItem& loop) {
  RequireObject(value, "A loop was received without an object type.");
  const RecordFields in(value, kLoopFieldText);
  CLoopItem work(loop);
  work.SetLoopId(in.Id("id", work.GetLoopId()));
  work.SetCaption(in.Text("name", work.GetCaption().str()));
  work.SetType(in.Text("type", work.GetType().str()));
  work.SetDescription(in.Text("description", work.GetDescription().str()));
  work.SetCreationDate(in.Date("creationdate", work.GetCreationDate()));
  work.SetKeywords(in.Text("tags", work.GetKeywords().str()));
  work.SetPublic(in.Flag("public", work.IsPublic()));
  work.SetCollaborative(in.Flag("collaborative", work.IsCollaborative()));
  work.SetShareable(in.Flag("shareable", work.IsShareable()));
  work.SetCommentable(in.Flag("commentable", work.IsCommentable()));
  work.SetTatooable(in.Flag("tatooable", work.IsTatooable()));
  // The upper bound makes the cast to int lossless; 0 is accepted and -1 refuses the whole loop.
  work.SetMaxFrames(static_cast<int>(in.Number("maxframes", work.GetMaxFrames(), 0, INT32_MAX)));
  work.SetOwnerName(in.Text("owner", work.GetOwnerName().str()));
  // From here on no field can be refused, so the caller's loop is replaced only by a fully read
  // record.
  loop.Reset();
  loop.CopyFrom(work);
}

// Type and owner name are not touched, so an answer without them leaves the loop's earlier values
// in place.
void ResetLoopForRead(CLoopItem& loop) {
  loop.SetLoopId(0);
  loop.SetCaption("");
  loop.SetDescription("");
  loop.SetKeywords("");
  loop.SetPublic(false);
  loop.SetCollaborative(true);
  loop.SetShareable(true);
  loop.SetCommentable(true);
  loop.SetTatooable(true);
  loop.SetMaxFrames(CLoopItem::kDefaultMaxFrames);
  loop.SetCreationDate(0);
}

void ReadLoopText(const std::string& text, CLoopItem& loop) {
  JsonPtr value = ParseOrRaise(text, "A loop was received with an incorrect parse structure.");
  // The reset must come between parsing and reading: earlier, bad text would wipe the loop; later,
  // it would erase the values just read. An answer of {"name":"x"} thus gives caption x, not
  // public, shareable.
  ResetLoopForRead(loop);
  ReadLoopObject(value.get(), loop);
}

// Works like ReadLoopObject: missing fields fall back to the frame's present values, and the frame
// is replaced only after the last field has been accepted.
void ReadFrameObject(json_object* value, CFrameItem& frame) {
  RequireObject(value, "A frame was received without an object type.");
  const RecordFields in(value, kFrameFieldText);
  CFrameItem work(frame);
  work.SetFrameId(in.Id("id", work.GetFrameId()));
  work.SetOrderNum(in.Id("order", work.GetOrderNum()));
  work.SetCaption(in.Text("caption", work.GetCaption().str()));
  work.SetUrl(in.Text("click", work.GetUrl().str()));
  work.SetSaveable(in.Flag("saveflag", work.IsSaveable()));
  work.SetExpirationDate(in.Date("expiration", work.GetExpirationDate()));
  work.SetCreationDate(in.Date("posteddate", work.GetCreationDate()));
  work.SetMyFrame(in.Flag("myframe", work.IsMyFrame()));
  work.SetAuthorName(in.Text("author", work.GetAuthorName().str()));
  // The range check precedes the narrowing, so 40000 is refused instead of wrapping to -25536.
  work.SetRotation(
      static_cast<SHORT>(in.Number("rotation", work.GetRotation(), INT16_MIN, INT16_MAX)));
  work.SetThumbImageUrl(in.Text("thumb", work.GetThumbImageUrl().str()));
  work.SetZoomImageUrl(in.Text("image", work.GetZoomImageUrl().str()));
  work.SetZoomAdUrl(in.Text("zoomadimage", work.GetZoomAdUrl().str()));
  frame.Reset();
  frame.CopyFrom(work);
}

// The save flag, expiration, author and image addresses are left alone, so those survive from the
// item when an answer omits them.
void ResetFrameForRead(CFrameItem& frame) {
  frame.SetFrameId(0);
  frame.SetOrderNum(0);
  frame.SetCaption("");
  frame.SetUrl("");
  frame.SetMyFrame(false);
  frame.SetRotation(0);
  frame.SetCreationDate(0);
}

void ReadFrameText(const std::string& text, CFrameItem& frame) {
  JsonPtr value = ParseOrRaise(text, "A frame was received with an incorrect parse structure.");
  ResetFrameForRead(frame);
  ReadFrameObject(value.get(), frame);
}

// Unlike loops and frames, the fallbacks are fixed, so a comment without "text" ends up with empty
// text rather than the old one. The work copy carries over the fields that are not read here.
void ReadCommentObject(json_object* value, CCommentItem& comment) {
  RequireObject(value, "A comment was received without an object type.");
  const RecordFields in(value, kCommentFieldText);
  CCommentItem work(comment);
  work.SetCommentId(in.Id("id", 0));
  work.SetFrameId(in.Id("frame", 0));
  work.SetCommentText(in.Text("text", std::string()));
  work.SetAuthorName(in.Text("author", std::string()));
  work.SetCreationDate(in.Date("date", 0));
  comment.Reset();
  comment.CopyFrom(work);
}

// No reset is needed before reading, since ReadCommentObject ignores the old values of the fields
// it reads.
void ReadCommentText(const std::string& text, CCommentItem& comment) {
  JsonPtr value = ParseOrRaise(text, "A comment was received with an incorrect parse structure.");
  ReadCommentObject(value.get(), comment);
}

void ReadSubscriberObject(json_object* value, CSubscriber& subscriber) {
  RequireObject(value, "A subscriber notification was received without an object type.");
  const RecordFields in(value, kSubscriberFieldText);
  // Starts blank rather than as a copy; only the three fields below fall back to the caller's
  // values.
  CSubscriber work;
  work.SetSubscriberId(in.Id("id", subscriber.GetSubscriberId()));
  work.SetJoiningDate(in.Date("date", subscriber.GetJoiningDate()));
  work.SetName(in.Text("name", subscriber.GetName().str()));
  subscriber.Reset();
  subscriber.CopyFrom(work);
}

// Entries keep their order, and duplicates and empty strings are not filtered out. An empty array
// gives an empty list.
std::vector<std::string> ReadServerList(const std::string& text) {
  JsonPtr value;
  if (!ParseJsonText(text, &value)) {
    RaiseJsonError("A server list was received with an incorrect parse structure.");
  }
  if (!json_object_is_type(value.get(), json_type_array)) {
    RaiseJsonError("A server list was received without an array type.");
  }
  std::vector<std::string> servers;
  const size_t count = json_object_array_length(value.get());
  for (size_t i = 0; i < count; ++i) {
    json_object* entry = json_object_array_get_idx(value.get(), i);
    // A null entry fails this test as well, and one bad entry refuses the whole list.
    if (!json_object_is_type(entry, json_type_string)) {
      RaiseJsonError("A server was received without a string type.");
    }
    servers.emplace_back(json_object_get_string(entry),
                         static_cast<size_t>(json_object_get_string_len(entry)));
  }
  return servers;
}

// Reports an unusable body by returning false instead of raising. The outputs are written only
// once code and reason have been accepted, so on false they keep the caller's values.
bool ReadErrorObject(const std::string& body, int& code, std::string& reason, std::string& detail) {
  JsonPtr value;
  if (!ParseJsonText(body, &value) || !json_object_is_type(value.get(), json_type_object)) {
    return false;
  }
  const int read_code = JsonGetInt("code", value.get(), 0);
  std::string read_reason = JsonGetString("reason", value.get(), std::string());
  // Code 0 also stands for a missing, mistyped or out-of-range code: {"code":"5","reason":"x"}
  // reads as 0 and returns false. A missing detail is no obstacle and comes back empty.
  if (read_code == 0 || read_reason.empty()) return false;
  code = read_code;
  reason = std::move(read_reason);
  detail = JsonGetString("detail", value.get(), std::string());
  return true;
}
