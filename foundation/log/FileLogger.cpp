#include "foundation/log/FileLogger.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/CString.h"

CFileLogger::CFileLogger() = default;

CFileLogger::~CFileLogger() {
  StopWriter();
}

#define QV_LOG_AT(level)     \
  va_list args;              \
  va_start(args, format);    \
  LogV(level, format, args); \
  va_end(args)

void CFileLogger::Debug(const char* format, ...) {
  QV_LOG_AT(kLogDebug);
}
void CFileLogger::Info(const char* format, ...) {
  QV_LOG_AT(kLogInfo);
}
void CFileLogger::Warning(const char* format, ...) {
  QV_LOG_AT(kLogWarning);
}
void CFileLogger::Error(const char* format, ...) {
  QV_LOG_AT(kLogError);
}
void CFileLogger::Fatal(const char* format, ...) {
  QV_LOG_AT(kLogFatal);
}

#undef QV_LOG_AT

void CFileLogger::SetLevel(int level) {
  level_.store(level, std::memory_order_relaxed);
}

void CFileLogger::SetFileName(const char* path) {
  file_name_ = path ? path : "";
}

uint64_t CFileLogger::BytesWritten() const {
  std::lock_guard<std::mutex> guard(queue_mutex_);
  return bytes_written_;
}

std::string CFileLogger::FormatPrefix(const std::tm& t, DWORD thread_id) {
  return StringFormat("%02d/%02d/%02d %02d:%02d:%02d  %d ", t.tm_mon + 1, t.tm_mday,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(thread_id));
}

std::string CFileLogger::FormatLine(const std::tm& t,
                                    DWORD thread_id,
                                    const char* level_name,
                                    const std::string& text) {
  return JoinLine(FormatPrefix(t, thread_id), level_name, text);
}

std::string CFileLogger::JoinLine(const std::string& prefix,
                                  const char* level_name,
                                  const std::string& text) {
  std::string line;
  line.reserve(prefix.size() + std::strlen(level_name) + 1 + text.size());
  line.append(prefix).append(level_name).append(1, ' ').append(text);
  return line;
}

void CFileLogger::LogV(int level, const char* format, va_list args) {
  if (level_.load(std::memory_order_relaxed) > level) return;
  // The clock is read for every line, the calendar and the line's start
  // only once a second.
  thread_local std::time_t cached_second = -1;
  thread_local std::string prefix;
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm local{};
    localtime_r(&now, &local);
    prefix = FormatPrefix(local, CurrentThreadId());
    cached_second = now;
  }
  std::string line = JoinLine(prefix, LevelName(level), StringFormatV(format, args));

  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(queue_mutex_);
    if (stopped_) return;
    bytes_written_ += line.size();
    queue_.push_back(std::move(line));
    // A busy writer takes this line with the ones before it; one that is
    // gathering a burst is woken only for trouble.
    wake =
        writer_state_ == kWriterIdle || (writer_state_ == kWriterGathering && level >= kLogError);
  }
  // Outside the lock: the writer wakes to take it, not to wait for it. The
  // caller's reference keeps the logger alive meanwhile.
  if (wake) queue_condition_.notify_one();
}

bool CFileLogger::Start() {
  if (file_name_.empty()) return false;
  {
    std::lock_guard<std::mutex> guard(queue_mutex_);
    bytes_written_ = 0;
  }
  writer_ = std::make_shared<thread_ex>(
      mem_func_thread_adapter<CFileLogger>(&CFileLogger::WriterLoop, this));
  return true;
}

void CFileLogger::WriterLoop() {
  file_.open(file_name_, std::ios::out | std::ios::trunc | std::ios::binary);
  std::deque<std::string> lines;
  std::string block;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      while (queue_.empty()) {
        writer_state_ = kWriterIdle;
        const int woke = queue_condition_.WaitOrStop(lock, stop_event_, CStopCondition::kInfinite);
        writer_state_ = kWriterBusy;
        if (woke == CStopCondition::kStopped) {
          lock.unlock();
          file_.close();
          return;
        }
      }
      lines.swap(queue_);
    }
    // Whatever queued up meanwhile goes out in one write, in queue order.
    if (file_.is_open()) {
      block.clear();
      for (const std::string& line : lines) {
        block += line;
        block += "\r\n";
      }
      file_.write(block.data(), static_cast<std::streamsize>(block.size()));
      file_.flush();
    }
    lines.clear();
    // The first line of a burst is written at once; the rest of it gathers
    // for a moment instead of waking this thread line by line.
    std::unique_lock<std::mutex> lock(queue_mutex_);
    writer_state_ = kWriterGathering;
    queue_condition_.WaitOrStop(lock, stop_event_, kGatherMs);
    writer_state_ = kWriterBusy;
  }
}

void CFileLogger::StopWriter() {
  stop_event_.Set();
  if (writer_) {
    writer_->Join();
    writer_.reset();
  }
  std::lock_guard<std::mutex> guard(queue_mutex_);
  stopped_ = true;
  queue_.clear();
}

bool CFileLogger::Stop() {
  StopWriter();
  std::string copy;
  size_t slash = file_name_.rfind('/');
  if (slash != std::string::npos) copy = file_name_.substr(0, slash + 1);
  copy += "server_copy.log";
  std::error_code ec;
  std::filesystem::copy_file(file_name_, copy, std::filesystem::copy_options::overwrite_existing,
                             ec);
  return true;
}
