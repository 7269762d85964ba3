#pragma once
// Lookups into the resources compiled into the program (shell/resources):
// the string table by id, and binary resources (images, XML defaults) by
// type and id; text resources (dialogs, menus, accelerators) are found as
// bytes here and parsed by their own modules. Everything is read-only and safe to use from any
// thread.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text of a string-table entry, or null when there is none.
const std::string* FindString(uint32_t id);

// The text of a string-table entry, empty when there is none.
std::string LoadString(uint32_t id);

// The bytes of a binary resource, empty when there is none.
std::span<const uint8_t> FindResource(std::string_view type, uint32_t id);

// Adds a resource beside the embedded ones, the way a plug-in (or a test)
// brings its own; FindResource then finds it for the life of the process.
// False, changing nothing, when (type, id) is taken already.
bool AddResource(std::string_view type, uint32_t id, std::vector<uint8_t> bytes);

// The ids of every embedded resource of a type, in ascending order.
std::vector<uint32_t> ResourceIds(std::string_view type);

// Parses string-table text ("<id>\t<text>" lines with C escapes). Malformed
// lines and ids given twice with different texts are reported in errors.
std::map<uint32_t, std::string> ParseStringTable(std::string_view text,
                                                 std::vector<std::string>* errors);

}  // namespace platform
