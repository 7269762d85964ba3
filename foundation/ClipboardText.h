#pragma once
// Text put on the desktop's clipboard, where other programs paste it.

// Replaces the clipboard's contents with the text; false only when the
// clipboard cannot be taken.
bool CopyTextToClipboard(const char* text);
