#pragma once
// Worker operations that need the loop, frame and comment tables raise this
// until the workers derive from the table managers, so that no request ever
// counts such an operation as done. std::logic_error reaches the manager as
// an unknown error: the request is dropped with an error line naming it.
#include <stdexcept>
#include <string>

[[noreturn]] inline void ThrowPendingOperation(const char* operation) {
  throw std::logic_error(std::string(operation) + " needs the local tables, not available yet");
}
