#include "foundation/log/Logger.h"

#include <mutex>

namespace {

const char kLevelNames[5][8] = {"DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  "};

std::mutex& LoggerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CLogger>& LoggerSlot() {
  static std::shared_ptr<CLogger> logger = std::make_shared<CNullLogger>();
  return logger;
}

}  // namespace

const char* CLogger::LevelName(int level) const {
  if (level < 0 || level > 4) return "";
  return kLevelNames[level];
}

std::shared_ptr<CLogger> GetLogger() {
  std::lock_guard<std::mutex> guard(LoggerMutex());
  return LoggerSlot();
}

void SetLogger(std::shared_ptr<CLogger> logger) {
  if (!logger) logger = std::make_shared<CNullLogger>();
  std::shared_ptr<CLogger> previous;
  {
    std::lock_guard<std::mutex> guard(LoggerMutex());
    previous = std::move(LoggerSlot());
    LoggerSlot() = std::move(logger);
  }
  // `previous` goes here, outside the lock, in case its destructor logs.
}
