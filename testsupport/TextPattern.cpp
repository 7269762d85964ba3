/*
 * Wraps std::regex behind a pointer to a type defined only here, so users of the header do not
 * compile <regex>. The constructor compiles the expression, and std::regex_error escapes from it
 * when the expression is malformed.
 */
#include "testsupport/TextPattern.h"

#include <regex>

namespace qvtest {

struct TextPattern::Compiled {
  std::regex regex;
};

namespace {

// Starts at 1 because sub-match 0 is the whole match. Callers reach this only on success, so after
// a failed match `groups` keeps its earlier contents.
void CopyGroups(const std::smatch& match, std::vector<std::string>* groups) {
  if (!groups) return;
  groups->clear();
  for (size_t i = 1; i < match.size(); ++i)
    groups->push_back(match[i].str());
}

}  // namespace

TextPattern::TextPattern(const std::string& expression)
    : compiled_(std::make_unique<const Compiled>(Compiled{std::regex(expression)})) {}
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::Matches(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!std::regex_match(text, match, compiled_->regex)) return false;
  CopyGroups(match, groups);
  return true;
}

bool TextPattern::Finds(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch match;
  if (!std::regex_search(text, match, compiled_->regex)) return false;
  CopyGroups(match, groups);
  return true;
}

// Compiles the expression on every call; a loop is better served by one TextPattern.
bool MatchesPattern(const std::string& text, const std::string& expression) {
  return TextPattern(expression).Matches(text);
}

bool FindsPattern(const std::string& text, const std::string& expression,
                  std::vector<std::string>* groups) {
  return TextPattern(expression).Finds(text, groups);
}

}  // namespace qvtest
