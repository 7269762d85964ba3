#include "foundation/log/FileLogger.h"

#include <cstdio>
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
  std::lock_guard<std::mutex> guard(queue_mutex_);
  level_ = level;
}

void CFileLogger::SetFileName(const char* path) {
  file_name_ = path ? path : "";
}

uint64_t CFileLogger::BytesWritten() const {
  std::lock_guard<std::mutex> guard(queue_mutex_);
  return bytes_written_;
}

std::string CFileLogger::FormatLine(const std::tm& t,
                                    DWORD thread_id,
                                    const char* level_name,
                                    const std::string& text) {
  return StringFormat("%02d/%02d/%02d %02d:%02d:%02d  %d %s %s", t.tm_mon + 1, t.tm_mday,
                      t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(thread_id),
                      level_name, text.c_str());
}

void CFileLogger::LogV(int level, const char* format, va_list args) {
  {
    std::lock_guard<std::mutex> guard(queue_mutex_);
    if (level_ > level || stopped_) return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line =
      FormatLine(local, CurrentThreadId(), LevelName(level), StringFormatV(format, args));

  std::lock_guard<std::mutex> guard(queue_mutex_);
  if (stopped_) return;
  bytes_written_ += line.size();
  queue_.push_back(std::move(line));
  queue_condition_.notify_one();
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
  for (;;) {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    while (queue_.empty()) {
      if (queue_condition_.WaitOrStop(lock, stop_event_, CStopCondition::kInfinite) ==
          CStopCondition::kStopped) {
        lock.unlock();
        file_.close();
        return;
      }
    }
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (file_.is_open()) {
      line += "\r\n";
      file_.write(line.data(), static_cast<std::streamsize>(line.size()));
      file_.flush();
    }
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
