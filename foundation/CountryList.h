#pragma once
// The countries the profile form offers.
#include <span>

#include "platform/window/Window.h"

// In the order the form shows them; "Other" last.
std::span<const char* const> CountryNames();
// Adds the countries, in order, as the choices of a combo box; nothing
// happens when the window does not exist. The profile form's drop-down
// button has its own form beside the button (ui/buttons/DropDownMenuButton.h).
void FillCountryCombo(HWND combo);
