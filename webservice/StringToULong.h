#pragma once
// Reads identifiers, counts and header values the service sends as decimal
// text.
#include <cstdint>
#include <string>

// The unsigned 32-bit value of the whole text as a decimal number; blanks
// around it are allowed. Any other text (the empty one, a sign, other
// characters, a value beyond 32 bits) throws boost::bad_lexical_cast.
uint32_t StringToULong(const std::string& text);
