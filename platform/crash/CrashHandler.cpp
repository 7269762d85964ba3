/*
 * Turns the first fatal signal into a text report, then lets the process die of it. Installing and
 * uninstalling run under a mutex and swap the signal actions, while the handler takes no lock and
 * gets its settings (callback, context, folder) through atomics. The callback and context are
 * stored before the first action is installed, so a signal that arrives at once finds them. In the
 * handler, OnFatalSignal asks the callback, WriteReport builds the file name and text in stack
 * buffers, and the signal is raised again under its default action.
 */
#include "platform/crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr int kMaxFrames = 64;

struct InstallState {
  bool installed = false;
  // Slot i is the earlier action of kFatalSignals[i]; installing, rolling back and uninstalling
  // all rely on this shared index.
  struct sigaction previous[kSignalCount];
  std::string url;
};

std::mutex g_install_mutex;
InstallState g_state;
// What the handler reads; set before the handler can run.
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<void*> g_context{nullptr};
// A published folder text is never freed, since a handler may be reading it.
std::atomic<const char*> g_folder{nullptr};
// Only the address is used, as the handle that UninstallCrashHandler compares.
char g_handle_token;
void* g_alternate_stack = nullptr;

// A fixed buffer filled without allocating; text past its end is dropped.
struct Buffer {
  char data[1024];
  // Stays at 1023 or less, so a terminating zero can still be put at data[length].
  size_t length = 0;

  void Add(const char* text) {
    while (*text && length + 1 < sizeof(data))
      data[length++] = *text++;
  }
  // Digits are produced lowest first, padded with zeros and then copied out backwards: 7 with
  // min_digits 2 is stored as '7', '0' and added as "07". The do loop makes a value of 0 give one
  // digit.
  void AddNumber(unsigned long long value, unsigned base, int min_digits = 1) {
    char digits[32];
    int count = 0;
    do {
      const unsigned digit = static_cast<unsigned>(value % base);
      digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
      value /= base;
    } while (value != 0 && count < 32);
    while (count < min_digits && count < 32)
      digits[count++] = '0';
    while (count > 0 && length + 1 < sizeof(data))
      data[length++] = digits[--count];
  }
  // Continues after a partial write; a failed one drops the rest of the text. The buffer is empty
  // afterwards in either case.
  void WriteTo(int fd) {
    size_t done = 0;
    while (done < length) {
      const ssize_t written = write(fd, data + done, length - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    length = 0;
  }
};

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(long long days, long long* year, unsigned* month, unsigned* day) {
  // Moves the origin to 0000-03-01. With years that start in March, the leap day is the last day
  // of a year and cannot shift the months before it. Day 0 becomes 719468: era 4, day_of_era
  // 135080, year_of_era 369, day_of_year 306, month_index 10, which comes out as 1970-01-01.
  days += 719468;
  // An era is 400 years or 146097 days. Division truncates towards zero, so negative days are
  // moved down first to round towards the earlier era.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March on have 153 days together, which gives the month without a table.
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  *day = day_of_year - (153 * month_index + 2) / 5 + 1;
  *month = month_index < 10 ? month_index + 3 : month_index - 9;
  *year = static_cast<long long>(year_of_era) + era * 400 + (*month <= 2 ? 1 : 0);
}

void WriteReport(int signal_number, const siginfo_t* info) {
  const char* folder = g_folder.load(std::memory_order_acquire);
  if (!folder || !*folder) return;

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // A clock set before 1970 counts as 0, so the unsigned arithmetic below cannot wrap.
  const unsigned long long seconds =
      now.tv_sec > 0 ? static_cast<unsigned long long>(now.tv_sec) : 0;

  Buffer path;
  path.Add(folder);
  path.Add("/");
  path.Add(platform::kCrashReportPrefix);
  path.AddNumber(static_cast<unsigned long long>(getpid()), 10);
  path.Add("-");
  path.AddNumber(seconds, 10);
  path.Add(".txt");
  path.data[path.length] = '\0';
  // O_EXCL makes an existing file of that name an error, so an earlier report is not overwritten;
  // this one is then skipped.
  const int fd = open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;

  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(static_cast<long long>(seconds / 86400), &year, &month, &day);
  const unsigned long long of_day = seconds % 86400;

  Buffer text;
  text.Add("Quorvale crash report\n");
  text.Add("Signal: ");
  text.AddNumber(static_cast<unsigned>(signal_number), 10);
  text.Add(" (");
  text.Add(SignalName(signal_number));
  text.Add(")\nAddress: 0x");
  text.AddNumber(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
  text.Add("\nTime: ");
  text.AddNumber(static_cast<unsigned long long>(year), 10, 4);
  text.Add("-");
  text.AddNumber(month, 10, 2);
  text.Add("-");
  text.AddNumber(day, 10, 2);
  text.Add(" ");
  text.AddNumber(of_day / 3600, 10, 2);
  text.Add(":");
  text.AddNumber(of_day / 60 % 60, 10, 2);
  text.Add(":");
  text.AddNumber(of_day % 60, 10, 2);
  text.Add(" UTC\nProcess: ");
  text.AddNumber(static_cast<unsigned long long>(getpid()), 10);
  text.Add("\nBacktrace:\n");
  // Must come before the backtrace: the frames go straight to the descriptor, and a fault while
  // unwinding then costs only the frames.
  text.WriteTo(fd);

  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  // Never cleared. If the callback or WriteReport raises another of the fatal signals, the nested
  // call skips reporting and goes straight to the default action.
  static volatile sig_atomic_t reporting = 0;
  if (!reporting) {
    reporting = 1;
    const CrashCallback callback = g_callback.load();
    if (!callback || callback(g_context.load())) WriteReport(signal_number, info);
  }
  // Die of the signal as without the handler: a fault raised by an
  // instruction repeats when the handler returns, a sent signal is raised.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process when the handler returns.
  raise(signal_number);
}

}  // namespace

void* InstallCrashHandler(const char* reportUrl,
                          CrashCallback callback,
                          void* context,
                          const char* reportFolder) {
  // Called before the lock is taken because it locks the same non-recursive mutex. The folder
  // therefore changes even when a handler is already installed.
  if (reportFolder && *reportFolder) platform::SetCrashReportFolder(reportFolder);
  std::lock_guard<std::mutex> lock(g_install_mutex);
  if (g_state.installed) return &g_handle_token;

  // The first backtrace may load the unwinder, which allocates; do it now.
  void* warm[2];
  backtrace(warm, 2);

  if (!g_alternate_stack) {
    const size_t size = 64 * 1024;
    g_alternate_stack = std::malloc(size);
    if (g_alternate_stack) {
      stack_t stack{};
      stack.ss_sp = g_alternate_stack;
      stack.ss_size = size;
      sigaltstack(&stack, nullptr);
    }
  }

  // Set before the sigaction calls below, since the handler can run as soon as the first of them
  // succeeds.
  g_callback = callback;
  g_context = context;
  g_state.url = reportUrl ? reportUrl : "";

  struct sigaction action {};
  action.sa_sigaction = &OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kFatalSignals[i], &action, &g_state.previous[i]) != 0) {
      // All or nothing: if signal i is refused, the actions of signals 0 to i-1 are put back.
      for (size_t j = 0; j < i; ++j)
        sigaction(kFatalSignals[j], &g_state.previous[j], nullptr);
      return nullptr;
    }
  }
  g_state.installed = true;
  return &g_handle_token;
}

int UninstallCrashHandler(void* handle) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  if (!g_state.installed || handle != &g_handle_token) return -1;
  // The actions go back before the callback is cleared; the other way round, a crash in between
  // would be reported without asking the callback.
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kFatalSignals[i], &g_state.previous[i], nullptr);
  g_state.installed = false;
  g_state.url.clear();
  g_callback = nullptr;
  g_context = nullptr;
  return 0;
}

namespace platform {

void SetCrashReportFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  // Kept for the process's life: a handler may still read an older text.
  static std::vector<std::unique_ptr<char[]>> published;
  auto copy = std::make_unique<char[]>(folder.size() + 1);
  std::memcpy(copy.get(), folder.c_str(), folder.size() + 1);
  // The release store pairs with the acquire load in WriteReport, so a handler that sees the
  // pointer also sees the copied text. Moving the unique_ptr afterwards leaves the characters
  // where they are.
  g_folder.store(copy.get(), std::memory_order_release);
  published.push_back(std::move(copy));
}

std::string GetCrashReportUrl() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  return g_state.url;
}

}  // namespace platform
