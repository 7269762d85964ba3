#pragma once
// qv-reg: writes and reads single registry values from a shell, the way the
// run command prepares the player's world.
//
//   qv-reg add   --hive HKCU|HKLM --key KEY --value NAME --type REG_SZ|REG_DWORD --data DATA
//   qv-reg query --hive HKCU|HKLM --key KEY --value NAME
//
// `query` prints the data alone (a DWORD in decimal), so a script can take
// it as it stands. Every argument is checked before the registry is opened:
// bad input writes nothing.
#include <iosfwd>
#include <string>
#include <vector>

namespace qvtools {

// Exit codes: 0 done, 1 the registry refused or the value is missing, 2 bad
// arguments.
int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvtools
