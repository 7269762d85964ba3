#pragma once
// Checks of what the user typed: e-mail addresses, file names and typed
// lists of items.
#include <string>
#include <vector>

// An address, or a name followed by the address in angle brackets.
bool IsValidEmailAddress(const char* text);
// False for no name; true when none of \ / : * ? " < > | occurs.
bool IsValidFileName(const char* name);
// The number of non-blank items of `list` cut at any of `delimiters`.
int CountListItems(const char* list, const char* delimiters);
bool ContainsString(const std::vector<std::string>& list, const std::string& text);
