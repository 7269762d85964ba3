#pragma once
// "RegServer" and "UnregServer": the class keys, the D-Bus activation file,
// the desktop entries, the ticket file type and the icons.
#include <string>

#include "platform/com/HResult.h"

namespace app {

// On failure `*failed_path` (when given) names the file or key that could not
// be written; every file that was written stays whole.
HRESULT RegisterServer(std::string* failed_path = nullptr);
HRESULT UnregisterServer(std::string* failed_path = nullptr);

}  // namespace app
