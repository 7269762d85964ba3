#include "foundation/log/Logger.h"

#include <atomic>

#include "platform/Log.h"

namespace {

const char kLevelNames[5][8] = {"DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  "};

// Read for every line logged, from every thread: an atomic slot, so that a
// line (also one below the logger's level) waits for no mutex.
std::atomic<std::shared_ptr<CLogger>>& LoggerSlot() {
  static std::atomic<std::shared_ptr<CLogger>> logger{std::make_shared<CNullLogger>()};
  return logger;
}

// Platform warnings become warnings of the installed logger.
void ToLogger(const char* area, const char* text) {
  GetLogger()->Warning("%s: %s", area, text);
}

}  // namespace

const char* CLogger::LevelName(int level) const {
  if (level < 0 || level > 4) return "";
  return kLevelNames[level];
}

std::shared_ptr<CLogger> GetLogger() {
  return LoggerSlot().load(std::memory_order_acquire);
}

void SetLogger(std::shared_ptr<CLogger> logger) {
  // Without a logger of the program's, platform warnings stay on stderr.
  platform::SetLogSink(logger ? &ToLogger : nullptr);
  if (!logger) logger = std::make_shared<CNullLogger>();
  // The previous logger goes here, outside the slot, in case its
  // destructor logs.
  std::shared_ptr<CLogger> previous = LoggerSlot().exchange(std::move(logger));
}
