/*
 * Collects drawn text runs in one process-wide list under a mutex: StartTextTrace empties it,
 * RecordTextRun adds to it while recording is on, and StopTextTrace moves it out.
 */
#include "platform/gdi/TextTrace.h"

#include <atomic>
#include <mutex>

namespace platform::gdi {
namespace {

std::atomic<bool> active{false};

struct Trace {
  std::mutex mu;
  std::vector<TextRun> runs;
};

Trace& TheTrace() {
  // Never deleted, so it outlives static destruction.
  static Trace* trace = new Trace;
  return *trace;
}

}  // namespace

void StartTextTrace() {
  std::lock_guard lock(TheTrace().mu);
  TheTrace().runs.clear();
  active = true;
}

std::vector<TextRun> StopTextTrace() {
  std::lock_guard lock(TheTrace().mu);
  active = false;
  return std::move(TheTrace().runs);
}

bool TextTraceActive() {
  return active;
}

void RecordTextRun(TextRun run) {
  std::lock_guard lock(TheTrace().mu);
  if (active) TheTrace().runs.push_back(std::move(run));
}

}  // namespace platform::gdi
