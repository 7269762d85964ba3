/*
 * Answers each message box mode from one switch, with modes 1 and unknown sharing a case, so a
 * caller gets a complete description for whatever number it passes.
 */
#include "ui/dialog/MessageBoxModes.h"

#include "platform/gdi/Gdi.h"

namespace ui {

MessageBoxButtons MessageBoxButtonsFor(int mode, UINT customItem1, UINT customItem2) {
  switch (mode) {
    case 0: {
      // For example, pictures 0 and 483 give no separator and default item 2.
      bool twoButtons = customItem1 != 0;
      return {nullptr, customItem1, customItem2, twoButtons, twoButtons ? 1 : 2};
    }
    case 2:
      return {IDI_QUESTION, kPictureYes, kPictureNo, true, 1};
    case 3:
      return {IDI_ASTERISK, 0, kPictureOk, false, 2};
    case 4:
      return {IDI_ASTERISK, kPictureOk, kPictureCancel, true, 1};
    case 5:
      return {IDI_ASTERISK, kPictureDelete, kPictureCancel, true, 1};
    case 1:
    default:
      return {IDI_EXCLAMATION, 0, kPictureOk, false, 2};
  }
}

}  // namespace ui
