/*
 * Maps a shell folder number to a path from KnownFolders.h, creates that folder on request, and
 * writes the result only on success.
 */
#include "platform/folders/ShellFolders.h"

#include "platform/folders/KnownFolders.h"

namespace platform {

bool ShellFolder(int csidl, std::filesystem::path* folder) {
  std::filesystem::path found;
  // The flag is masked off before the choice, so 0x801A picks the same case as CSIDL_APPDATA
  // (0x001A).
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      found = DesktopDir();
      break;
    case CSIDL_PROGRAMS:
      found = DataHome() / "applications";
      break;
    case CSIDL_PERSONAL:
      found = DocumentsDir();
      break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
      found = DataHome();
      break;
    case CSIDL_COMMON_APPDATA:
    case CSIDL_PROGRAM_FILES:
      found = MachineDir();
      break;
    case CSIDL_MYPICTURES:
      found = PicturesDir();
      break;
    default:
      return false;
  }
  if (csidl & CSIDL_FLAG_CREATE) {
    std::error_code ec;
    std::filesystem::create_directories(found, ec);
    // This test decides, not the error code above: an existing folder passes, a plain file of that
    // name fails.
    if (!std::filesystem::is_directory(found, ec)) return false;
  }
  *folder = found;
  return true;
}

}  // namespace platform
