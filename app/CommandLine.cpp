/*
 * Joins the arguments into one line and derives the flags from it, except bringToFront, which
 * looks at the separate argument.
 */
#include "app/CommandLine.h"

#include <strings.h>

namespace app {

namespace {

struct SwitchName {
  const char* name;
  ESwitch value;
};
constexpr SwitchName kSwitches[] = {
    {"UnregServer", ESwitch::kUnregServer},
    {"RegServer", ESwitch::kRegServer},
    {"Automation", ESwitch::kEmbedding},
    {"Embedding", ESwitch::kEmbedding},
};

bool EqualsIgnoringCase(std::string_view text, const char* name) {
  // The view need not end in a null, so equal lengths are required before the bounded comparison.
  const std::string_view other(name);
  return text.size() == other.size() && strncasecmp(text.data(), name, text.size()) == 0;
}

}  // namespace

ESwitch FindSwitch(std::string_view line) {
  for (size_t at = line.find_first_of("-/"); at != std::string_view::npos;
       at = line.find_first_of("-/", at + 1)) {
    // For "/opt/q -Embedding" the tokens are "opt/q -Embedding", "q -Embedding" and "Embedding";
    // only the last one matches.
    const std::string_view token = line.substr(at + 1);
    for (const SwitchName& known : kSwitches) {
      if (EqualsIgnoringCase(token, known.name)) return known.value;
    }
  }
  return ESwitch::kNone;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  for (const std::string& arg : args) {
    if (!out.text.empty()) out.text += ' ';
    out.text += arg;
  }
  out.command = FindSwitch(out.text);
  out.startedByDbus = out.command == ESwitch::kEmbedding;
  // The text includes argv[0], so "hide" in the program's path counts too.
  out.hide = out.text.find("hide") != std::string::npos;
  out.bringToFront = args.size() > 1 && args[1] == "-BringToFront";
  return out;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.emplace_back(argv[i] ? argv[i] : "");
  return ParseCommandLine(args);
}

}  // namespace app
