#pragma once
// Writes class registrations into the test's private registry.
#include <string>

#include "platform/com/Guid.h"

namespace qvtest {

// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID = prog_id, as registration does.
void RegisterProgId(const CLSID& clsid, const std::string& prog_id);

}  // namespace qvtest
