#pragma once
// The signing module's link to the operating system: its log hook. Nothing
// the module reports ever carries key bytes or signed bytes; in this program
// the hook discards everything unless a caller installs another.
#include <cstdarg>

using SecLogHook = void (*)(const char* text);

// Installs the hook (null restores the discarding one); returns the previous.
SecLogHook secSetLogHook(SecLogHook hook);

// Formats the text (cut at 1023 characters) and hands it to the hook.
void secLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void secLogV(const char* format, va_list args);
// Reports "Assertion failed: <expression>, file <name>, line <line>" to the
// log hook, with the file's directory left out; returns -1.
int secAssert(const char* expression, const char* file, int line);
