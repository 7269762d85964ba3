#pragma once
// The settings root and the small settings that several layers share, read
// with their defaults. The screen-saver loop and the partner code are read
// from the registry once per process and then served from memory.
#include "platform/CString.h"
#include "platform/types.h"
#include "platform/window/Window.h"

// "SOFTWARE\Quorvale Player", under HKEY_CURRENT_USER for the user's settings
// and under HKEY_LOCAL_MACHINE for what the installer writes.
const char* GetRegistryRoot();

// "ClientId" of the settings root; 0 when missing or unreadable.
DWORD GetClientId();
// "FirstLaunch" of the settings root; true when missing or unreadable.
bool IsFirstLaunch();
// "Partner" of the settings root (made when missing), default "QV".
CString GetPartnerCode();

// "LoopLocalId" of "Settings\ScreenSaver"; 0 when no loop is chosen. A value
// set here is served from then on, even when it could not be stored.
DWORD GetScreenSaverLoopId();
void SetScreenSaverLoopId(DWORD localLoopId);

// Window placements live as 44-byte records in "WindowPlacement" under the
// settings root, one value per window name. Saving reports nothing. Restoring
// gives true with the stored placement to apply; false (nothing stored, or a
// value of another size) means the window is simply shown (SW_SHOW) where it
// is.
void SaveWindowPlacement(const WINDOWPLACEMENT& placement, const char* name);
bool RestoreWindowPlacement(WINDOWPLACEMENT* placement, const char* name);

// The same for a window: saving takes its placement now; restoring applies
// the stored one (its show command decides how the window shows) or, when
// there is none, shows the window (SW_SHOW) where it is. A stored normal
// rectangle that no monitor's work area reaches any more (a monitor gone,
// a smaller screen) is moved onto the nearest work area, keeping its size
// where it fits, so the window never comes back out of reach.
void SaveWindowPlacement(HWND window, const char* name);
void RestoreWindowPlacement(HWND window, const char* name);

// Forgets the in-memory screen-saver loop and partner code, as at process
// start; for tests that run several cases in one process.
void ResetRegistrySettingsCacheForTesting();
