#pragma once
// Makes the program's screen saver the user's screen saver, or stops it
// being one, and keeps the choices of the screen-saver dialog in
// "Settings\ScreenSaver" ("SetScreensaver", "StartAfter", "Style",
// "LoopLocalId"), where the screen saver reads them.
//
// The system side is the per-user configuration of xscreensaver
// (~/.xscreensaver), the saver daemon the screen saver program is written
// for (it draws into the window the daemon names). It is changed only when
// the file exists already, as a desktop that runs the daemon has it; without
// it only the settings are stored. The mapping:
// - the saver is chosen: an entry running our saver program with "-s" is in
//   "programs:" (added when missing, enabled) and "selected:" names it;
// - active / not active: "mode: one" / "mode: off";
// - the idle time: "timeout:", in hours, minutes and seconds.
// Turning the saver off disables our entry only when it is the selected
// one, so another program's saver stays chosen; "mode: off" is written in
// any case. Every other line of the file is kept as it was, and the file is
// replaced as a whole (temporary file, then rename).
#include <string>

#include "platform/types.h"

// `localLoopId` 0 turns the screen saver off; `minutes` 0 keeps the stored
// minutes and style. Nothing is changed when the settings key cannot be
// opened.
void ApplyScreenSaverSettings(DWORD localLoopId, int minutes, int style);

// The screen saver program: "qvsaver" in the folder of the running program.
std::string GetScreenSaverProgram();
// The daemon's configuration file: $HOME/.xscreensaver.
std::string GetScreenSaverConfigPath();
