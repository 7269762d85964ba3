#pragma once
// The platform layer's one log call. A warning is one line: the area that
// speaks ("x11", "window", "gdi", ...) and the text. Lines go to the sink
// that the program's logger installs (foundation's SetLogger does, so they
// reach the program's log file); before one is installed, and after it is
// taken away, they go to stderr as "area: text".
//
// The sink is called on the thread that logs, possibly from inside Xlib's
// error handler, so it must neither block for long nor call back into the
// window layer. A program's own usage and exit messages are not log lines
// and are written to stderr directly.
namespace platform {

using LogSink = void (*)(const char* area, const char* text);

// Null restores stderr. Safe from any thread.
void SetLogSink(LogSink sink);

void LogWarning(const char* area, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
