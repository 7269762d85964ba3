#pragma once
// CFileLogger formats each message into one line on the caller's thread and
// queues it; its own writer thread appends the lines to the file in queue
// order and flushes them: the first line of a burst at once, the rest of the
// burst within a few milliseconds in one write (errors at once), so the file
// is current if the process dies.
// A caller never waits for the disk. Every line queued before Stop is
// written before Stop returns; nothing is queued or written after Stop, and
// a stopped logger is not started again (rotation makes a new one). Lines
// end in CR LF on disk.
#include <atomic>
#include <cstdarg>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log/Logger.h"
#include "foundation/log/StopCondition.h"
#include "foundation/log/thread_ex.h"

class CFileLogger : public CLogger {
 public:
  CFileLogger();
  // Stops a writer that is still running (without the copy), so that it
  // never outlives the object.
  ~CFileLogger() override;

  void Debug(const char* format, ...) override QV_PRINTF_FORMAT(2, 3);
  void Info(const char* format, ...) override QV_PRINTF_FORMAT(2, 3);
  void Warning(const char* format, ...) override QV_PRINTF_FORMAT(2, 3);
  void Error(const char* format, ...) override QV_PRINTF_FORMAT(2, 3);
  void Fatal(const char* format, ...) override QV_PRINTF_FORMAT(2, 3);
  void SetLevel(int level) override;
  // False, doing nothing, when no file name is set. A file that cannot be
  // opened does not fail Start: its lines are taken off the queue and lost.
  bool Start() override;
  // Ends the writer, then copies the file to "server_copy.log" in the same
  // folder (a failed copy is ignored). Returns true.
  bool Stop() override;
  uint64_t BytesWritten() const override;

  void SetFileName(const char* path);

  // One log line as written: "%02d/%02d/%02d %02d:%02d:%02d  %d %s %s" with
  // month, day, four-digit year, time, thread id, level name and text.
  static std::string FormatLine(const std::tm& local_time,
                                DWORD thread_id,
                                const char* level_name,
                                const std::string& text);

 private:
  // The line up to the level name: it changes once a second per thread.
  static std::string FormatPrefix(const std::tm& local_time, DWORD thread_id);
  static std::string JoinLine(const std::string& prefix,
                              const char* level_name,
                              const std::string& text);
  void LogV(int level, const char* format, va_list args);
  void WriterLoop();
  void StopWriter();

  std::atomic<int> level_{0};
  std::string file_name_;
  std::shared_ptr<thread_ex> writer_;
  mutable std::mutex queue_mutex_;
  CStopCondition queue_condition_;
  CStopEvent stop_event_;
  std::deque<std::string> queue_;
  std::ofstream file_;
  uint64_t bytes_written_ = 0;
  // How long the writer lets a burst of lines gather.
  static constexpr DWORD kGatherMs = 10;
  enum WriterState { kWriterBusy, kWriterIdle, kWriterGathering };
  bool stopped_ = false;                    // under queue_mutex_
  WriterState writer_state_ = kWriterBusy;  // under queue_mutex_
};
