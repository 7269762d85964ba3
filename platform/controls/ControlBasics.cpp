/*
 * Registers a built-in control class with the caller's style bits, reserving in each window one
 * LONG_PTR for the state pointer.
 */
#include "platform/controls/ControlBasics.h"

#include "platform/window/Input.h"

namespace platform::controls {

void RegisterControlClass(const char* name, WNDPROC proc, UINT classStyle) {
  WNDCLASSEX wc;
  wc.style = classStyle;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = SystemCursor(IDC_ARROW);
  wc.lpszClassName = name;
  RegisterSystemClass(&wc);
}

}  // namespace platform::controls
