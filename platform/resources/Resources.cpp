/*
 * Looks up resources in two stores: the array compiled into the program, and a mutex-guarded map
 * that AddResource fills while the program runs. FindResource asks the embedded array first, and
 * AddResource refuses a type and id that array already answers for, so an added resource cannot
 * hide an embedded one. ResourceIds walks only the embedded array. Strings take a separate path:
 * their text is parsed once, on the first lookup, into a map that FindString and LoadString read.
 */
#include "platform/resources/Resources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/resources/ResourceText.h"

extern "C" const char* qv_resource_strings();

struct QvBinaryResource {
  const char* type;
  uint32_t id;
  const uint8_t* data;
  size_t size;
};
extern "C" const QvBinaryResource* qv_resource_binaries();

namespace platform {
namespace {

// Initialization of a function static is thread-safe and the map is const from then on, so lookups
// take no lock. With no error list given, malformed lines are dropped silently here.
const std::map<uint32_t, std::string>& Table() {
  static const std::map<uint32_t, std::string> table =
      ParseStringTable(qv_resource_strings(), nullptr);
  return table;
}

struct AddedResources {
  std::mutex mu;
  // Never removed, so the spans handed out stay valid.
  std::map<std::pair<std::string, uint32_t>, std::unique_ptr<const std::vector<uint8_t>>> bytes;
};

// Allocated once and not deleted, so spans into it outlast even the destruction of other statics
// at exit.
AddedResources& Added() {
  static auto* added = new AddedResources;
  return *added;
}

std::span<const uint8_t> FindEmbedded(std::string_view type, uint32_t id) {
  // The array ends at the entry whose type is null; a zero-sized entry gives an empty span, the
  // same answer as no entry.
  for (const QvBinaryResource* r = qv_resource_binaries(); r->type; ++r) {
    if (r->id == id && type == r->type) return {r->data, r->size};
  }
  return {};
}

}  // namespace

std::map<uint32_t, std::string> ParseStringTable(std::string_view text,
                                                 std::vector<std::string>* errors) {
  std::map<uint32_t, std::string> table;
  size_t line_no = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline must consume everything: npos + 1 wraps to 0, which would
    // remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    uint32_t id = 0;
    // At most nine digits, so the id cannot exceed 999999999 and the sum below fits in uint32_t.
    bool ok = tab != std::string_view::npos && tab > 0 && tab <= 9;
    for (size_t i = 0; ok && i < tab; ++i) {
      if (line[i] < '0' || line[i] > '9')
        ok = false;
      else
        id = id * 10 + (line[i] - '0');
    }
    std::string value;
    if (ok) ok = resource_text::Unescape(line.substr(tab + 1), &value);
    if (!ok) {
      if (errors) errors->push_back("line " + std::to_string(line_no) + ": " + std::string(line));
      continue;
    }
    // emplace keeps the first text of a repeated id; a repeat with the same text is not an error.
    auto [it, inserted] = table.emplace(id, value);
    if (!inserted && it->second != value && errors) {
      errors->push_back("id " + std::to_string(id) + " has two different texts");
    }
  }
  return table;
}

const std::string* FindString(uint32_t id) {
  const auto& table = Table();
  auto it = table.find(id);
  return it == table.end() ? nullptr : &it->second;
}

std::string LoadString(uint32_t id) {
  const std::string* text = FindString(id);
  return text ? *text : std::string();
}

std::span<const uint8_t> FindResource(std::string_view type, uint32_t id) {
  if (auto embedded = FindEmbedded(type, id); !embedded.empty()) return embedded;
  auto& added = Added();
  std::lock_guard lock(added.mu);
  auto it = added.bytes.find({std::string(type), id});
  if (it == added.bytes.end()) return {};
  // The span is used after the lock is released, which works because stored vectors are const and
  // stay in the map.
  return {it->second->data(), it->second->size()};
}

bool AddResource(std::string_view type, uint32_t id, std::vector<uint8_t> bytes) {
  if (!FindEmbedded(type, id).empty()) return false;
  auto& added = Added();
  std::lock_guard lock(added.mu);
  // The new slot holds a null pointer until the next line, so both steps must run under the one
  // lock that FindResource also takes.
  auto [it, inserted] = added.bytes.try_emplace({std::string(type), id});
  if (inserted) it->second = std::make_unique<const std::vector<uint8_t>>(std::move(bytes));
  return inserted;
}

std::vector<uint32_t> ResourceIds(std::string_view type) {
  std::vector<uint32_t> ids;
  for (const QvBinaryResource* r = qv_resource_binaries(); r->type; ++r) {
    if (type == r->type) ids.push_back(r->id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace platform
