#pragma once
// A process-wide logger for tests that keeps the warning lines it is given.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/log/Logger.h"

namespace uitest {

class WarningLog : public CNullLogger {
 public:
  void Warning(const char* format, ...) override {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

}  // namespace uitest
