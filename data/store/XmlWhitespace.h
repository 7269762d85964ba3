#pragma once
// TinyXML keeps its white-space rule in one process-wide flag. Code that
// needs another rule than the default holds this guard for the whole of its
// parsing and printing: the guards serialise their holders and put the flag
// back when they end.
class CXmlWhitespaceGuard {
 public:
  explicit CXmlWhitespaceGuard(bool condense);
  ~CXmlWhitespaceGuard();
  CXmlWhitespaceGuard(const CXmlWhitespaceGuard&) = delete;
  CXmlWhitespaceGuard& operator=(const CXmlWhitespaceGuard&) = delete;

 private:
  bool previous_;
};
