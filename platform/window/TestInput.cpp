/*
 * Turns calls from tests into input, either through the display backend's injector, when it has
 * one, or as an InputEvent put on the queue. Button and key calls set the asynchronous key state
 * before choosing the route, so GetAsyncKeyState follows at once on both. Key reads that state
 * back to decide which text a key types, so modifiers must be pressed before the key they change.
 */
#include "platform/window/TestInput.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Win32Errors.h"
#include "platform/window/Input.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowCore.h"

using namespace platform::window_core;

namespace platform::testinput {

namespace {

// Stamps the event with the cursor position and tick count of this moment. The lock ends with the
// function, so callers queue the event without holding it.
InputEvent Pointer(InputEvent::Kind kind) {
  InputEvent event;
  event.kind = kind;
  std::lock_guard<std::mutex> lock(Windows().mu);
  event.pt = Windows().cursor;
  event.time = TickCount();
  return event;
}


// A display backend that makes input itself takes it there.
InputInjector* Injector() {
  return Backend().injector();
}

}  // namespace

// The given point replaces the stamped cursor position.
void MoveTo(POINT point) {
  if (auto* injector = Injector()) return injector->MoveTo(point);
  InputEvent event = Pointer(InputEvent::kMove);
  event.pt = point;
  QueueInput(event, true);
}

void Press(Button button) {
  InputEvent event = Pointer(InputEvent::kButtonDown);
  event.button = static_cast<int>(button);
  SetAsyncKey(ButtonVk(event.button), true);
  if (auto* injector = Injector()) return injector->Button(event.button, true);
  QueueInput(event, true);
}

void Release(Button button) {
  InputEvent event = Pointer(InputEvent::kButtonUp);
  event.button = static_cast<int>(button);
  SetAsyncKey(ButtonVk(event.button), false);
  if (auto* injector = Injector()) return injector->Button(event.button, false);
  QueueInput(event, true);
}

// Press and Release take no point and use the cursor's, so the move comes first.
void Click(POINT point, Button button) {
  MoveTo(point);
  Press(button);
  Release(button);
}

// Under the test clock both clicks carry the same time unless AdvanceClock runs in between.
void DoubleClick(POINT point, Button button) {
  Click(point, button);
  Click(point, button);
}

void Wheel(int delta) {
  if (auto* injector = Injector()) return injector->Wheel(delta);
  InputEvent event = Pointer(InputEvent::kWheel);
  event.wheel = delta;
  QueueInput(event, true);
}

namespace {

// The scan code is simply the virtual key. Unlike pointer events, keys are queued with false as
// the second argument.
void KeyWithText(UINT vk, bool down, std::string text) {
  InputEvent event = Pointer(down ? InputEvent::kKeyDown : InputEvent::kKeyUp);
  event.vk = vk;
  event.scan = vk;
  event.text = std::move(text);
  SetAsyncKey(vk, down);
  if (auto* injector = Injector()) return injector->Key(vk, down, event.text);
  QueueInput(event, false);
}

// The key that types an ASCII character on a US layout, and whether Shift
// is needed; other characters come with VK 0 (as input methods give them).
std::pair<UINT, bool> KeyForChar(unsigned char c) {
  // 'a' gives 'A' without Shift, since letter keys are numbered by their capitals; 'Q' gives 'Q'
  // with Shift, and '!' falls through to key 0.
  if (c >= 'a' && c <= 'z') return {c - 'a' + 'A', false};
  if (c >= 'A' && c <= 'Z') return {c, true};
  if (c >= '0' && c <= '9') return {c, false};
  if (c == ' ') return {VK_SPACE, false};
  if (c == '\n' || c == '\r') return {VK_RETURN, false};
  if (c == '\t') return {VK_TAB, false};
  return {0, false};
}

}  // namespace

void Key(UINT vk, bool down) {
  std::string text;
  // Text comes with key down alone, and not while Ctrl or Alt is held; 0x8000 is the bit for "down
  // now". The 'A' key gives "a", or "A" after Shift went down; a digit with Shift gives no text.
  if (down && !(GetAsyncKeyState(VK_CONTROL) & 0x8000) && !(GetAsyncKeyState(VK_MENU) & 0x8000)) {
    bool shift = GetAsyncKeyState(VK_SHIFT) & 0x8000;
    if (vk >= 'A' && vk <= 'Z')
      text = std::string(1, static_cast<char>(shift ? vk : vk - 'A' + 'a'));
    if (vk >= '0' && vk <= '9' && !shift) text = std::string(1, static_cast<char>(vk));
    if (vk == VK_SPACE) text = " ";
    if (vk == VK_RETURN) text = "\r";
    if (vk == VK_TAB) text = "\t";
    if (vk == VK_BACK) text = "\b";
  }
  KeyWithText(vk, down, text);
}

void Type(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the character's length, so the input must be valid UTF-8: 0xC3 starts a
    // two-byte character, sent as key 0 with both bytes as text.
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string character(utf8.substr(i, length));
    i += length;
    auto [vk, shift] = length == 1 ? KeyForChar(lead) : std::pair<UINT, bool>{0, false};
    // "A" becomes four events: Shift down, A down with the text, A up, Shift up.
    if (shift) KeyWithText(VK_SHIFT, true, {});
    KeyWithText(vk, true, character);
    KeyWithText(vk, false, {});
    if (shift) KeyWithText(VK_SHIFT, false, {});
  }
}

void ActivateOtherApplication() {
  if (auto* injector = Injector()) return injector->ActivateOtherApplication();
  // Built without Pointer, as no position or time belongs to it.
  InputEvent event;
  event.kind = InputEvent::kOtherApplication;
  QueueInput(event, false);
}

void DropFiles(POINT point, const std::vector<std::string>& paths) {
  if (auto* injector = Injector()) return injector->DropFiles(point, paths);
  InputEvent event = Pointer(InputEvent::kDrop);
  // The drop happens at the given point, wherever the cursor is.
  event.pt = point;
  event.paths = paths;
  QueueInput(event, true);
}

}  // namespace platform::testinput
