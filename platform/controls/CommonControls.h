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

// ---- SysListView32 (LVS_, LVM_, LVN_, LVIF_, LVIS_, LVNI_) ----

// ---- SysHeader32 (HDS_, HDM_, HDN_, HDI_) ----

// ---- ImageList (ILC_, ILD_) ----

// ---- tooltips_class32 (TTS_, TTM_, TTN_, TTF_) ----

// ---- msctls_trackbar32 (TBS_, TBM_, TB_) ----
