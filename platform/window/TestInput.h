#pragma once
// Input injection for tests. Events take the raw-event path a display
// backend uses: each is queued on the thread that owns its target (the
// capture's, the top-level under the pointer, or the active window's for
// keys) and becomes messages when that thread retrieves it. Calls return at
// once; qvtest::Pump() then runs the queue.
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Messages.h"

namespace platform::testinput {

enum class Button { kLeft = 0, kRight = 1, kMiddle = 2 };

void MoveTo(POINT point);
void Press(Button button = Button::kLeft);
void Release(Button button = Button::kLeft);
// Move, press and release.
void Click(POINT point, Button button = Button::kLeft);
// Two clicks within the double-click time.
void DoubleClick(POINT point, Button button = Button::kLeft);
void Wheel(int delta);
void Key(UINT vk, bool down);
// Key down and up for each character, with the text it types.
void Type(std::string_view utf8);
// Another application takes the front: our active window is deactivated.
void ActivateOtherApplication();
// Another application drops files at the point: the drop target registered
// for the window there (platform::RegisterDropTarget) gets them.
void DropFiles(POINT point, const std::vector<std::string>& paths);

}  // namespace platform::testinput
