#include "platform/controls/StandardControls.h"

#include <mutex>

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Header.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ListView.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/Static.h"
#include "platform/controls/ToolTip.h"
#include "platform/controls/Trackbar.h"

namespace platform::controls {

void RegisterStandardControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per control class, each from its own file pair.
    RegisterButtonClass();
    RegisterComboBoxClass();
    RegisterEditClass();
    RegisterHeaderClass();
    RegisterListBoxClass();
    RegisterListViewClass();
    RegisterScrollBarClass();
    RegisterStaticClass();
    RegisterToolTipClass();
    RegisterTrackbarClass();
  });
}

}  // namespace platform::controls
