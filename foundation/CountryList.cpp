/*
 * Serves one fixed array both as a span and as combo box entries, so the two share wording and
 * order.
 */
#include "foundation/CountryList.h"

#include "platform/controls/CommonControls.h"
#include "platform/window/Window.h"

namespace {

constexpr const char* kCountries[] = {
    "United States", "Australia",   "Belgium", "Brazil",         "Canada",      "China",
    "Denmark",       "Finland",     "France",  "Germany",        "Hong Kong",   "Iceland",
    "India",         "Ireland",     "Israel",  "Italy",          "Japan",       "Malaysia",
    "Netherlands",   "Norway",      "Russia",  "Singapore",      "South Korea", "Spain",
    "Sweden",        "Switzerland", "Turkey",  "United Kingdom", "Other"};

}  // namespace

std::span<const char* const> CountryNames() {
  // The span points into static storage, so it stays valid after the return and needs no freeing.
  return kCountries;
}

void FillCountryCombo(HWND combo) {
  if (!combo || !IsWindow(combo)) return;
  // Nothing is cleared first: a second call on the same combo adds the names again.
  for (const char* country : kCountries)
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(country));
}
