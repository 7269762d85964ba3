/*
 * Turns verb and version codes into their protocol text, null for unknown codes, and keeps the
 * request's headers.
 */
#include "webservice/http/CHttpRequestBase.h"

const char* HttpVerbText(int verb) {
  static const char* const kVerbs[] = {"HEAD", "GET", "PUT", "POST", "DELETE"};
  return verb >= 0 && verb <= 4 ? kVerbs[verb] : nullptr;
}

const char* HttpVersionText(int version) {
  static const char* const kVersions[] = {"HTTP/1.0", "HTTP/1.1"};
  return version == 0 || version == 1 ? kVersions[version] : nullptr;
}

const char* CHttpRequestBase::GetHeader(const char* name) const {
  if (!name) return nullptr;
  const auto found = headers_.find(name);
  // The pointer refers to the stored text and dies when that header is set again or removed.
  return found == headers_.end() ? nullptr : found->second.c_str();
}

void CHttpRequestBase::SetHeader(const char* name, const char* value) {
  if (!name) return;
  // Erased first because emplace would keep an existing entry; a null value therefore just removes
  // the header.
  headers_.erase(name);
  if (value) headers_.emplace(name, value);
}
