#pragma once
// X keysyms and Win32 virtual keys, and the characters keysyms type.
#include "platform/types.h"

namespace platform::x11 {

// The virtual key of an X keysym (the key's level-0 symbol), 0 if none.
UINT VirtualKeyOfKeysym(unsigned long keysym);
// The virtual key of a key: its level-0 keysym's, else for a letter key
// of a layout without Latin letters the letter at its US position.
UINT VirtualKeyOfKey(unsigned long keysym, unsigned int keycode);
// A keysym that produces the virtual key, 0 if none.
unsigned long KeysymOfVirtualKey(UINT vk);
// The character a keysym types, 0 if none.
char32_t CharacterOfKeysym(unsigned long keysym);

}  // namespace platform::x11
