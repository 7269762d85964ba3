/*
 * Keeps menus in one process-wide table that maps each HMENU to its items, and implements the
 * Win32 item calls on top of it. A public call takes the table's mutex, turns the handle and a
 * position or command into a Place, and then reads or changes the item there. Helpers whose names
 * end in Locked, and those that call them, expect the mutex to be held already; it is not
 * recursive, so they must not call back into the public functions. Submenus are linked by handle,
 * not by pointer, so each use looks the handle up again and copes with one that has died. New
 * links are checked for loops before they are stored, which is what lets the recursive walks end.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/menu/Menu.h"
#include "platform/menu/MenuInternal.h"

namespace platform::menu_core {
namespace {

// The bits of an MF_ flags word that go into Item::type. MF_POPUP is not among them: an item is a
// submenu item exactly when its submenu handle is set, and GetMenuState adds the bit back.
constexpr UINT kTypeFlags =
    MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY;
// Kept as two separate bits in the state, so EnableMenuItem can report which of them was set
// before.
constexpr UINT kEnableBits = MF_GRAYED | MF_DISABLED;

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<Item> items;
};

// The mutex guards the map, the counter and the contents of every Menu. Menus are held by
// unique_ptr, so a Menu* stays valid when the map grows, but only until that menu is destroyed or
// the lock is released.
struct Table {
  std::mutex mu;
  std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
  // The value of the next handle. It only grows, by 4 each time (0x40000, 0x40004, ...), so a
  // stale handle can't come to name a newer menu.
  uintptr_t next = 0x40000;
};

Table& Menus() {
  // Never destroyed: menus may be touched while the process exits.
  static auto* table = new Table;
  return *table;
}

// Also sets the last error for a dead handle, so callers can just return their failure value.
Menu* FindLocked(HMENU handle) {
  auto& menus = Menus().menus;
  auto it = menus.find(handle);
  if (it == menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU AddLocked(bool popup) {
  auto& table = Menus();
  HMENU handle = reinterpret_cast<HMENU>(table.next);
  table.next += 4;
  auto menu = std::make_unique<Menu>();
  menu->handle = handle;
  menu->popup = popup;
  table.menus.emplace(handle, std::move(menu));
  return handle;
}

// Destroys a menu and, through its items, its submenus. A handle that is no longer in the table is
// skipped, so an item whose submenu was destroyed earlier does no harm.
void DestroyLocked(HMENU handle) {
  auto& menus = Menus().menus;
  auto it = menus.find(handle);
  if (it == menus.end()) return;
  // The menu is taken out of the map before the recursion, which erases further entries; the local
  // pointer keeps its items alive for the loop.
  std::unique_ptr<Menu> menu = std::move(it->second);
  menus.erase(it);
  for (const Item& item : menu->items) {
    if (item.submenu) DestroyLocked(item.submenu);
  }
}

// A position in a menu, valid only under the lock and until that menu's items change. The menu
// need not be the one the caller named, since a search by command can end in a submenu. From
// InsertPlaceLocked the index may equal the item count, and then item() must not be called.
struct Place {
  Menu* menu = nullptr;
  size_t index = 0;
  Item& item() const { return menu->items[index]; }
};

// Searches in item order, going into a submenu before comparing the id of the item that holds it.
// If item 0 opens a submenu containing id 7 and item 1 also has id 7, the one in the submenu is
// found. Separators never match, so their id, often 0, can't hide a command. Sets no last error;
// the callers do.
std::optional<Place> FindCommandLocked(Menu* menu, UINT id) {
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const Item& item = menu->items[i];
    if (item.submenu) {
      auto& menus = Menus().menus;
      auto sub = menus.find(item.submenu);
      if (sub != menus.end()) {
        if (auto found = FindCommandLocked(sub->second.get(), id)) return found;
      }
      if (item.id == id) return Place{menu, i};
    } else if (item.id == id && !(item.type & MF_SEPARATOR)) {
      return Place{menu, i};
    }
  }
  return std::nullopt;
}

// The item named by position or command; sets the last error when missing.
std::optional<Place> LocateLocked(HMENU handle, UINT item, bool by_position) {
  Menu* menu = FindLocked(handle);
  if (!menu) return std::nullopt;
  std::optional<Place> place;
  if (by_position) {
    if (item < menu->items.size()) place = Place{menu, item};
  } else {
    place = FindCommandLocked(menu, item);
  }
  if (!place) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return place;
}

// Whether target is outer or one of its submenus, at any depth.
bool ReachesLocked(HMENU outer, HMENU target) {
  if (outer == target) return true;
  auto& menus = Menus().menus;
  auto it = menus.find(outer);
  if (it == menus.end()) return false;
  for (const Item& item : it->second->items) {
    if (item.submenu && ReachesLocked(item.submenu, target)) return true;
  }
  return false;
}

// A submenu may join `into` when it is alive and would not make a loop.
bool CheckSubmenuLocked(HMENU into, HMENU submenu) {
  if (!FindLocked(submenu)) return false;
  // Asks whether the new submenu already leads to the menu it would join. If A holds B, putting A
  // into B is refused because A reaches B; putting a menu into itself is refused by the equality
  // test at the start of the search.
  if (ReachesLocked(submenu, into)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Builds an item from the arguments of InsertMenu or ModifyMenu. The meaning of text depends on
// the type: a bitmap handle, the owner's data, or a string that is copied. On failure *out is left
// as it was.
bool ItemFromFlags(HMENU into, UINT flags, UINT_PTR id, const char* text, Item* out) {
  Item item;
  item.type = flags & kTypeFlags;
  item.state = flags & (kEnableBits | MF_CHECKED);
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(id);
    if (!CheckSubmenuLocked(into, item.submenu)) return false;
  }
  // For a popup this is the low 32 bits of the submenu's handle, so the item can also be found by
  // that value as a command.
  item.id = static_cast<UINT>(id);
  if (item.type & MF_BITMAP) {
    item.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(text));
  } else if (item.type & MF_OWNERDRAW) {
    item.data = reinterpret_cast<ULONG_PTR>(text);
  } else if (!(item.type & MF_SEPARATOR) && text) {
    item.text = text;
  }
  *out = std::move(item);
  return true;
}

// Where an item named by position (past the end appends) or by command
// goes in; sets the last error when there is no such place.
std::optional<Place> InsertPlaceLocked(HMENU handle, UINT position, bool by_position) {
  Menu* menu = FindLocked(handle);
  if (!menu) return std::nullopt;
  // Clamping makes AppendMenu work: its position -1 becomes 0xFFFFFFFF, which in a menu of 3 items
  // gives index 3, the end.
  if (by_position) return Place{menu, std::min<size_t>(position, menu->items.size())};
  auto place = FindCommandLocked(menu, position);
  if (!place) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return place;
}

void InsertAt(const Place& place, Item item) {
  place.menu->items.insert(place.menu->items.begin() + static_cast<ptrdiff_t>(place.index),
                           std::move(item));
}

// Shared by DeleteMenu and RemoveMenu, which differ only in whether the submenu dies with its
// item.
BOOL Drop(HMENU handle, UINT position, UINT flags, bool destroy_submenu) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(handle, position, flags & MF_BYPOSITION);
  if (!place) return FALSE;
  // Read before the erase, after which the place no longer refers to this item.
  HMENU submenu = place->item().submenu;
  place->menu->items.erase(place->menu->items.begin() + static_cast<ptrdiff_t>(place->index));
  if (destroy_submenu && submenu) DestroyLocked(submenu);
  return TRUE;
}

// Copies text into a buffer of `capacity` bytes; the count copied.
UINT CopyText(const std::string& text, char* buffer, UINT capacity) {
  // With no buffer the result is the full length without the terminating zero, so a caller sizing
  // a buffer must add 1. With a capacity of 4, "Open" is cut to "Ope" and the result is 3.
  if (!buffer || capacity == 0) return static_cast<UINT>(text.size());
  UINT count = std::min<UINT>(static_cast<UINT>(text.size()), capacity - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return count;
}

// Runs before the lock is taken, as it touches only the caller's struct.
bool ValidInfo(const MENUITEMINFO* info) {
  if (!info || info->cbSize != sizeof(MENUITEMINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Copies the fields selected by fMask into item and leaves the others alone. The submenu check
// comes first, so a refusal changes nothing.
bool ApplyInfoLocked(HMENU into, const MENUITEMINFO& info, Item* item) {
  if (info.fMask & MIIM_SUBMENU) {
    if (info.hSubMenu && !CheckSubmenuLocked(into, info.hSubMenu)) return false;
    item->submenu = info.hSubMenu;
  }
  if (info.fMask & (MIIM_TYPE | MIIM_FTYPE)) item->type = info.fType;
  if (info.fMask & MIIM_TYPE) {
    if (info.fType & MFT_BITMAP) {
      // For a bitmap item dwTypeData is the handle itself, not a pointer to text.
      item->bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
    } else if (!(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW))) {
      item->text = info.dwTypeData ? info.dwTypeData : "";
    }
  }
  if (info.fMask & MIIM_STRING) item->text = info.dwTypeData ? info.dwTypeData : "";
  if (info.fMask & MIIM_STATE) item->state = info.fState;
  if (info.fMask & MIIM_ID) item->id = info.wID;
  if (info.fMask & MIIM_DATA) item->data = info.dwItemData;
  if (info.fMask & MIIM_BITMAP) item->bitmap = info.hbmpItem;
  if (info.fMask & MIIM_CHECKMARKS) {
    item->checked = info.hbmpChecked;
    item->unchecked = info.hbmpUnchecked;
  }
  return true;
}

// Adds the template's entries to an existing menu, building each submenu completely before the
// item that opens it is appended.
void FillFromTemplateLocked(HMENU handle, const std::vector<MenuItemTemplate>& entries) {
  for (const MenuItemTemplate& entry : entries) {
    Item item;
    item.type = entry.flags & MF_SEPARATOR;
    item.state = entry.flags & (MF_GRAYED | MF_CHECKED | MFS_DEFAULT);
    item.id = entry.id;
    item.text = entry.text;
    if (entry.flags & MF_POPUP) {
      item.submenu = AddLocked(true);
      item.id = static_cast<UINT>(reinterpret_cast<uintptr_t>(item.submenu));
      FillFromTemplateLocked(item.submenu, entry.children);
    }
    // The menu is looked up by handle again for each entry, because the recursion above adds menus
    // to the map.
    Menus().menus[handle]->items.push_back(std::move(item));
  }
}

}  // namespace

// Returns a copy so the caller can work on the items without holding the lock. Submenu handles in
// the copy may die in the meantime and must be looked up again.
std::optional<std::vector<Item>> CopyItems(HMENU handle) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  Menu* menu = FindLocked(handle);
  if (!menu) return std::nullopt;
  return menu->items;
}

}  // namespace platform::menu_core

using namespace platform::menu_core;

HMENU CreateMenu() {
  std::lock_guard<std::mutex> lock(Menus().mu);
  return AddLocked(false);
}

HMENU CreatePopupMenu() {
  std::lock_guard<std::mutex> lock(Menus().mu);
  return AddLocked(true);
}

HMENU LoadMenu(HINSTANCE, const char* name) {
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  std::string why;
  // The template is loaded before the lock is taken, so parsing and logging don't hold up other
  // threads' menu calls.
  const platform::MenuTemplate* menu_template = platform::LoadMenuTemplate(id, &why);
  if (!menu_template) {
    if (GetLastError() == ERROR_INVALID_DATA)
      platform::LogWarning("menu", "menu %u: its template does not parse: %s", id, why.c_str());
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(Menus().mu);
  HMENU menu = AddLocked(false);
  FillFromTemplateLocked(menu, menu_template->items);
  return menu;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  if (!FindLocked(menu)) return FALSE;
  DestroyLocked(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  return Menus().menus.count(menu) ? TRUE : FALSE;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  Menu* found = FindLocked(menu);
  if (!found || position < 0 || static_cast<size_t>(position) >= found->items.size()) {
    return nullptr;
  }
  return found->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  Menu* found = FindLocked(menu);
  return found ? static_cast<int>(found->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  if (position < 0) return static_cast<UINT>(-1);
  auto place = LocateLocked(menu, static_cast<UINT>(position), true);
  if (!place || place->item().submenu) return static_cast<UINT>(-1);
  return place->item().id;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, const char* text) {
  // Takes no lock here: InsertMenu takes it, and locking twice on one thread would deadlock.
  return InsertMenu(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = InsertPlaceLocked(menu, position, flags & MF_BYPOSITION);
  if (!place) return FALSE;
  Item item;
  // The loop check uses the menu the item really goes into, which for MF_BYCOMMAND may be a
  // submenu of the one named.
  if (!ItemFromFlags(place->menu->handle, flags, id, text, &item)) return FALSE;
  InsertAt(*place, std::move(item));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, position, flags & MF_BYPOSITION);
  if (!place) return FALSE;
  Item item;
  if (!ItemFromFlags(place->menu->handle, flags, id, text, &item)) return FALSE;
  HMENU old_submenu = place->item().submenu;
  item.data = place->item().data;
  place->item() = std::move(item);
  // Passing the same submenu again keeps it alive, so an item's text or state can be changed
  // without losing its popup.
  if (old_submenu && old_submenu != place->item().submenu) DestroyLocked(old_submenu);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  return Drop(menu, position, flags, true);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  return Drop(menu, position, flags, false);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, enable & MF_BYPOSITION);
  if (!place) return -1;
  UINT& state = place->item().state;
  UINT previous = state & kEnableBits;
  // Only the two enable bits are replaced; check and default marks survive. Enabling an item whose
  // state is MF_DISABLED (0x0002) returns 2 and clears the bit.
  state = (state & ~kEnableBits) | (enable & kEnableBits);
  return static_cast<BOOL>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, check & MF_BYPOSITION);
  if (!place) return static_cast<DWORD>(-1);
  UINT& state = place->item().state;
  UINT previous = state & MF_CHECKED;
  state = (state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

// Looks only at the menu's own items, also by command. The target is found before the old default
// is cleared, so a missing item leaves the old one in place; clearing them all first keeps at most
// one default per menu.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  Menu* found = FindLocked(menu);
  if (!found) return FALSE;
  Item* target = nullptr;
  if (item != static_cast<UINT>(-1)) {
    for (size_t i = 0; i < found->items.size() && !target; ++i) {
      if (byPosition ? i == item : found->items[i].id == item) target = &found->items[i];
    }
    if (!target) {
      SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
      return FALSE;
    }
  }
  for (Item& each : found->items) each.state &= ~MFS_DEFAULT;
  if (target) target->state |= MFS_DEFAULT;
  return TRUE;
}

// Follows default items down through submenus when GMDI_GOINTOPOPUPS is set, for at most 16
// levels. A submenu without a default of its own ends the descent, and the item that opens it is
// the answer. By position, the result counts within the menu where the search ended, not the one
// passed in.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  Menu* found = FindLocked(menu);
  for (int depth = 0; found && depth < 16; ++depth) {
    auto it = std::find_if(found->items.begin(), found->items.end(),
                           [](const Item& item) { return item.state & MFS_DEFAULT; });
    if (it == found->items.end()) break;
    // A disabled default ends the search with -1, at whatever level it is met, unless the caller
    // accepts disabled items.
    if ((it->state & kEnableBits) && !(flags & GMDI_USEDISABLED)) break;
    if (it->submenu && (flags & GMDI_GOINTOPOPUPS)) {
      Menu* sub = FindLocked(it->submenu);
      if (sub && std::any_of(sub->items.begin(), sub->items.end(),
                             [](const Item& item) { return item.state & MFS_DEFAULT; })) {
        found = sub;
        continue;
      }
    }
    return byPosition ? static_cast<UINT>(it - found->items.begin()) : it->id;
  }
  return static_cast<UINT>(-1);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, flags & MF_BYPOSITION);
  if (!place) return static_cast<UINT>(-1);
  const Item& found = place->item();
  UINT bits = found.type | found.state;
  if (!found.submenu) return bits;
  Menu* sub = FindLocked(found.submenu);
  UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
  // A plain submenu item whose menu has 3 items gives 0x0310: the count 3 in the high byte and
  // MF_POPUP (0x10) in the low one. The mask keeps type bits above 0xFF out of the count.
  return (count << 8) | ((bits | MF_POPUP) & 0xFF);
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int maxCount, UINT flags) {
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, flags & MF_BYPOSITION);
  if (!place) {
    // Leaves the caller an empty string rather than an unset buffer when the item is missing.
    if (buffer && maxCount > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(
      CopyText(place->item().text, buffer, maxCount > 0 ? static_cast<UINT>(maxCount) : 0));
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
  if (!ValidInfo(info)) return FALSE;
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, byPosition);
  if (!place) return FALSE;
  const Item& found = place->item();
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = found.type;
  if (info->fMask & MIIM_TYPE) {
    if (found.type & MFT_BITMAP) {
      info->dwTypeData = reinterpret_cast<char*>(found.bitmap);
    } else if (!(found.type & (MFT_SEPARATOR | MFT_OWNERDRAW))) {
      // cch goes in as the buffer's size, including room for the zero, and comes out as the number
      // of characters copied, or as the full length when dwTypeData is null.
      info->cch = CopyText(found.text, info->dwTypeData, info->cch);
    }
  }
  if (info->fMask & MIIM_STRING) info->cch = CopyText(found.text, info->dwTypeData, info->cch);
  if (info->fMask & MIIM_STATE) {
    // Any disabled bit reads as MFS_GRAYED, which covers both.
    info->fState = (found.state & ~kEnableBits) | ((found.state & kEnableBits) ? MFS_GRAYED : 0);
  }
  if (info->fMask & MIIM_ID) info->wID = found.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = found.submenu;
  if (info->fMask & MIIM_DATA) info->dwItemData = found.data;
  if (info->fMask & MIIM_BITMAP) info->hbmpItem = found.bitmap;
  if (info->fMask & MIIM_CHECKMARKS) {
    info->hbmpChecked = found.checked;
    info->hbmpUnchecked = found.unchecked;
  }
  return TRUE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
  if (!ValidInfo(info)) return FALSE;
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = LocateLocked(menu, item, byPosition);
  if (!place) return FALSE;
  // Edits a copy and stores it only on success, so a refused submenu leaves the item unchanged.
  Item changed = place->item();
  if (!ApplyInfoLocked(place->menu->handle, *info, &changed)) return FALSE;
  place->item() = std::move(changed);
  return TRUE;
}

BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
  if (!ValidInfo(info)) return FALSE;
  std::lock_guard<std::mutex> lock(Menus().mu);
  auto place = InsertPlaceLocked(menu, item, byPosition);
  if (!place) return FALSE;
  // Fields that fMask leaves out keep the defaults of Item: an enabled string item with empty text
  // and id 0.
  Item added;
  if (!ApplyInfoLocked(place->menu->handle, *info, &added)) return FALSE;
  InsertAt(*place, std::move(added));
  return TRUE;
}
