#pragma once
// The crash reporter: a handler for the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) that writes one report file into a folder given
// beforehand (the Logs folder of the data folder) and then lets the process
// die of the signal as it would have without the handler.
//
// A report holds the signal, the faulting address, the time (UTC) and a
// backtrace, written with async-signal-safe calls only (open, write,
// backtrace_symbols_fd, clock_gettime); nothing is allocated in the handler.
// Reports stay on this machine: the report address given at installation is
// kept, never used to send anything.
//
// One handler per process. The fatal signals run on an alternate stack of
// the installing thread, so a stack overflow of that thread is reported too;
// an overflow on another thread is not. Installing again while installed
// keeps the first installation and returns its handle.
#include <string>

// Asked before a report is written; false skips the report. Runs inside the
// signal handler, so it may only make async-signal-safe calls.
using CrashCallback = bool (*)(void* context);

// Returns the handle to give to UninstallCrashHandler; null when the handler
// could not be installed. `reportFolder` may be empty: no report is written
// until a folder is set.
void* InstallCrashHandler(const char* reportUrl,
                          CrashCallback callback,
                          void* context,
                          const char* reportFolder);

// Restores the signal actions that were in place before the installation.
// Returns 0 on success, -1 for a handle that is not the current one.
int UninstallCrashHandler(void* handle);

namespace platform {

// Where the next report goes; a folder that cannot be written at crash time
// loses that report.
void SetCrashReportFolder(const std::string& folder);

// The report address kept from the installation; empty when not installed.
std::string GetCrashReportUrl();

// The name of report files: "crash-<pid>-<seconds since 1970>.txt".
constexpr const char* kCrashReportPrefix = "crash-";

}  // namespace platform
