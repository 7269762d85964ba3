#pragma once
// Whether the session's screen saver runs now: org.freedesktop.ScreenSaver's
// GetActive when that name has an owner (1 s timeout), else false.
namespace platform::desktop {

bool IsScreenSaverActive();

}  // namespace platform::desktop
