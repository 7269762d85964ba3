#include "platform/controls/StandardControls.h"

#include <mutex>

#include "platform/controls/Header.h"
#include "platform/controls/ListView.h"

namespace platform::controls {

void RegisterStandardControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per control class, each from its own file pair.
    RegisterHeaderClass();
    RegisterListViewClass();
  });
}

}  // namespace platform::controls
