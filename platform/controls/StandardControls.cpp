/*
 * Registers the window classes of several controls in one call, so that windows can then be
 * created by class name.
 */
#include "platform/controls/StandardControls.h"

#include <mutex>

#include "platform/controls/Trackbar.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/ToolTip.h"
#include "platform/controls/Header.h"
#include "platform/controls/ListView.h"

namespace platform::controls {

void RegisterStandardControls() {
  static std::once_flag once;
  // Concurrent callers wait here until the first one finishes, so on return the classes have been
  // registered for all of them.
  std::call_once(once, [] {
    // One line per control class, each from its own file pair.
    RegisterTrackbarClass();
    RegisterComboBoxClass();
    RegisterListBoxClass();
    RegisterScrollBarClass();
    RegisterToolTipClass();
    RegisterHeaderClass();
    RegisterListViewClass();
  });
}

}  // namespace platform::controls
