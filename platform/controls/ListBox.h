#pragma once
// The "ListBox" control: one column of items, single selection.
//
// Items hold a string (unless owner-drawn without LBS_HASSTRINGS, when the
// "string" argument is the item data) and item data. LBS_SORT places added
// strings by case-insensitive order (WM_COMPAREITEM for owner-drawn lists
// without strings); LB_INSERTSTRING never sorts. Owner-drawn lists ask their
// parent for heights (WM_MEASUREITEM: once at creation for
// LBS_OWNERDRAWFIXED, per added item for LBS_OWNERDRAWVARIABLE) and drawing
// (WM_DRAWITEM); items leaving an owner-drawn list, or any list with nonzero
// item data, are reported with WM_DELETEITEM.
//
// Out-of-range indexes answer LB_ERR and change nothing. Programmatic
// selection (LB_SETCURSEL, LB_SELECTSTRING) never notifies; the user's
// does, with LBS_NOTIFY: LBN_SELCHANGE when a mouse press that changed the
// selection ends and after each key that changes it, LBN_DBLCLK. LBN_SETFOCUS
// and LBN_KILLFOCUS are sent always, as on Win32. Without
// LBS_NOINTEGRALHEIGHT a fixed-height list is shortened to whole rows.
//
// Not built: multiple and extended selection, multiple columns, tab stops,
// LBS_WANTKEYBOARDINPUT, horizontal extent.

namespace platform::controls {

void RegisterListBoxClass();

}  // namespace platform::controls
