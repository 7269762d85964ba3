/*
 * Formats reports into a fixed stack buffer and passes them to one process-wide hook, held
 * atomically so it can be swapped while other threads log.
 */
#include "security/secos.h"

#include <atomic>
#include <cstdio>

namespace {

void DiscardLog(const char*) {}

std::atomic<SecLogHook> g_hook{&DiscardLog};

}  // namespace

SecLogHook secSetLogHook(SecLogHook hook) {
  return g_hook.exchange(hook ? hook : &DiscardLog);
}

void secLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  secLogV(format, args);
  va_end(args);
}

void secLogV(const char* format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof(text), format ? format : "", args);
  g_hook.load()(text);
}

int secAssert(const char* expression, const char* file, int line) {
  const char* name = file ? file : "";
  for (const char* p = name; *p; ++p) {
    // Restarts the name after each separator, so "a/b\\c.cpp" is reported as "c.cpp".
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  secLog("Assertion failed: %s, file %s, line %d", expression ? expression : "", name, line);
  return -1;
}
