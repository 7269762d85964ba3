/*
 * Hands the text to the backend's clipboard, with null treated as empty text, and logs a warning
 * on failure.
 */
#include "foundation/ClipboardText.h"

#include "foundation/log/Logger.h"
#include "platform/window/Backend.h"

bool CopyTextToClipboard(const char* text) {
  if (platform::Backend().clipboard().SetText(text ? text : "")) return true;
  GetLogger()->Warning("CopyTextToClipboard: the clipboard could not be taken");
  return false;
}
