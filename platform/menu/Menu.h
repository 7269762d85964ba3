#pragma once
// Menus: handles and their items, with Win32's calls, flags and results.
//
// Guarantees:
// - An HMENU is never reused while the process runs: a destroyed menu's
//   handle fails every call with ERROR_INVALID_MENU_HANDLE (1401).
// - Calls that name an item by command (MF_BYCOMMAND) search the menu and,
//   depth first, its submenus, as Win32 does; a missing item fails with
//   ERROR_MENU_ITEM_NOT_FOUND (1456), by position as well.
// - A menu cannot be made its own submenu, directly or through its
//   submenus (ERROR_INVALID_PARAMETER): Win32 accepts that and then loops
//   forever in every search.
// - DestroyMenu, DeleteMenu and ModifyMenu destroy the submenus they drop;
//   RemoveMenu keeps them alive for the caller.
// - Menus may be used from any thread; tracking one is done by the thread
//   that owns the owner window.
//
// Differences from Win32: bitmaps of items are stored and returned, never
// drawn; owner-drawn items are drawn as plain text.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resources/MenuTemplate.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"

using ULONG_PTR = uintptr_t;

// Item flags of the MF_ calls (MF_STRING, MF_GRAYED, MF_CHECKED, MF_POPUP,
// MF_SEPARATOR come with the templates).
constexpr UINT MF_INSERT = 0x0000;
constexpr UINT MF_CHANGE = 0x0080;
constexpr UINT MF_APPEND = 0x0100;
constexpr UINT MF_DELETE = 0x0200;
constexpr UINT MF_REMOVE = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_MENUBARBREAK = 0x0020;
constexpr UINT MF_MENUBREAK = 0x0040;
constexpr UINT MF_UNHILITE = 0x0000;
constexpr UINT MF_HILITE = 0x0080;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_USECHECKBITMAPS = 0x0200;
constexpr UINT MF_DEFAULT = 0x1000;
constexpr UINT MF_SYSMENU = 0x2000;
constexpr UINT MF_HELP = 0x4000;
constexpr UINT MF_RIGHTJUSTIFY = 0x4000;
constexpr UINT MF_MOUSESELECT = 0x8000;

constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFT_RADIOCHECK = 0x0200;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RIGHTORDER = 0x2000;
constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;

constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_UNHILITE = MF_UNHILITE;

constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_BITMAP = 0x0080;
constexpr UINT MIIM_FTYPE = 0x0100;

constexpr UINT GMDI_USEDISABLED = 0x0001;
constexpr UINT GMDI_GOINTOPOPUPS = 0x0002;

struct MENUITEMINFO {
  UINT cbSize = sizeof(MENUITEMINFO);
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = nullptr;
  HBITMAP hbmpChecked = nullptr;
  HBITMAP hbmpUnchecked = nullptr;
  ULONG_PTR dwItemData = 0;
  char* dwTypeData = nullptr;
  UINT cch = 0;
  HBITMAP hbmpItem = nullptr;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// A menu bar whose items are the template's top-level entries; the
// program's popups are its submenus (GetSubMenu(menu, 0)). Only embedded
// resources by id: any other name fails with ERROR_RESOURCE_NAME_NOT_FOUND.
HMENU LoadMenu(HINSTANCE instance, const char* name);
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// The command id; -1 (0xFFFFFFFF) for a submenu item or a missing one.
UINT GetMenuItemID(HMENU menu, int position);

// With MF_POPUP, item is the submenu's handle. A position past the end (or
// -1) appends.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, const char* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, const char* text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, const char* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

// The previous MF_ENABLED/MF_GRAYED/MF_DISABLED bits, or -1 when the item
// does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The previous MF_CHECKED or MF_UNCHECKED, or -1 (0xFFFFFFFF).
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// item -1 clears the default.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// -1 when the menu has no default item.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
// Type and state bits of the item; for a submenu item, the submenu's item
// count in the high byte and MF_POPUP with the flags in the low byte. -1
// when the item does not exist.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Characters copied, without the terminating zero (the text's length when
// buffer is null); 0 when the item does not exist.
int GetMenuString(HMENU menu, UINT item, char* buffer, int maxCount, UINT flags);

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);

// ---- Tracking (MenuTracking.cpp) ----

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_HORIZONTAL = 0x0000;
constexpr UINT TPM_VERTICAL = 0x0040;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_RECURSE = 0x0001;
constexpr UINT TPM_NOANIMATION = 0x4000;

// WM_MENUCHAR answers, in the high word.
constexpr LRESULT MNC_IGNORE = 0;
constexpr LRESULT MNC_CLOSE = 1;
constexpr LRESULT MNC_EXECUTE = 2;
constexpr LRESULT MNC_SELECT = 3;

struct TPMPARAMS {
  UINT cbSize = sizeof(TPMPARAMS);
  RECT rcExclude;
};

// Shows the popup menu at (x, y), screen coordinates, placed by the
// alignment flags and kept on the work area of the monitor holding the point
// (flipped to the other side of the point where it does not fit, as Win32
// does), and runs a modal loop on the calling thread until an item is chosen
// or the menu is dismissed.
//
// The owner gets, unless TPM_NONOTIFY: WM_ENTERMENULOOP(TRUE), WM_INITMENU,
// WM_INITMENUPOPUP for each level as it opens, WM_MENUSELECT as the
// selection moves, WM_MENUCHAR for a key no item answers, WM_ENTERIDLE
// (MSGF_MENU, the menu window) whenever the loop's queue is empty; at the
// end WM_MENUSELECT(0xFFFF, 0), WM_UNINITMENUPOPUP for each open level,
// deepest first, and WM_EXITMENULOOP(TRUE). The chosen command is then posted
// as WM_COMMAND, or returned with TPM_RETURNCMD (0 when none was chosen;
// otherwise the result is TRUE on success).
//
// Each level is a "#32768" window, topmost, owned by the owner, that never
// takes activation. The loop serves sent messages and timers, calls
// WH_MSGFILTER with MSGF_MENU for every message, and eats all mouse and key
// input while it runs: a click outside the menu closes it and reaches no
// window. It ends when WM_QUIT arrives (re-posted for the outer loop), when
// the owner is destroyed, on EndMenu, or when another window takes the
// capture.
//
// Fails with ERROR_POPUP_ALREADY_ACTIVE while the thread tracks a menu.
//
// A submenu opens when its item is clicked, chosen by key, or after the
// pointer has rested on it for 400 ms.
//
// Differences from Win32: rcExclude of TPMPARAMS is not avoided;
// TPM_RECURSE is not supported (the call fails as above).
BOOL TrackPopupMenu(HMENU menu,
                    UINT flags,
                    int x,
                    int y,
                    int reserved,
                    HWND owner,
                    const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params);
// Ends the menu the calling thread is tracking, as if dismissed.
BOOL EndMenu();
// The screen rect of the item at `position` of a menu the calling thread
// shows now; FALSE when it is not shown. hwnd is unused (no menu bars).
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* rect);

namespace platform::menu {

// A popup menu as TrackPopupMenu was given it.
struct CapturedItem {
  UINT id = 0;       // the command; 0 for separators and submenus
  std::string text;  // as the menu holds it, '&' and any tab included
  bool separator = false;
  bool enabled = true;  // neither MF_GRAYED nor MF_DISABLED
  bool checked = false;
  bool radio = false;
  bool submenu = false;
  std::vector<CapturedItem> children;  // a submenu's items
  bool operator==(const CapturedItem&) const = default;
};
struct CapturedMenu {
  HWND owner = nullptr;
  std::vector<CapturedItem> items;
  bool operator==(const CapturedMenu&) const = default;
};

struct CaptureAccess;

// While one lives on a thread, TrackPopupMenu(Ex) there records each menu
// it is given and returns at once as if the menu was dismissed (0 with
// TPM_RETURNCMD): no window shows, nothing is posted, and
// SetForegroundWindow on the thread does nothing. The owner gets what it
// gets when a menu opens and closes, with WM_INITMENUPOPUP for every
// submenu, so what it adjusts then is recorded. It works while the thread
// tracks a menu of its own too. For a bus host that shows the menu itself.
class MenuCapture {
 public:
  MenuCapture();
  ~MenuCapture();
  MenuCapture(const MenuCapture&) = delete;
  MenuCapture& operator=(const MenuCapture&) = delete;
  // Empty until TrackPopupMenu ran.
  const std::vector<CapturedMenu>& menus() const { return menus_; }

 private:
  friend struct CaptureAccess;
  MenuCapture* outer_;
  std::vector<CapturedMenu> menus_;
  platform::window::ForegroundHold hold_;
};

// Registers the "#32768" class; TrackPopupMenu does it on first use.
void RegisterMenuClass();

}  // namespace platform::menu
