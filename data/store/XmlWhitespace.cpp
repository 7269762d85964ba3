/*
 * Holds one recursive lock for a guard's whole life, so the same thread may nest guards, and each
 * puts back the flag it found.
 */
#include "data/store/XmlWhitespace.h"

#include <tinyxml.h>

#include <mutex>

namespace {

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

CXmlWhitespaceGuard::CXmlWhitespaceGuard(bool condense) {
  Lock().lock();
  previous_ = TiXmlBase::IsWhiteSpaceCondensed();
  TiXmlBase::SetCondenseWhiteSpace(condense);
}

CXmlWhitespaceGuard::~CXmlWhitespaceGuard() {
  TiXmlBase::SetCondenseWhiteSpace(previous_);
  Lock().unlock();
}
