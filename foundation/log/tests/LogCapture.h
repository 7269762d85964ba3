#pragma once
// Test helper: installs a real file logger as the process-wide logger and
// reads back what it wrote.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log/FileLogger.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TextPattern.h"

namespace qvtest {

struct LogEntry {
  std::string level;  // the 7-character level name
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(const std::filesystem::path& file, int level = 0) : file_(file) {
    std::filesystem::create_directories(file.parent_path());
    logger_ = std::make_shared<CFileLogger>();
    logger_->SetLevel(level);
    logger_->SetFileName(file.string().c_str());
    logger_->Start();
    SetLogger(logger_);
  }
  ~LogCapture() {
    SetLogger(nullptr);
    logger_->Stop();
  }

  // True once the file holds `text` (the writer flushes every line).
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return ReadFile(file_).find(text) != std::string::npos; });
  }

  // Stops the logger and parses every line it wrote.
  std::vector<LogEntry> StopAndRead() {
    SetLogger(nullptr);
    logger_->Stop();
    std::vector<LogEntry> entries;
    std::istringstream in(ReadFile(file_));
    static const TextPattern kLine(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  \d+ (.{7}) (.*)\r$)");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> m;
      if (kLine.Matches(line, &m))
        entries.push_back({m[0], m[1]});
      else
        entries.push_back({"?", line});
    }
    return entries;
  }

  static std::vector<std::string> Texts(const std::vector<LogEntry>& entries) {
    std::vector<std::string> texts;
    for (const LogEntry& e : entries)
      texts.push_back(e.text);
    return texts;
  }

 private:
  std::filesystem::path file_;
  std::shared_ptr<CFileLogger> logger_;
};

}  // namespace qvtest
