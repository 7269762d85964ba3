// Exec lines of autostart files written by anyone, and the updater command
// the installer stored. Whatever parses comes back unchanged through our own
// writer, and no line with a control character yields a command.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/Process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv;
  if (platform::desktop::ParseExec(text, &argv)) {
    fuzz::Check(!argv.empty() && !argv.front().empty(), "a parsed line names a program");
    std::vector<std::string> back;
    const std::string exec = platform::desktop::FormatExec(argv);
    fuzz::Check(platform::desktop::ParseExec(exec, &back), "our own line parses");
    fuzz::Check(back == argv, "our own line gives the same arguments");
  }
  std::string error;
  if (platform::desktop::SplitCommandLine(text, &argv, &error)) {
    for (const std::string& arg : argv) {
      for (const char c : arg) {
        fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control character");
      }
    }
  }
  return 0;
}
