#pragma once
// Reading a window property that another program wrote, with a bound: its
// size is asked first, and a property larger than the bound is not read at
// all, so a peer cannot make us take in (or wait for) more than we mean to.
#include <X11/Xlib.h>

#include <cstddef>
#include <string>

namespace platform::x11 {

struct PropertyValue {
  Atom type = None;
  int format = 0;
  // The items as Xlib hands them over: format 32 items are longs.
  std::string data;
};

enum class PropertyRead { kRead, kMissing, kTooLarge, kFailed };
enum class AfterRead { kKeep, kDelete };

// Reads the property whole when it holds at most `limit` bytes. With
// kDelete it is deleted whatever the outcome, a refused one as well, so its
// owner sees that it was taken.
[[nodiscard]] PropertyRead ReadProperty(Display* display,
                                        Window window,
                                        Atom property,
                                        size_t limit,
                                        AfterRead after,
                                        PropertyValue* value);

}  // namespace platform::x11
