#pragma once
// Local date and time texts in the user's locale: the short-date and time
// forms of the locale's LC_TIME (nl_langinfo D_FMT and T_FMT through
// strftime) in the local time zone. A conversion that fails leaves the
// caller's text untouched.
#include <cstdint>

#include "platform/CString.h"
#include "platform/registry/Registry.h"
#include "platform/types.h"

// Calendar time, in Win32's field order.
struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
};

// The LC_TIME locale the texts use: at first use the one the environment
// names (LC_ALL, LC_TIME, LANG), else "C". False, changing nothing, for a
// locale the system does not have.
[[nodiscard]] bool SetUserTimeLocale(const char* name);

// Seconds since 1970-01-01 UTC to local calendar time.
bool UnixTimeToLocalSystemTime(int32_t seconds, SYSTEMTIME& time);
// Short date, one space, time.
bool FormatLocalDateTime(int32_t seconds, CString& text);
bool FormatLocalDate(int32_t seconds, CString& text);
// The date and time of a file time (100 ns ticks since 1601 UTC).
bool FormatFileTimeLocal(const FILETIME& fileTime, CString& text);
// The local time through a strftime format; at most 31 characters.
bool FormatTimeStrftime(int32_t seconds, const char* format, CString& text);
