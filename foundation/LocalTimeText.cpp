/*
 * Turns Unix times and FILETIMEs into local time, as fields or as text in the user's time locale.
 * The text functions split the time with LocalTime and format it with Strftime. They share one
 * locale, made on first use and replaced by SetUserTimeLocale, with a mutex around each use.
 */
#include "foundation/LocalTimeText.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// FILETIME counts from the start of 1601; 134774 days of 86400 seconds lie between that and 1970.
constexpr int64_t kFileTimeSecondsTo1970 = 11644473600;
constexpr size_t kMaxStrftimeText = 31;

std::mutex g_locale_mu;
locale_t g_locale = nullptr;

// Called with g_locale_mu held.
locale_t UserLocale() {
  if (!g_locale) {
    // The empty name takes the locale from the environment. If that one is not installed, "C"
    // stands in.
    g_locale = newlocale(LC_TIME_MASK, "", nullptr);
    if (!g_locale) g_locale = newlocale(LC_TIME_MASK, "C", nullptr);
  }
  return g_locale;
}

bool LocalTime(int64_t seconds, std::tm& out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, &out) != nullptr;
}

// The text of `format` for `when`; empty when it does not fit `limit`.
std::string Strftime(const char* format, const std::tm& when, size_t limit) {
  std::lock_guard<std::mutex> lock(g_locale_mu);
  // One byte more for the terminating null. strftime_l returns 0 when the text does not fit, so
  // the resize leaves an empty string.
  std::string buffer(limit + 1, '\0');
  size_t length = strftime_l(buffer.data(), buffer.size(), format, &when, UserLocale());
  buffer.resize(length);
  return buffer;
}

std::string LangInfo(nl_item item) {
  std::lock_guard<std::mutex> lock(g_locale_mu);
  // Copied into a string under the lock, since the pointer belongs to a locale that
  // SetUserTimeLocale may free. The mutex is not recursive, so callers must not hold it.
  return nl_langinfo_l(item, UserLocale());
}

bool FormatDateTime(int64_t seconds, bool withTime, CString& text) {
  std::tm when{};
  if (!LocalTime(seconds, when)) return false;
  std::string format = LangInfo(D_FMT);
  if (withTime) format += " " + LangInfo(T_FMT);
  std::string shown = Strftime(format.c_str(), when, 255);
  if (shown.empty()) return false;
  text = shown;
  return true;
}

}  // namespace

bool SetUserTimeLocale(const char* name) {
  // Made before the old one is touched, so an unknown name keeps the current locale.
  locale_t chosen = newlocale(LC_TIME_MASK, name ? name : "", nullptr);
  if (!chosen) return false;
  std::lock_guard<std::mutex> lock(g_locale_mu);
  if (g_locale) freelocale(g_locale);
  g_locale = chosen;
  return true;
}

bool UnixTimeToLocalSystemTime(int32_t seconds, SYSTEMTIME& time) {
  std::tm when{};
  if (!LocalTime(seconds, when)) return false;
  time.wYear = static_cast<WORD>(when.tm_year + 1900);
  time.wMonth = static_cast<WORD>(when.tm_mon + 1);
  time.wDayOfWeek = static_cast<WORD>(when.tm_wday);
  time.wDay = static_cast<WORD>(when.tm_mday);
  time.wHour = static_cast<WORD>(when.tm_hour);
  time.wMinute = static_cast<WORD>(when.tm_min);
  // tm_sec can be 60 in a leap second, which is shown as 59.
  time.wSecond = static_cast<WORD>(when.tm_sec > 59 ? 59 : when.tm_sec);
  time.wMilliseconds = 0;
  return true;
}

bool FormatLocalDateTime(int32_t seconds, CString& text) {
  return FormatDateTime(seconds, true, text);
}

bool FormatLocalDate(int32_t seconds, CString& text) {
  return FormatDateTime(seconds, false, text);
}

bool FormatFileTimeLocal(const FILETIME& fileTime, CString& text) {
  uint64_t ticks = (uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
  // Times before 1970 come out negative. 116444736000000000 ticks are 11644473600 seconds and give
  // 0.
  int64_t seconds = static_cast<int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeSecondsTo1970;
  return FormatDateTime(seconds, true, text);
}

bool FormatTimeStrftime(int32_t seconds, const char* format, CString& text) {
  std::tm when{};
  if (!format || !LocalTime(seconds, when)) return false;
  std::string shown = Strftime(format, when, kMaxStrftimeText);
  // An empty format rightly gives empty text; with any other, empty text counts as failure.
  if (shown.empty() && *format) return false;
  text = shown;
  return true;
}
