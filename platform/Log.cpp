/*
 * Formats a warning and hands it to one process-wide sink, which is stderr until another is
 * installed.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

namespace {

void ToStderr(const char* area, const char* text) {
  // One call, so that lines of two threads do not interleave.
  std::fprintf(stderr, "%s: %s\n", area, text);
}

std::atomic<LogSink> g_sink{&ToStderr};

}  // namespace

void SetLogSink(LogSink sink) {
  // Null becomes ToStderr, so the pointer LogWarning loads can be called unchecked.
  g_sink.store(sink ? sink : &ToStderr, std::memory_order_release);
}

void LogWarning(const char* area, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args; the copy serves the second pass, needed once the text
  // reaches 256 bytes.
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    // On a formatting error the raw format is logged, so the warning is not lost.
    text = format;
  } else if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  g_sink.load(std::memory_order_acquire)(area, text.c_str());
}

}  // namespace platform
