#pragma once
// The countries the profile form offers.
#include <span>

#include "platform/window/Window.h"

// In the order the form shows them; "Other" last.
std::span<const char* const> CountryNames();
// Adds the countries, in order, as the choices of a combo box; nothing
// happens when the window does not exist.
void FillCountryCombo(HWND combo);
