#pragma once
// Where a process of this user stores things, found from the environment so
// that a test can point everything into a private world. Folders are
// returned without a trailing separator; the runtime folder is created with
// mode 0700 on first use, the others are not created here.
#include <filesystem>

namespace platform {

std::filesystem::path HomeDir();       // $HOME
std::filesystem::path DataHome();      // $XDG_DATA_HOME, else ~/.local/share
std::filesystem::path ConfigHome();    // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path CacheHome();     // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path MachineDir();    // $QV_MACHINE_DIR, else DataHome()/quorvale/machine
std::filesystem::path RuntimeDir();    // $XDG_RUNTIME_DIR/quorvale, else /tmp/quorvale-<uid>
std::filesystem::path TempDir();       // $TMPDIR, else /tmp
std::filesystem::path PicturesDir();   // $XDG_PICTURES_DIR, else ~/Pictures
std::filesystem::path DesktopDir();    // $XDG_DESKTOP_DIR, else ~/Desktop
std::filesystem::path DocumentsDir();  // $XDG_DOCUMENTS_DIR, else ~/Documents

// Makes `dir` a folder only its owner can enter: missing levels are created
// with mode 0700, and `dir` itself is set to 0700 when it already existed
// (levels above it that existed are left alone). False when it cannot be
// made or is not a folder; a symbolic link in its place is refused.
bool MakePrivateFolder(const std::filesystem::path& dir);
// Creates `file` with mode 0600 when it is missing and sets an existing one
// to 0600 (never through a symbolic link). False when neither works.
bool MakePrivateFile(const std::filesystem::path& file);

}  // namespace platform
