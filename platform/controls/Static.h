#pragma once
// The "STATIC" class: text left, centred or right (word-wrapped), left
// without wrapping, SS_SIMPLE (one line), SS_NOPREFIX, SS_CENTERIMAGE
// (one line, centred vertically), the ellipsis styles and SS_OWNERDRAW
// (WM_DRAWITEM with ODT_STATIC). Colours come from WM_CTLCOLORSTATIC.
//
// Without SS_NOTIFY the control answers WM_NCHITTEST with HTTRANSPARENT, so
// clicks reach the window below; the style is read on every hit test, so
// adding it after creation (subclassing links do) takes effect at once.
// With it, a press sends STN_CLICKED, a double click STN_DBLCLK, and
// enabling or disabling STN_ENABLE or STN_DISABLE.
//
// Differences from Win32: images (SS_BITMAP, SS_ICON, STM_SETIMAGE) and the
// rectangle and frame styles are not built; the program uses none of them.
namespace platform::controls {

void RegisterStaticClass();

}  // namespace platform::controls
