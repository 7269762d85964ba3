#pragma once
// Opening addresses with the desktop's default handler, in the shape of the
// system's ShellExecuteA.
//
// Guarantees: only the schemes in kOpenableSchemes open (web, mail and the
// program's own qv links); a file, a program or any other scheme is refused
// with a log line and SE_ERR_NOASSOC, whatever the verb. The address goes to
// `xdg-open` as one element of an argument vector, never through a shell,
// and an address holding a control character is refused. The opener runs
// detached: success means it was started, not that a browser showed the
// page. Tests replace the launcher for the process and see every address
// that would have been opened.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/window/Window.h"

constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_NOASSOC = 31;

// `verb` must be null, empty or "open" (any case); `parameters` must be
// empty, since an address takes none. `directory` and `showCommand` are
// accepted for the callers and not used: the handler decides how it shows.
// Greater than 32 when the opener was started; SE_ERR_NOASSOC for what is
// refused, SE_ERR_FNF when no opener could be started.
HINSTANCE ShellExecute(HWND window,
                       const char* verb,
                       const char* file,
                       const char* parameters,
                       const char* directory,
                       int showCommand);

namespace platform {

// Lower-case scheme names, with their separator.
inline constexpr const char* kOpenableSchemes[] = {"http://", "https://", "mailto:", "qv://"};

// Whether `uri` begins with one of `schemes` (any letter case) and has
// something after it.
bool HasOneOfSchemes(const std::string& uri, std::initializer_list<const char*> schemes);

// Opens `uri` through the launcher; true when the opener was started.
// Refuses what ShellExecute refuses.
bool OpenUri(const std::string& uri);

using UriLauncher = std::function<bool(const std::string& uri)>;
// Replaces the launcher for the process (null restores xdg-open) and
// returns the previous one. The launcher sees only addresses that passed
// the checks.
UriLauncher SetUriLauncherForTesting(UriLauncher launcher);

}  // namespace platform
