#pragma once
// Image lists: numbered images of one size kept in 32-bit surfaces, drawn
// with their mask or alpha. Handles are never reused, so a destroyed list
// fails every call (FALSE, -1 or NULL with ERROR_INVALID_HANDLE) instead of
// reaching another list.
//
// How an added bitmap becomes images: one image per `cx` pixels of its
// width. With ILC_COLOR32 a bitmap whose alpha bytes are not all zero keeps
// its alpha; any other bitmap is opaque. With ILC_MASK, the mask bitmap's
// light pixels (or, for AddMasked, pixels of the mask colour) become
// transparent. Unlike Win32, AddMasked leaves the caller's bitmap unchanged.
#include "platform/controls/CommonControls.h"

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
// Grows with empty (transparent) images or drops images from the end.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
// The index of the first image added, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Index -1 appends. The icon is scaled to the list's size.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  return ImageList_ReplaceIcon(list, -1, icon);
}
// Index -1 removes every image; later images move down by one.
BOOL ImageList_Remove(HIMAGELIST list, int index);
inline BOOL ImageList_RemoveAll(HIMAGELIST list) {
  return ImageList_Remove(list, -1);
}
// ILD_NORMAL fills the background colour first when one is set;
// ILD_TRANSPARENT never does. ILD_BLEND25/50 (FOCUS/SELECTED) tint the image
// with the highlight colour; ILD_MASK draws the mask (black = opaque).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// dx, dy of 0 mean the image size; `fg` replaces the highlight colour of the
// blend styles unless CLR_DEFAULT; `bk` CLR_DEFAULT means the list's colour.
BOOL ImageList_DrawEx(HIMAGELIST list,
                      int index,
                      HDC dc,
                      int x,
                      int y,
                      int dx,
                      int dy,
                      COLORREF bk,
                      COLORREF fg,
                      UINT style);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Removes every image, as on Win32.
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// A new icon of the image; the caller destroys it.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// A list of `cx`-wide images cut from a bitmap resource or file (IMAGE_BITMAP
// only); `mask` CLR_NONE means no mask colour.
HIMAGELIST ImageList_LoadImage(HINSTANCE instance,
                               const char* name,
                               int cx,
                               int grow,
                               COLORREF mask,
                               UINT type,
                               UINT flags);
