/*
 * Scans typed text character by character, keeping no state between calls. The functions that take
 * pointers accept null and answer false or 0 for it.
 */
#include "foundation/TextChecks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

bool IsValidEmailAddress(const char* text) {
  if (!text) return false;
  std::string_view address(text);
  size_t at = address.find('@');
  if (at == std::string_view::npos) return false;
  if (address.find('.', at + 1) == std::string_view::npos) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  auto edge = [](char c) { return c == '@' || c == '.'; };
  // front() and back() need text that is not empty, which the "@" found above guarantees.
  if (edge(address.front()) || edge(address.back())) return false;
  auto count = [&](char c) { return std::count(address.begin(), address.end(), c); };
  if (count('<') == 0 && count('>') == 0 && count(' ') == 0) return true;
  return count('<') == 1 && count('>') == 1 && address.find('>') > address.find('<');
}

bool IsValidFileName(const char* name) {
  if (!name) return false;
  return std::strpbrk(name, "\\/:*?\"<>|") == nullptr;
}

int CountListItems(const char* list, const char* delimiters) {
  if (!list || !*list || !delimiters || !*delimiters) return 0;
  std::string_view rest(list);
  std::string_view cuts(delimiters);
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  int items = 0;
  while (true) {
    size_t end = rest.find_first_of(cuts);
    std::string_view piece = rest.substr(0, end);
    // all_of is true for an empty piece, so "a,,b, " cut at "," counts 2.
    if (!std::all_of(piece.begin(), piece.end(), blank)) ++items;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

bool ContainsString(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}
