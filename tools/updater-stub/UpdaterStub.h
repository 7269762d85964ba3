#pragma once
// qv-updater-stub: what the player starts as its updater in a run world.
// It writes down the arguments it was given and waits, as the real updater
// does, until the process named by "parent <pid>" has ended.
//
// The record goes to $QV_UPDATER_STUB_RECORD, else
// $XDG_CACHE_HOME/quorvale/updater-stub.txt (XDG_CACHE_HOME defaulting to
// ~/.cache): one "arg: " line per argument (a backslash and a line break in
// one written as \\ and \n), then "waiting: <pid>", which becomes
// "ended: <pid>" once that process is gone, or "error: <why>". The updater
// runs with its output on /dev/null, so the record is all it says.
#include <string>
#include <vector>

namespace qvtools {

// The record's path as the environment names it.
std::string UpdaterStubRecordPath();

// The pid after the word "parent" in the arguments; 0 when there is none or
// it is not a positive number.
int UpdaterParentPid(const std::vector<std::string>& args);

// Blocks until process `pid` has ended (at once when it is gone already).
void WaitForProcessEnd(int pid);

// Exit codes: 0 once the parent has ended, 1 the record cannot be written,
// 2 no parent pid in the arguments.
int RunUpdaterStub(const std::vector<std::string>& args);

}  // namespace qvtools
