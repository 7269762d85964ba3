#pragma once
// The numbers of the standard controls' messages, styles, notifications and
// structures, with their Win32 values. The window manager's own numbers
// (WM_, DLGC_, VK_, ...) are in platform/window/Messages.h.
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

// ---- Shared notification header and custom draw (NM_, CDDS_, CDRF_) ----

// ---- BUTTON (BS_, BM_, BST_, BN_) ----

// ---- STATIC (SS_, STM_, STN_) ----

// ---- EDIT (ES_, EM_, EN_) ----

// ---- LISTBOX (LBS_, LB_, LBN_) ----

// ---- COMBOBOX (CBS_, CB_, CBN_) ----

// ---- Scroll bars (SBS_, SB_, SIF_, ESB_) ----
// SB_, SIF_, ESB_ and SCROLLINFO belong to every window: platform/window/ScrollBars.h.
#include "platform/window/ScrollBars.h"

inline const char* const WC_SCROLLBAR = "ScrollBar";
constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;

constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;

// ---- SysListView32 (LVS_, LVM_, LVN_, LVIF_, LVIS_, LVNI_) ----

// ---- SysHeader32 (HDS_, HDM_, HDN_, HDI_) ----

// ---- ImageList (ILC_, ILD_) ----

// ---- tooltips_class32 (TTS_, TTM_, TTN_, TTF_) ----

// ---- msctls_trackbar32 (TBS_, TBM_, TB_) ----
