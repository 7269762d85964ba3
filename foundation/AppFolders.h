#pragma once
// The folders the program keeps its files in, and its temporary files.
#include <cstdint>

#include "platform/CString.h"
#include "platform/types.h"

// Fills `buffer` (260 characters) with the folder for the shell folder
// number `folderId` (platform/folders/ShellFolders.h). Returns 0 (S_OK) on
// success, 0x80070057 (E_INVALIDARG) for a number without a counterpart here
// and 0x80004005 (E_FAIL) when the folder cannot be given; the buffer is then
// empty. `window` and `token` are accepted for the callers and not used.
int32_t GetShellFolderPath(const void* window,
                           int folderId,
                           void* token,
                           DWORD flags,
                           char* buffer);

// The per-user data folder, $XDG_DATA_HOME/Quorvale, without a trailing
// separator; empty when the settings root HKEY_CURRENT_USER\SOFTWARE\Quorvale
// Player does not exist (nothing installed for this user). Not created here.
CString GetAppDataFolder();

// The folder LoopOrganizerThumbs in the data folder, created (one level) when
// missing; empty when there is no data folder.
CString GetLoopOrganizerThumbsFolder();

// Creates a new empty file in the temporary folder, named `prefix` + `name`,
// or "<prefix>-<n>-<name>" with the first n from 1 that is free, and returns
// its path. The file is made exclusively (readable by this user only), so two
// callers never get the same name. Empty when no file could be made, or when
// `prefix` or `name` would lead out of the temporary folder.
CString MakeTempFileName(const char* name, const char* prefix);
