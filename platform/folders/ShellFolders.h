#pragma once
// The shell's folder numbers and the folders of this system that stand for
// them (see KnownFolders.h). The start menu's program folder is the user's
// folder of application entries; the machine-wide folders are the machine
// folder. The Windows system folder has no counterpart here.
#include <filesystem>

namespace platform {

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
// Or-ed into a folder number: make the folder when it is missing.
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder for `csidl`; false for a number without a counterpart, or when
// CSIDL_FLAG_CREATE was given and the folder could not be made.
bool ShellFolder(int csidl, std::filesystem::path* folder);

}  // namespace platform
