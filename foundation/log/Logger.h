#pragma once
// CLogger is the logging interface of the layers below the windows; one
// process-wide logger is reached through GetLogger. Formats are printf
// formats: text that may hold a percent sign is passed as an argument of
// "%s", never as the format. Log lines never carry secrets (keys, signed
// bytes, tickets, passwords, request or response bodies).
#include <cstdint>
#include <memory>

#define QV_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))

enum ELogLevel { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

class CLogger {
 public:
  virtual ~CLogger() = default;

  virtual void Debug(const char* format, ...) QV_PRINTF_FORMAT(2, 3) = 0;
  virtual void Info(const char* format, ...) QV_PRINTF_FORMAT(2, 3) = 0;
  virtual void Warning(const char* format, ...) QV_PRINTF_FORMAT(2, 3) = 0;
  virtual void Error(const char* format, ...) QV_PRINTF_FORMAT(2, 3) = 0;
  virtual void Fatal(const char* format, ...) QV_PRINTF_FORMAT(2, 3) = 0;
  // Lowest level that is written: 0 writes everything, 5 nothing.
  virtual void SetLevel(int level) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // "DEBUG  ", "INFO   ", "WARNING", "ERROR  ", "FATAL  " for 0 to 4; the
  // empty text for any other level.
  virtual const char* LevelName(int level) const;
  // Characters of the lines queued since Start, line ends not counted.
  virtual uint64_t BytesWritten() const = 0;
};

// Discards everything and never fails.
class CNullLogger : public CLogger {
 public:
  void Debug(const char*, ...) override {}
  void Info(const char*, ...) override {}
  void Warning(const char*, ...) override {}
  void Error(const char*, ...) override {}
  void Fatal(const char*, ...) override {}
  void SetLevel(int) override {}
  bool Start() override { return true; }
  bool Stop() override { return true; }
  uint64_t BytesWritten() const override { return 0; }
};

// A new reference to the process-wide logger; a CNullLogger until one is
// installed. Safe from any thread, also while another thread replaces it:
// every caller gets a live logger.
std::shared_ptr<CLogger> GetLogger();

// Installs the process-wide logger (null installs a CNullLogger) and drops
// the previous one; callers still holding it keep it alive. The platform
// layer's warnings go to the installed logger as warnings; with none
// installed, to stderr.
void SetLogger(std::shared_ptr<CLogger> logger);
