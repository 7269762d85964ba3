// The keysym <-> virtual-key table and the characters of keysyms.
#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

#include <string_view>
#include <utility>

#include "platform/x11/KeyMap.h"

namespace platform::x11 {

namespace {

// Win32's virtual-key values for X keysyms that are not letters or digits.
constexpr std::pair<unsigned long, UINT> kKeys[] = {
    {XK_BackSpace, 0x08},   {XK_Tab, 0x09},       {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},    {XK_Shift_L, 0x10},   {XK_Shift_R, 0x10},      {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},   {XK_Alt_L, 0x12},     {XK_Alt_R, 0x12},        {XK_Meta_L, 0x12},
    {XK_Pause, 0x13},       {XK_Caps_Lock, 0x14}, {XK_Escape, 0x1B},       {XK_space, 0x20},
    {XK_Prior, 0x21},       {XK_Next, 0x22},      {XK_End, 0x23},          {XK_Home, 0x24},
    {XK_Left, 0x25},        {XK_Up, 0x26},        {XK_Right, 0x27},        {XK_Down, 0x28},
    {XK_Print, 0x2C},       {XK_Insert, 0x2D},    {XK_Delete, 0x2E},       {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},     {XK_Menu, 0x5D},      {XK_KP_0, 0x60},         {XK_KP_1, 0x61},
    {XK_KP_2, 0x62},        {XK_KP_3, 0x63},      {XK_KP_4, 0x64},         {XK_KP_5, 0x65},
    {XK_KP_6, 0x66},        {XK_KP_7, 0x67},      {XK_KP_8, 0x68},         {XK_KP_9, 0x69},
    {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B},    {XK_KP_Subtract, 0x6D},  {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},   {XK_KP_Home, 0x24},   {XK_KP_End, 0x23},       {XK_KP_Prior, 0x21},
    {XK_KP_Next, 0x22},     {XK_KP_Left, 0x25},   {XK_KP_Up, 0x26},        {XK_KP_Right, 0x27},
    {XK_KP_Down, 0x28},     {XK_KP_Insert, 0x2D}, {XK_KP_Delete, 0x2E},    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91}, {XK_semicolon, 0xBA}, {XK_equal, 0xBB},        {XK_comma, 0xBC},
    {XK_minus, 0xBD},       {XK_period, 0xBE},    {XK_slash, 0xBF},        {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB}, {XK_backslash, 0xDC}, {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},
};

}  // namespace

// The contiguous keysym ranges are worked out by arithmetic, and the rest comes from a linear scan
// of kKeys. No keysym is listed there twice, so the order of the entries does not affect this
// direction.
UINT VirtualKeyOfKeysym(unsigned long keysym) {
  // Both cases of a letter share one virtual key, the uppercase ASCII code: XK_c (0x63) gives 0x63
  // - 0x61 + 0x41 = 0x43, 'C'.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<UINT>(keysym - XK_a + 'A');
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<UINT>(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<UINT>(keysym);
  // The function keysyms are consecutive, so the offset carries over: XK_F5 is four past XK_F1 and
  // gives 0x74.
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<UINT>(0x70 + keysym - XK_F1);
  for (const auto& [sym, vk] : kKeys) {
    if (sym == keysym) return vk;
  }
  return 0;
}

UINT VirtualKeyOfKey(unsigned long keysym, unsigned int keycode) {
  // The keysym wins whenever it maps to something. On a French layout keycode 24 arrives as XK_a
  // and gives 'A', not the 'Q' of the US row.
  if (UINT vk = VirtualKeyOfKeysym(keysym)) return vk;
  // The letter the key has on a US keyboard (evdev keycodes), so shortcuts
  // such as Ctrl+A work in layouts without Latin letters.
  static constexpr struct {
    // Keycode of the row's leftmost letter; the others follow one by one.
    unsigned int first;
    const char* letters;
  } kRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};
  for (const auto& row : kRows) {
    std::string_view letters(row.letters);
    // With a Cyrillic layout, keycode 54 falls in the row starting at 52, and index 2 gives 'C'.
    // Keycodes between the rows, such as 34 to 37, match none and end in 0.
    if (keycode >= row.first && keycode < row.first + letters.size()) {
      return static_cast<UINT>(letters[keycode - row.first]);
    }
  }
  return 0;
}

// Not an exact inverse of VirtualKeyOfKeysym, because several keysyms can share one virtual key.
unsigned long KeysymOfVirtualKey(UINT vk) {
  // Gives the lowercase keysym, the one the key has without Shift.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  // The first match wins, so here the table's order matters: 0x0D gives XK_Return rather than
  // XK_KP_Enter, and 0x24 gives XK_Home rather than XK_KP_Home. Keep the preferred keysym ahead of
  // its alternatives.
  for (const auto& [sym, key] : kKeys) {
    if (key == vk) return sym;
  }
  return 0;
}

char32_t CharacterOfKeysym(unsigned long keysym) {
  // Latin-1 keysyms are their code points; Unicode keysyms carry theirs.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    return static_cast<char32_t>(keysym);
  }
  // The top byte marks a Unicode keysym and the low 24 bits hold the code point: 0x010020AC gives
  // U+20AC, the euro sign.
  if ((keysym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(keysym & 0x00FFFFFF);
  // These keysyms lie outside both ranges above, so their control characters are spelled out.
  switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
      return U'\r';
    case XK_Tab:
      return U'\t';
    case XK_BackSpace:
      return U'\b';
    case XK_Escape:
      return U'\x1b';
    default:
      return 0;
  }
}

}  // namespace platform::x11
