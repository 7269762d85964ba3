#pragma once
// Readers that turn the service's JSON answers and notification data into
// the item records. A text that does not parse, or a value that is not an
// object where one is needed, throws CSessionException 666 with the
// reader's fixed text; so does a record field (of a loop, frame, comment or
// subscriber, alone or in a list) of another JSON type or outside its range
// (ids and counts unsigned 32-bit, dates 32-bit, "maxframes" not negative,
// "rotation" 16-bit). A missing or null field keeps its default. A reader
// that fails leaves the item it was given unchanged, except that
// ReadLoopText and ReadFrameText reset the fields the answer must supply
// once the text has parsed.
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "webservice/ResourcePath.h"

class CLoopItem;
class CFrameItem;
class CCommentItem;
class CSubscriber;

struct JsonRelease {
  void operator()(json_object* value) const { json_object_put(value); }
};
// One reference to a parsed JSON value.
using JsonPtr = std::unique_ptr<json_object, JsonRelease>;

// Parses a whole text of at most platform::kMaxJsonBodySize bytes (nesting
// at most 32 deep) into `*value`. False when it is longer, does not parse,
// or has anything but blanks after the value. The literal null parses to a
// null value.
bool ParseJsonText(const std::string& text, JsonPtr* value);

// Throws CSessionException with status 666 and the message.
[[noreturn]] void RaiseJsonError(const char* message);

// The key's value when it is a JSON integer that fits 32 bits (as a signed
// or as an unsigned number; an unsigned one comes back as its two's
// complement, so identifiers above 2^31 keep their value); else the default.
int JsonGetInt(const char* key, json_object* object, int default_value);
// The key's text when it is a JSON string; else the default.
std::string JsonGetString(const char* key, json_object* object, const std::string& default_value);
// The key's value when it is a JSON boolean; else the default.
bool JsonGetBool(const char* key, json_object* object, bool default_value);

// The "ticket" text of an answer; empty when it has none (also when the
// answer is JSON but no object).
std::string ReadTicket(const std::string& text);

// The host names of a server list answer. Throws CSessionException 666
// when the text is no array of strings.
std::vector<std::string> ReadServerList(const std::string& text);

// The service's error object of a refused request: true, with its fields,
// when the body is a JSON object with a non-zero "code" and a non-empty
// "reason"; false for any other body.
bool ReadErrorObject(const std::string& body, int& code, std::string& reason, std::string& detail);

// "add", "update" or "delete", compared exactly.
EUpdateType ParseUpdateType(const std::string& text);

// The object's fields over the item's current values.
void ReadLoopObject(json_object* value, CLoopItem& loop);
// An answer's loop: LOOP_ID, CAPTION, DESCRIPTION, KEYWORDS, PUBLIC,
// COLLABORATIVE, SHAREABLE, COMMENTABLE, the tatooable flag, MAX_FRAMES and
// CREATION_DATE take the answer's values or their defaults.
void ReadLoopText(const std::string& text, CLoopItem& loop);
// Field defaults before an answer's fields apply.
void ResetLoopForRead(CLoopItem& loop);

void ReadFrameObject(json_object* value, CFrameItem& frame);
// An answer's frame: FRAME_ID, ORDER_NUM, CAPTION, URL, MY_FRAME, ROTATION
// and CREATION_DATE take the answer's values or their defaults.
void ReadFrameText(const std::string& text, CFrameItem& frame);
void ResetFrameForRead(CFrameItem& frame);

// COMMENT_ID, FRAME_ID, COMMENT_TEXT, AUTHOR_NAME and CREATION_DATE take the
// object's values or fixed defaults; LOCAL_ID, LOOP_ID and the base part
// keep the item's values.
void ReadCommentObject(json_object* value, CCommentItem& comment);
void ReadCommentText(const std::string& text, CCommentItem& comment);

// The member id, joining date and name over the item's values; every other
// field becomes that of a new member record.
void ReadSubscriberObject(json_object* value, CSubscriber& subscriber);
