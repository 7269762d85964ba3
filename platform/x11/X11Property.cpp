/*
 * Reads a property in two requests: the first transfers no data and learns the size, the second
 * fetches everything if that fits the limit. The owner can change the property in between, so type
 * and remaining size are checked again after the second. `value` is written only when the result
 * is kRead.
 */
#include "platform/x11/X11Property.h"

#include <X11/Xatom.h>

namespace platform::x11 {

PropertyRead ReadProperty(Display* display,
                          Window window,
                          Atom property,
                          size_t limit,
                          AfterRead after,
                          PropertyValue* value) {
  const Bool remove = after == AfterRead::kDelete ? True : False;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* bytes = nullptr;
  // Length 0 reads nothing and tells the size in `left`.
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                         &count, &left, &bytes) != Success) {
    return PropertyRead::kFailed;
  }
  if (bytes) XFree(bytes);
  bytes = nullptr;
  if (type == None) return PropertyRead::kMissing;
  if (left > limit) {
    if (remove) XDeleteProperty(display, window, property);
    return PropertyRead::kTooLarge;
  }
  // The length is in 4-byte units, rounded up: 10 bytes ask for 3. With `remove` set, the server
  // deletes the property only if this read reaches its end.
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>((left + 3) / 4), remove,
                         AnyPropertyType, &type, &format, &count, &left, &bytes) != Success) {
    if (remove) XDeleteProperty(display, window, property);
    return PropertyRead::kFailed;
  }
  PropertyRead result = PropertyRead::kRead;
  if (type == None) {
    result = PropertyRead::kMissing;
  } else if (left > 0) {
    // It grew between the two reads; the server keeps a property that was
    // not read to its end.
    if (remove) XDeleteProperty(display, window, property);
    result = PropertyRead::kTooLarge;
  } else {
    // Xlib widens 32-bit items to long, so with 8-byte longs 3 items take 24 bytes here, though
    // the server counted 12.
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    value->type = type;
    value->format = format;
    if (bytes) value->data.assign(reinterpret_cast<char*>(bytes), count * unit);
  }
  if (bytes) XFree(bytes);
  return result;
}

}  // namespace platform::x11
