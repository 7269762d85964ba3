/*
 * Wraps json-c so that reading and building bodies share one ownership rule: a JsonPtr holds one
 * reference, while a raw json_object pointer is only borrowed. Handlers parse a text first, then
 * read members through the typed getters, which all go through Member and refuse a wrong type with
 * BadField. Replies are built with NewObject or NewArray, filled by the Set family and Append, and
 * turned into text by ToText.
 */
#include "devservice/Json.h"

#include <cctype>
#include <cerrno>
#include <limits>

#include "devservice/Reply.h"

namespace devservice {

JsonPtr ParseJson(std::string_view text) {
  std::unique_ptr<json_tokener, decltype(&json_tokener_free)> tokener(json_tokener_new(),
                                                                      &json_tokener_free);
  if (!tokener) throw std::bad_alloc();
  json_object* value =
      json_tokener_parse_ex(tokener.get(), text.data(), static_cast<int>(text.size()));
  // Owned before the checks, so that the throw below also releases a parsed value.
  JsonPtr owned(value);
  // A value followed by more text, or a text that ends inside a value, is
  // not one JSON value.
  bool complete = json_tokener_get_error(tokener.get()) == json_tokener_success;
  size_t end = json_tokener_get_parse_end(tokener.get());
  // Trailing white space is stepped over by hand, so "{} " passes while "{} x" stops at the x and
  // is refused.
  while (complete && end < text.size() && isspace(static_cast<unsigned char>(text[end])))
    ++end;
  if (!complete || end != text.size() || text.empty()) {
    throw ServiceError(422, Reason::kMalformedJson, "the body is not a JSON text");
  }
  return owned;
}

JsonPtr ParseJsonObject(std::string_view text) {
  JsonPtr value = ParseJson(text);
  // json-c represents a JSON null as a null pointer; the type check accepts that pointer and
  // refuses it here like any other non-object.
  if (!json_object_is_type(value.get(), json_type_object)) {
    throw ServiceError(422, Reason::kMalformedJson, "the body is not a JSON object");
  }
  return value;
}

namespace {

json_object* Member(json_object* object, const char* key) {
  json_object* value = nullptr;
  if (!json_object_object_get_ex(object, key, &value)) return nullptr;
  if (json_object_is_type(value, json_type_null)) return nullptr;
  return value;
}

[[noreturn]] void BadField(const char* key, const char* expected) {
  throw ServiceError(422, Reason::kBadField,
                     std::string("member \"") + key + "\" must be " + expected);
}

}  // namespace

std::optional<std::string> JsonString(json_object* object, const char* key) {
  json_object* value = Member(object, key);
  if (!value) return std::nullopt;
  if (!json_object_is_type(value, json_type_string)) BadField(key, "a string");
  // Built with the explicit length, so a string with an embedded NUL is not cut short.
  return std::string(json_object_get_string(value),
                     static_cast<size_t>(json_object_get_string_len(value)));
}

std::optional<bool> JsonBool(json_object* object, const char* key) {
  json_object* value = Member(object, key);
  if (!value) return std::nullopt;
  if (!json_object_is_type(value, json_type_boolean)) BadField(key, "true or false");
  return json_object_get_boolean(value) != 0;
}

std::optional<uint32_t> JsonUint32(json_object* object, const char* key) {
  json_object* value = Member(object, key);
  if (!value) return std::nullopt;
  if (!json_object_is_type(value, json_type_int)) BadField(key, "an integer");
  // Cleared first, because an errno left by an earlier call would be mistaken for a failed
  // conversion.
  errno = 0;
  int64_t number = json_object_get_int64(value);
  if (errno != 0 || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<uint32_t>::max()) {
    BadField(key, "a 32-bit integer");
  }
  // The cast wraps modulo 2^32: -1 becomes 4294967295, the same result as when the client writes
  // 4294967295 itself.
  return static_cast<uint32_t>(number);
}

std::optional<int32_t> JsonInt32(json_object* object, const char* key) {
  std::optional<uint32_t> bits = JsonUint32(object, key);
  if (!bits) return std::nullopt;
  // Reinterprets the pattern as signed, so 4294967295 and -1 both come back as -1.
  return static_cast<int32_t>(*bits);
}

JsonPtr NewObject() {
  JsonPtr object(json_object_new_object());
  if (!object) throw std::bad_alloc();
  return object;
}

JsonPtr NewArray() {
  JsonPtr array(json_object_new_array());
  if (!array) throw std::bad_alloc();
  return array;
}

void Set(json_object* object, const char* key, const std::string& value) {
  json_object_object_add(object, key,
                         json_object_new_string_len(value.data(), static_cast<int>(value.size())));
}

void Set(json_object* object, const char* key, const char* value) {
  json_object_object_add(object, key, json_object_new_string(value));
}

void Set(json_object* object, const char* key, int64_t value) {
  json_object_object_add(object, key, json_object_new_int64(value));
}

void SetBool(json_object* object, const char* key, bool value) {
  json_object_object_add(object, key, json_object_new_boolean(value));
}

void SetValue(json_object* object, const char* key, JsonPtr value) {
  // Adding hands the reference to the parent object; release() keeps the JsonPtr from dropping it
  // a second time.
  json_object_object_add(object, key, value.release());
}

void Append(json_object* array, JsonPtr value) {
  json_object_array_add(array, value.release());
}

std::string ToText(json_object* value) {
  // The text json-c returns belongs to the value, so it is copied into the string before the value
  // can go away. Slashes stay unescaped.
  return json_object_to_json_string_ext(value,
                                        JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

}  // namespace devservice
