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
