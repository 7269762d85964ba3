// Menu handles and items: inserting, changing and removing by position and
// by command, state bits, texts, item info, and the errors of each call.
#include <gtest/gtest.h>

#include <string>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/menu/Menu.h"

namespace {

// All bits set, 0xFFFFFFFF, is how the calls with a UINT result report failure. The tests also
// pass it in: as a position that makes InsertMenu append, and as the item that makes
// SetMenuDefaultItem clear the default.
constexpr UINT kFailed = static_cast<UINT>(-1);

// The flags decide whether item is a position or a command. A failed GetMenuString returns 0, so a
// missing item yields an empty string, just as an item without text would. The buffer holds at
// most 63 characters and the terminator.
std::string Text(HMENU menu, UINT item, UINT flags) {
  char buffer[64];
  int length = GetMenuString(menu, item, buffer, sizeof(buffer), flags);
  return std::string(buffer, static_cast<size_t>(length));
}

// A popup of Open(10), a separator, More > [Deep(30)], Exit(20).
struct Fixture {
  HMENU menu = CreatePopupMenu();
  HMENU more = CreatePopupMenu();
  // Leaves Open at position 0, the separator at 1, More at 2 and Exit at 3; the tests rely on
  // these numbers. With MF_POPUP the id argument carries the submenu's handle, and from then on
  // more belongs to menu.
  Fixture() {
    AppendMenu(menu, MF_STRING, 10, "&Open\tCtrl+O");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(more, MF_STRING, 30, "Deep");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "More");
    AppendMenu(menu, MF_STRING, 20, "Exit");
  }
  // Destroying the top menu also destroys any submenu still attached, so more needs no call of its
  // own. A submenu that a test detaches has to be destroyed by that test.
  ~Fixture() { DestroyMenu(menu); }
};

TEST(MenuItemsTest, InsertAndReadByPositionAndCommand) {
  Fixture f;
  ASSERT_EQ(GetMenuItemCount(f.menu), 4);
  EXPECT_EQ(GetMenuItemID(f.menu, 0), 10u);
  EXPECT_EQ(GetMenuItemID(f.menu, 2), kFailed) << "a submenu item has no command";
  EXPECT_EQ(GetMenuItemID(f.menu, 9), kFailed);
  EXPECT_EQ(GetSubMenu(f.menu, 2), f.more);
  EXPECT_EQ(GetSubMenu(f.menu, 0), nullptr);
  EXPECT_EQ(Text(f.menu, 0, MF_BYPOSITION), "&Open\tCtrl+O");
  EXPECT_EQ(Text(f.menu, 30, MF_BYCOMMAND), "Deep") << "commands are found in submenus";
  // The count covers the raw text with its ampersand and tab: "&Open" is 5, the tab 1 and "Ctrl+O"
  // 6, which makes 12.
  EXPECT_EQ(GetMenuString(f.menu, 10, nullptr, 0, MF_BYCOMMAND), 12) << "length without a buffer";
  char small[4];
  // Four bytes leave room for three characters and the terminator, so "Exit" is cut to "Exi" and
  // the result is the length copied, not the full length.
  EXPECT_EQ(GetMenuString(f.menu, 20, small, sizeof(small), MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "Exi");

  // Insert before the item with a command, in the submenu that holds it.
  ASSERT_TRUE(InsertMenu(f.menu, 30, MF_BYCOMMAND | MF_STRING, 31, "Deeper"));
  EXPECT_EQ(GetMenuItemCount(f.more), 2);
  EXPECT_EQ(GetMenuItemID(f.more, 0), 31u);
  // By position: 0 goes first, past the end and -1 append.
  ASSERT_TRUE(InsertMenu(f.menu, 0, MF_BYPOSITION | MF_STRING, 1, "First"));
  ASSERT_TRUE(InsertMenu(f.menu, 99, MF_BYPOSITION | MF_STRING, 2, "Last"));
  ASSERT_TRUE(InsertMenu(f.menu, kFailed, MF_BYPOSITION | MF_STRING, 3, "Very last"));
  // The menu now has seven items: First, Open, the separator, More, Exit, Last, Very last. The two
  // appended ones therefore sit at positions 5 and 6.
  EXPECT_EQ(GetMenuItemID(f.menu, 0), 1u);
  EXPECT_EQ(GetMenuItemID(f.menu, 5), 2u);
  EXPECT_EQ(GetMenuItemID(f.menu, 6), 3u);
}

TEST(MenuItemsTest, ModifyDeleteAndRemove) {
  Fixture f;
  // ModifyMenu replaces command, text and state together: command 10 is gone afterwards and the
  // item answers to 11. MF_STRING adds no bit, so the state read back is exactly MF_CHECKED.
  ASSERT_TRUE(ModifyMenu(f.menu, 10, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 11, "Reopen"));
  EXPECT_EQ(GetMenuItemID(f.menu, 0), 11u);
  EXPECT_EQ(Text(f.menu, 0, MF_BYPOSITION), "Reopen");
  EXPECT_EQ(GetMenuState(f.menu, 11, MF_BYCOMMAND), MF_CHECKED);

  // Replacing a submenu item destroys the old submenu.
  ASSERT_TRUE(ModifyMenu(f.menu, 2, MF_BYPOSITION | MF_STRING, 40, "Flat"));
  EXPECT_FALSE(IsMenu(f.more));
  EXPECT_EQ(GetMenuItemID(f.menu, 2), 40u);

  HMENU kept = CreatePopupMenu();
  AppendMenu(kept, MF_STRING, 50, "Kept");
  AppendMenu(f.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), "Kept");
  HMENU dropped = CreatePopupMenu();
  AppendMenu(f.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(dropped), "Dropped");
  // The order is now Reopen, separator, Flat, Exit, Kept, Dropped. Removing position 4 takes out
  // Kept and moves Dropped from 5 to 4, which is why the delete that follows uses position 4
  // again.
  ASSERT_EQ(GetMenuItemCount(f.menu), 6);
  ASSERT_TRUE(RemoveMenu(f.menu, 4, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(kept)) << "RemoveMenu leaves the submenu to the caller";
  ASSERT_TRUE(DeleteMenu(f.menu, 4, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(dropped)) << "DeleteMenu destroys it";
  ASSERT_TRUE(DeleteMenu(f.menu, 20, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(f.menu), 3);
  // This popup was detached by RemoveMenu, so the fixture's destructor no longer reaches it.
  DestroyMenu(kept);
}

TEST(MenuItemsTest, StateBitsAndTheirPreviousValues) {
  Fixture f;
  // Command 10 and position 0 name the same item, so these three calls form a chain: each returns
  // the state that the one before it set, and the last leaves the item enabled again.
  EXPECT_EQ(EnableMenuItem(f.menu, 10, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(f.menu, 0, MF_BYPOSITION | MF_DISABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(f.menu, 10, MF_BYCOMMAND | MF_ENABLED), MF_DISABLED);
  EXPECT_EQ(CheckMenuItem(f.menu, 20, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(f.menu, 20, MF_BYCOMMAND | MF_CHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(f.menu, 30, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);

  struct Case {
    UINT item;
    UINT flags;
    UINT state;
  } cases[] = {
      {0, MF_BYPOSITION, MF_STRING},
      {1, MF_BYPOSITION, MF_SEPARATOR},
      {2, MF_BYPOSITION, (1u << 8) | MF_POPUP},  // one item in the submenu
      {20, MF_BYCOMMAND, MF_CHECKED},
      {30, MF_BYCOMMAND, MF_GRAYED},
  };
  // For a submenu item the state holds the item count in the high byte and the flags in the low
  // byte, so More with its single item reads 0x0110. Item 0 must read 0, since the graying above
  // was undone.
  for (const Case& c : cases) {
    EXPECT_EQ(GetMenuState(f.menu, c.item, c.flags), c.state) << "item " << c.item;
  }

  EXPECT_EQ(GetMenuDefaultItem(f.menu, FALSE, 0), kFailed);
  // The last argument tells whether the item is a position. The first call marks Exit by command,
  // the second marks Open by position 0 and takes the mark from Exit, whose check bit must
  // survive.
  ASSERT_TRUE(SetMenuDefaultItem(f.menu, 20, FALSE));
  ASSERT_TRUE(SetMenuDefaultItem(f.menu, 0, TRUE));
  EXPECT_EQ(GetMenuDefaultItem(f.menu, FALSE, 0), 10u) << "one default per menu";
  EXPECT_EQ(GetMenuState(f.menu, 20, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(f.menu, 10, MF_BYCOMMAND), MFS_DEFAULT);
  // A grayed default is reported as no default unless GMDI_USEDISABLED is given. With TRUE the
  // answer is a position, hence 0 where the earlier query by command gave 10.
  EnableMenuItem(f.menu, 10, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_EQ(GetMenuDefaultItem(f.menu, FALSE, 0), kFailed);
  EXPECT_EQ(GetMenuDefaultItem(f.menu, TRUE, GMDI_USEDISABLED), 0u);
  ASSERT_TRUE(SetMenuDefaultItem(f.menu, kFailed, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(f.menu, FALSE, GMDI_USEDISABLED), kFailed);
}

TEST(MenuItemsTest, ItemInfoReadsAndWritesTheMaskedFields) {
  Fixture f;
  char buffer[32] = {};
  MENUITEMINFO info;
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
  info.dwTypeData = buffer;
  // cch works both ways: it goes in as the buffer's size, 32, and comes back as the length of the
  // text, 4 for "More".
  info.cch = sizeof(buffer);
  EnableMenuItem(f.menu, 2, MF_BYPOSITION | MF_GRAYED);
  ASSERT_TRUE(GetMenuItemInfo(f.menu, 2, TRUE, &info));
  EXPECT_STREQ(buffer, "More");
  EXPECT_EQ(info.cch, 4u);
  EXPECT_EQ(info.hSubMenu, f.more);
  EXPECT_EQ(info.fState, MFS_GRAYED);
  EXPECT_EQ(info.fType, MFT_STRING);

  MENUITEMINFO length;
  length.fMask = MIIM_STRING;
  ASSERT_TRUE(GetMenuItemInfo(f.menu, 10, FALSE, &length));
  EXPECT_EQ(length.cch, 12u) << "without a buffer, the length";

  MENUITEMINFO change;
  // Only fields named in the mask are written. MIIM_ID is left out, so the item keeps command 20
  // and can still be found by it after the change.
  change.fMask = MIIM_STRING | MIIM_STATE | MIIM_DATA | MIIM_FTYPE;
  change.dwTypeData = const_cast<char*>("Quit");
  change.fState = MFS_CHECKED | MFS_DEFAULT;
  change.fType = MFT_RADIOCHECK;
  change.dwItemData = 0xBEEF;
  ASSERT_TRUE(SetMenuItemInfo(f.menu, 20, FALSE, &change));
  EXPECT_EQ(Text(f.menu, 20, MF_BYCOMMAND), "Quit");
  EXPECT_EQ(GetMenuState(f.menu, 20, MF_BYCOMMAND), MFT_RADIOCHECK | MFS_CHECKED | MFS_DEFAULT);
  MENUITEMINFO data;
  data.fMask = MIIM_DATA | MIIM_ID;
  // Reads the changed item by its position, 3, to show that both ways of addressing reach the same
  // data.
  ASSERT_TRUE(GetMenuItemInfo(f.menu, 3, TRUE, &data));
  EXPECT_EQ(data.dwItemData, 0xBEEFu);
  EXPECT_EQ(data.wID, 20u);

  MENUITEMINFO added;
  added.fMask = MIIM_ID | MIIM_STRING;
  added.wID = 60;
  added.dwTypeData = const_cast<char*>("Added");
  // FALSE makes 20 a command, so the new item goes in front of that item: it takes position 3 and
  // pushes the old one to 4.
  ASSERT_TRUE(InsertMenuItem(f.menu, 20, FALSE, &added));
  EXPECT_EQ(GetMenuItemID(f.menu, 3), 60u);
}

TEST(MenuItemsTest, BadHandlesPositionsAndLoopsFailWithTheirErrors) {
  Fixture f;
  HMENU dead = CreatePopupMenu();
  ASSERT_TRUE(DestroyMenu(dead));
  EXPECT_NE(CreatePopupMenu(), dead) << "handles are never reused";

  struct Case {
    const char* call;
    std::function<long long()> run;
    // Wide enough to keep the results' signs apart: a call returning int fails with -1, while one
    // returning an unsigned 32-bit value fails with 4294967295. The expected value must follow the
    // call's own return type.
    long long failed;
    DWORD error;
  } cases[] = {
      {"count", [&] { return GetMenuItemCount(dead); }, -1, ERROR_INVALID_MENU_HANDLE},
      {"append", [&] { return AppendMenu(dead, MF_STRING, 1, "x"); }, FALSE,
       ERROR_INVALID_MENU_HANDLE},
      {"destroy twice", [&] { return DestroyMenu(dead); }, FALSE, ERROR_INVALID_MENU_HANDLE},
      {"submenu", [&] { return GetSubMenu(dead, 0) ? 1 : 0; }, 0, ERROR_INVALID_MENU_HANDLE},
      {"state", [&] { return GetMenuState(f.menu, 99, MF_BYCOMMAND); }, kFailed,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"enable", [&] { return EnableMenuItem(f.menu, 7, MF_BYPOSITION); }, -1,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"check", [&] { return CheckMenuItem(f.menu, 99, MF_CHECKED); }, 0xFFFFFFFFu,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"delete", [&] { return DeleteMenu(f.menu, 4, MF_BYPOSITION); }, FALSE,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"remove", [&] { return RemoveMenu(f.menu, 99, MF_BYCOMMAND); }, FALSE,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"modify", [&] { return ModifyMenu(f.menu, 5, MF_BYPOSITION, 1, "x"); }, FALSE,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"insert", [&] { return InsertMenu(f.menu, 99, MF_BYCOMMAND, 1, "x"); }, FALSE,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"string", [&] { return GetMenuString(f.menu, 99, nullptr, 0, MF_BYCOMMAND); }, 0,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"default", [&] { return SetMenuDefaultItem(f.menu, 9, TRUE); }, FALSE,
       ERROR_MENU_ITEM_NOT_FOUND},
      {"dead submenu",
       [&] { return AppendMenu(f.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(dead), "x"); }, FALSE,
       ERROR_INVALID_MENU_HANDLE},
      {"own submenu",
       [&] { return AppendMenu(f.more, MF_POPUP, reinterpret_cast<UINT_PTR>(f.menu), "x"); },
       FALSE, ERROR_INVALID_PARAMETER},
      {"info size",
       [&] {
         MENUITEMINFO info;
         // A size that matches no valid structure must be refused before any field is filled in.
         info.cbSize = 8;
         return GetMenuItemInfo(f.menu, 0, TRUE, &info);
       },
       FALSE, ERROR_INVALID_PARAMETER},
  };
  // The positions used in the table lie past the last one, 3. In "own submenu" f.more already
  // hangs below f.menu, so attaching f.menu to it would close a loop.
  for (const Case& c : cases) {
    // Cleared for each case, so that an error left by the previous one cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(static_cast<long long>(static_cast<decltype(c.failed)>(c.run())), c.failed) << c.call;
    EXPECT_EQ(GetLastError(), c.error) << c.call;
  }
  EXPECT_EQ(GetMenuItemCount(f.menu), 4) << "no failed call changed the menu";
}

TEST(MenuItemsTest, DestroyingAMenuDestroysItsSubmenus) {
  HMENU top = CreateMenu();
  HMENU middle = CreatePopupMenu();
  HMENU bottom = CreatePopupMenu();
  AppendMenu(middle, MF_POPUP, reinterpret_cast<UINT_PTR>(bottom), "Bottom");
  AppendMenu(top, MF_POPUP, reinterpret_cast<UINT_PTR>(middle), "Middle");
  // Only the top handle is destroyed. With two levels below it, the test shows that destruction
  // goes on past the direct children.
  ASSERT_TRUE(DestroyMenu(top));
  EXPECT_FALSE(IsMenu(middle));
  EXPECT_FALSE(IsMenu(bottom));
}

TEST(MenuItemsTest, LoadMenuBuildsTheResourceAsAMenuBarOfPopups) {
  HMENU bar = LoadMenu(nullptr, MAKEINTRESOURCE(461));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 1);
  // The popup still belongs to the bar, so it is not destroyed separately; destroying bar below
  // takes it along.
  HMENU tray = GetSubMenu(bar, 0);
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(GetMenuItemCount(tray), 7);
  EXPECT_EQ(GetMenuItemID(tray, 0), 32833u);
  EXPECT_EQ(GetMenuState(tray, 2, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(Text(tray, 32836, MF_BYCOMMAND), "Exit");
  HMENU again = LoadMenu(nullptr, MAKEINTRESOURCE(461));
  EXPECT_NE(again, bar) << "each load is a new menu";
  DestroyMenu(again);
  DestroyMenu(bar);

  SetLastError(0);
  EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadMenu(nullptr, "named"), nullptr);
}

}  // namespace
