#pragma once
// What each mode of the skinned message box shows: its icon, the pictures
// of its two buttons, whether the rule between them is used and which
// button is the default. Item 1 is the left button, item 2 the right one.
#include "platform/types.h"

namespace ui {

// Button pictures (four-frame strips) and the rule between two buttons.
constexpr UINT kPictureOk = 485;
constexpr UINT kPictureNo = 483;
constexpr UINT kPictureYes = 487;
constexpr UINT kPictureCancel = 480;
constexpr UINT kPictureDelete = 1008;
constexpr UINT kPictureSeparator = 490;
// The "don't show again" check box, checked and unchecked strips.
constexpr UINT kPictureCheckOn = 802;
constexpr UINT kPictureCheckOff = 801;

struct MessageBoxButtons {
  const char* icon = nullptr;  // a standard icon (IDI_*), null for none
  UINT item1Picture = 0;       // 0: item 1 is hidden
  UINT item2Picture = 0;
  bool separator = false;
  int defaultItem = 2;
};

// Modes 1 to 5 from the table; mode 0 shows no icon and the caller's
// pictures (item 1 hidden when its id is 0). An unknown mode shows as 1.
MessageBoxButtons MessageBoxButtonsFor(int mode, UINT customItem1, UINT customItem2);

}  // namespace ui
