#pragma once
// A regular expression (ECMAScript, as std::regex) for tests. <regex> is
// compiled here once: its templates cost each test file that used them
// seconds of build time, in both build trees.
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

class TextPattern {
 public:
  explicit TextPattern(const std::string& expression);
  ~TextPattern();
  TextPattern(TextPattern&&) noexcept;
  TextPattern& operator=(TextPattern&&) noexcept;

  // True when the whole text matches. `groups`, when given, gets the
  // sub-matches 1..n (an unmatched one as an empty string).
  bool Matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
  // True when some part of the text matches; `groups` as above.
  bool Finds(const std::string& text, std::vector<std::string>* groups = nullptr) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

// One-off forms of the above.
bool MatchesPattern(const std::string& text, const std::string& expression);
bool FindsPattern(const std::string& text, const std::string& expression,
                  std::vector<std::string>* groups = nullptr);

}  // namespace qvtest
