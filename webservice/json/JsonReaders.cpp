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

json_object* Field(json_object* object, const char* key, json_type type) {
  json_object* value = nullptr;
  if (!object || !key || !json_object_object_get_ex(object, key, &value)) return nullptr;
  return json_object_is_type(value, type) ? value : nullptr;
}

void RequireObject(json_object* value, const char* message) {
  if (!value || !json_object_is_type(value, json_type_object)) RaiseJsonError(message);
}

JsonPtr ParseOrRaise(const std::string& text, const char* message) {
  JsonPtr value;
  if (!ParseJsonText(text, &value)) RaiseJsonError(message);
  return value;
}

}  // namespace

bool ParseJsonText(const std::string& text, JsonPtr* value) {
  value->reset();
  if (text.size() > platform::kMaxJsonBodySize) return false;
  json_tokener* tokener = json_tokener_new_ex(kMaxJsonDepth);
  if (!tokener) return false;
  // The terminating NUL goes in too: it is what ends a bare number.
  JsonPtr parsed(json_tokener_parse_ex(tokener, text.c_str(), static_cast<int>(text.size() + 1)));
  const bool complete = json_tokener_get_error(tokener) == json_tokener_success;
  size_t end = std::min(json_tokener_get_parse_end(tokener), text.size());
  json_tokener_free(tokener);
  if (!complete) return false;
  while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])))
    ++end;
  if (end != text.size()) return false;
  *value = std::move(parsed);
  return true;
}

void RaiseJsonError(const char* message) {
  throw CSessionException(kSessionParseError, message ? message : "");
}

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

bool JsonGetBool(const char* key, json_object* object, bool default_value) {
  json_object* value = Field(object, key, json_type_boolean);
  return value ? json_object_get_boolean(value) != 0 : default_value;
}

std::string ReadTicket(const std::string& text) {
  JsonPtr value = ParseOrRaise(text, "A ticket was received with an incorrect parse structure.");
  return JsonGetString("ticket", value.get(), std::string());
}

EUpdateType ParseUpdateType(const std::string& text) {
  if (text == "add") return kUpdateAdd;
  if (text == "update") return kUpdateUpdate;
  if (text == "delete") return kUpdateDelete;
  RaiseJsonError("A notification was received without a valid update type.");
}

void ReadLoopObject(json_object* value, CLoopItem& loop) {
  RequireObject(value, "A loop was received without an object type.");
  CLoopItem work(loop);
  work.SetLoopId(static_cast<DWORD>(JsonGetInt("id", value, static_cast<int>(work.GetLoopId()))));
  work.SetCaption(JsonGetString("name", value, work.GetCaption().str()));
  work.SetType(JsonGetString("type", value, work.GetType().str()));
  work.SetDescription(JsonGetString("description", value, work.GetDescription().str()));
  work.SetCreationDate(JsonGetInt("creationdate", value, work.GetCreationDate()));
  work.SetKeywords(JsonGetString("tags", value, work.GetKeywords().str()));
  work.SetPublic(JsonGetBool("public", value, work.IsPublic()));
  work.SetCollaborative(JsonGetBool("collaborative", value, work.IsCollaborative()));
  work.SetShareable(JsonGetBool("shareable", value, work.IsShareable()));
  work.SetCommentable(JsonGetBool("commentable", value, work.IsCommentable()));
  work.SetTatooable(JsonGetBool("tatooable", value, work.IsTatooable()));
  work.SetMaxFrames(JsonGetInt("maxframes", value, work.GetMaxFrames()));
  work.SetOwnerName(JsonGetString("owner", value, work.GetOwnerName().str()));
  loop.Reset();
  loop.CopyFrom(work);
}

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
  ResetLoopForRead(loop);
  ReadLoopObject(value.get(), loop);
}

void ReadFrameObject(json_object* value, CFrameItem& frame) {
  RequireObject(value, "A frame was received without an object type.");
  CFrameItem work(frame);
  work.SetFrameId(static_cast<DWORD>(JsonGetInt("id", value, static_cast<int>(work.GetFrameId()))));
  work.SetOrderNum(
      static_cast<DWORD>(JsonGetInt("order", value, static_cast<int>(work.GetOrderNum()))));
  work.SetCaption(JsonGetString("caption", value, work.GetCaption().str()));
  work.SetUrl(JsonGetString("click", value, work.GetUrl().str()));
  work.SetSaveable(JsonGetBool("saveflag", value, work.IsSaveable()));
  work.SetExpirationDate(JsonGetInt("expiration", value, work.GetExpirationDate()));
  work.SetCreationDate(JsonGetInt("posteddate", value, work.GetCreationDate()));
  work.SetMyFrame(JsonGetBool("myframe", value, work.IsMyFrame()));
  work.SetAuthorName(JsonGetString("author", value, work.GetAuthorName().str()));
  work.SetRotation(static_cast<SHORT>(JsonGetInt("rotation", value, work.GetRotation())));
  work.SetThumbImageUrl(JsonGetString("thumb", value, work.GetThumbImageUrl().str()));
  work.SetZoomImageUrl(JsonGetString("image", value, work.GetZoomImageUrl().str()));
  work.SetZoomAdUrl(JsonGetString("zoomadimage", value, work.GetZoomAdUrl().str()));
  frame.Reset();
  frame.CopyFrom(work);
}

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

void ReadCommentObject(json_object* value, CCommentItem& comment) {
  RequireObject(value, "A comment was received without an object type.");
  CCommentItem work(comment);
  work.SetCommentId(static_cast<DWORD>(JsonGetInt("id", value, 0)));
  work.SetFrameId(static_cast<DWORD>(JsonGetInt("frame", value, 0)));
  work.SetCommentText(JsonGetString("text", value, std::string()));
  work.SetAuthorName(JsonGetString("author", value, std::string()));
  work.SetCreationDate(JsonGetInt("date", value, 0));
  comment.Reset();
  comment.CopyFrom(work);
}

void ReadCommentText(const std::string& text, CCommentItem& comment) {
  JsonPtr value = ParseOrRaise(text, "A comment was received with an incorrect parse structure.");
  ReadCommentObject(value.get(), comment);
}

void ReadSubscriberObject(json_object* value, CSubscriber& subscriber) {
  RequireObject(value, "A subscriber notification was received without an object type.");
  CSubscriber work;
  work.SetSubscriberId(
      static_cast<DWORD>(JsonGetInt("id", value, static_cast<int>(subscriber.GetSubscriberId()))));
  work.SetJoiningDate(JsonGetInt("date", value, subscriber.GetJoiningDate()));
  work.SetName(JsonGetString("name", value, subscriber.GetName().str()));
  subscriber.Reset();
  subscriber.CopyFrom(work);
}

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
    if (!json_object_is_type(entry, json_type_string)) {
      RaiseJsonError("A server was received without a string type.");
    }
    servers.emplace_back(json_object_get_string(entry),
                         static_cast<size_t>(json_object_get_string_len(entry)));
  }
  return servers;
}

bool ReadErrorObject(const std::string& body, int& code, std::string& reason, std::string& detail) {
  JsonPtr value;
  if (!ParseJsonText(body, &value) || !json_object_is_type(value.get(), json_type_object)) {
    return false;
  }
  const int read_code = JsonGetInt("code", value.get(), 0);
  std::string read_reason = JsonGetString("reason", value.get(), std::string());
  if (read_code == 0 || read_reason.empty()) return false;
  code = read_code;
  reason = std::move(read_reason);
  detail = JsonGetString("detail", value.get(), std::string());
  return true;
}
