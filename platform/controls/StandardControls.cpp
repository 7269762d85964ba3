#include "platform/controls/StandardControls.h"

#include <mutex>

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"

namespace platform::controls {

void RegisterStandardControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per control class, each from its own file pair.
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
  });
}

}  // namespace platform::controls
