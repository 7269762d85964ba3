#pragma once
// "SysListView32" in report view: columns over a header child, rows of items
// with sub-item texts, an lParam, an image and a state.
//
// Guarantees:
// - State changes (click, keys, hover selection, LVM_SETITEM(STATE)) notify
//   one LVN_ITEMCHANGING / LVN_ITEMCHANGED pair per item whose state changes,
//   items losing state first, in index order, then the item gaining it. A
//   TRUE answer to LVN_ITEMCHANGING leaves that item as it was.
// - LVN_DELETEITEM comes before an item goes, with the item still readable;
//   LVN_DELETEALLITEMS first when all go (TRUE suppresses the per-item ones).
//   Destroying the control deletes all items the same way.
// - Painting: WM_ERASEBKGND fills the background colour, WM_PAINT (also with
//   wParam = HDC) draws the rows, asking NM_CUSTOMDRAW when the parent wants
//   (pre-paint, item, sub-item and post-paint stages). An item keeps the
//   highlight colours while its uItemState holds CDIS_SELECTED after the
//   item pre-paint answer; clear the flag to use clrText/clrTextBk.
// - Row height: the font's height plus 4, or the small image list's height
//   when taller.
// - NM_CLICK and NM_RCLICK are sent when the button is released; a drag of
//   more than 4 px with the left button on an item sends LVN_BEGINDRAG
//   instead. Double clicks send NM_DBLCLK then LVN_ITEMACTIVATE.
// - With LVS_EX_TRACKSELECT, LVN_HOTTRACK is sent on each move over the
//   list (TRUE keeps the hot item), and resting on an item for the hover
//   time (LVM_SETHOVERTIME, default 400 ms) sends NM_HOVER and then selects
//   and focuses it unless the answer was nonzero.
//
// - Typing selects the next item whose text starts with what was typed
//   within a second (compared without case).
//
// Not built: icon, small-icon and list views (they lay out as report view),
// check boxes, label editing, owner data, text and image callbacks, column
// reordering, LVN_ITEMCHANGED for text, image or lParam
// changes (only state changes notify), the system scroll bar (scrolling is
// internal: WM_VSCROLL, WM_HSCROLL, the wheel, keys and LVM_SCROLL move the
// view). Texts are compared without case by Unicode case folding.

namespace platform::controls {

void RegisterListViewClass();

}  // namespace platform::controls
