/*
 * FillText walks a pattern once and puts the given values in place of its %s and %d marks;
 * FillResource does so for a loaded resource string, and PrintedForm captures what an exception
 * prints.
 */
#include "replication/workers/ReplicationTexts.h"

#include <sstream>

#include "data/ServiceException.h"
#include "platform/resources/Resources.h"
#include "webservice/http/CHttpException.h"

std::string FillText(const std::string& pattern, std::initializer_list<std::string> values) {
  std::string text;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        text += '%';
        ++i;
        continue;
      }
      if (kind == 's' || kind == 'd') {
        // Values are used in order: "%d: %s" with 404 and Busy gives "404: Busy". A mark without a
        // value vanishes, and inserted text is not scanned for marks.
        if (next != values.end()) text += *next++;
        ++i;
        continue;
      }
    }
    text += pattern[i];
  }
  return text;
}

std::string FillResource(UINT id, std::initializer_list<std::string> values) {
  return FillText(platform::LoadString(id), values);
}

std::string PrintedForm(const CServiceException& e) {
  std::ostringstream out;
  e.Print(out);
  return out.str();
}

std::string PrintedForm(const CHttpException& e) {
  std::ostringstream out;
  e.Print(out);
  return out.str();
}
