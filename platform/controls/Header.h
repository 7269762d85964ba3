#pragma once
// "SysHeader32": a row of column captions with draggable dividers.
//
// Notifications go to the parent as WM_NOTIFY with an NMHEADER, ANSI codes:
// - a click (press and release on one item, HDS_BUTTONS): HDN_ITEMCLICK;
// - a divider drag: HDN_BEGINTRACK (TRUE refuses the drag), HDN_TRACK per
//   move (TRUE ends the drag there), HDN_ENDTRACK, then the width change.
//   With HDS_FULLDRAG each move also changes the width;
// - every width, text, format or lParam change, by drag or HDM_SETITEM:
//   HDN_ITEMCHANGING (TRUE refuses it) then HDN_ITEMCHANGED;
// - a double click on a divider: HDN_DIVIDERDBLCLICK; on an item:
//   HDN_ITEMDBLCLICK.
// A divider is grabbed within 4 px either side of an item's right edge;
// right of the edge of a zero-width item it opens that item (HHT_ONDIVOPEN).
// HDS_HIDDEN makes HDM_LAYOUT answer a height of 0. Images and bitmaps are
// stored but not drawn.

namespace platform::controls {

void RegisterHeaderClass();

}  // namespace platform::controls
