#pragma once
// qv-reg: writes and reads registry values from a shell, the way the run
// command prepares the player's world.
//
//   qv-reg add   --hive HKCU|HKLM --key KEY --value NAME --type REG_SZ|REG_DWORD --data DATA
//   qv-reg query --hive HKCU|HKLM --key KEY --value NAME
//   qv-reg --batch FILE|-
//
// `query` prints the data alone (a DWORD in decimal), so a script can take
// it as it stands. A batch holds one `add` line per value, with the words of
// the single call; blanks part them, '...' quotes anything but a ' and
// "..." anything, with \" and \\ for " and \; a backslash elsewhere is
// itself. Empty lines and lines starting with # are passed over. A batch is
// written with one commit per hive, which costs far less than a process and
// a commit for each value. Every argument and line is checked before the
// registry is opened: bad input writes nothing, and a value the registry
// refuses leaves the whole batch unwritten.
#include <iosfwd>
#include <string>
#include <vector>

namespace qvtools {

// Exit codes: 0 done, 1 the registry refused or the value is missing, 2 bad
// arguments.
int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvtools
