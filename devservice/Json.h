#pragma once
// Small owning helpers over json-c for the service's bodies. Parsing is
// strict: a body that is not exactly one JSON value of the expected shape,
// or a member of the wrong JSON type, is refused with a ServiceError, so a
// client that writes a wrong body sees a clear error instead of defaults.
#include <json-c/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

struct JsonPut {
  void operator()(json_object* value) const { json_object_put(value); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// Parses the whole text; throws ServiceError 422 (malformed JSON) when it is
// not one JSON value, or not an object when an object is required.
JsonPtr ParseJson(std::string_view text);
JsonPtr ParseJsonObject(std::string_view text);

// Typed members of an object: nullopt when missing or null; ServiceError 422
// (bad field) when present with another type or out of range.
std::optional<std::string> JsonString(json_object* object, const char* key);
std::optional<bool> JsonBool(json_object* object, const char* key);
// Integers as the client writes them: unsigned 32-bit decimal, a signed field
// sent as its two's complement. Accepts -2^31 .. 2^32-1 and gives the 32-bit
// pattern.
std::optional<uint32_t> JsonUint32(json_object* object, const char* key);
std::optional<int32_t> JsonInt32(json_object* object, const char* key);

// Builders that keep ownership straight.
JsonPtr NewObject();
JsonPtr NewArray();
void Set(json_object* object, const char* key, const std::string& value);
void Set(json_object* object, const char* key, const char* value);
void Set(json_object* object, const char* key, int64_t value);
void SetBool(json_object* object, const char* key, bool value);
void SetValue(json_object* object, const char* key, JsonPtr value);
void Append(json_object* array, JsonPtr value);
std::string ToText(json_object* value);

}  // namespace devservice
