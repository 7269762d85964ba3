/*
 * Trims the text, insists on digits alone and leaves the range check to the conversion.
 */
#include "webservice/StringToULong.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cctype>

uint32_t StringToULong(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  const size_t last = text.find_last_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) throw boost::bad_lexical_cast();
  const std::string digits = text.substr(first, last - first + 1);
  // lexical_cast alone would take a sign, and wrap a negative value.
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    throw boost::bad_lexical_cast();
  }
  // Here " 42 " has become "42"; 4294967296 passes the digit test but throws here, being one
  // beyond 32 bits.
  return boost::lexical_cast<uint32_t>(digits);
}
