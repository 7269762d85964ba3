#pragma once
// The standard control classes ("BUTTON", "EDIT", "SysListView32", ...).
// They are registered as built-in classes, once per process, before the
// first dialog is made; a program that creates controls by hand calls
// RegisterStandardControls at start, as it would initialise the common
// controls.

namespace platform::controls {

// Safe to call any number of times, from any thread.
void RegisterStandardControls();

}  // namespace platform::controls
