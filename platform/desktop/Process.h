#pragma once
// Starting another program of ours (the updater) from a command line that
// the installer stored, without a shell ever seeing it.
//
// The command line is split strictly: words are separated by blanks and
// tabs; a double-quoted segment keeps its blanks and may join the text
// around it into one word ("a b"c is the word a bc); nothing else is
// special, so a backslash or a dollar sign is an ordinary character. A
// quote that is not closed, or any control character, refuses the whole
// line, so a damaged setting never starts half a command.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

// Splits `line` into `argv`. False, with `*error` saying why, for a line
// that is refused or holds no word; `argv` is then empty.
bool SplitCommandLine(std::string_view line, std::vector<std::string>* argv, std::string* error);

// Starts `argv` as a program of its own: argv[0] is looked up in PATH when
// it holds no '/', it runs in a new session with standard input and output
// on /dev/null and no other descriptor of ours, and nobody waits for it (a
// background thread reaps it when it ends). The child's id, or -1 with
// errno set when it could not be started.
pid_t SpawnDetached(const std::vector<std::string>& argv);

// The program's own command line as main received it; kept so that the
// program can name itself (the log-on entry). Paths are made absolute
// against the folder the program started in.
void SetProgramArguments(int argc, const char* const* argv);
// The arguments as set, unchanged.
std::vector<std::string> ProgramArguments();
// argv[0] made absolute: a name with a '/' against the start folder, a bare
// name through PATH; the running executable when no arguments were set or
// the name cannot be found.
std::string ProgramPath();

}  // namespace platform::desktop
