#pragma once
// What the program's command line asks for.
//
// A switch follows the first `-` or `/` of the whole line (the program path
// included) and runs to the line's end; it counts only when all of that
// text is a switch name, compared without regard to case. Otherwise the
// search goes on after that character. So a switch is seen only as the last
// thing on the line, and dashes or slashes in a path are ignored. "hide" is
// looked for anywhere in the line, case-sensitive; "-BringToFront" only as
// the whole first argument.
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class ESwitch { kNone, kRegServer, kUnregServer, kEmbedding };

struct CommandLine {
  std::string text;  // the arguments joined by single blanks
  ESwitch command = ESwitch::kNone;
  bool startedByDbus = false;  // "Automation" or "Embedding"
  bool hide = false;
  bool bringToFront = false;
};

// The switch the token rule finds in a whole command line.
ESwitch FindSwitch(std::string_view line);

// From main's arguments, argv[0] included.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace app
