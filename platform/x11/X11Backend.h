#pragma once
// The X11 display backend: one Xlib connection per UI thread, one X window
// per shown top-level with its store in a MIT-SHM segment, EWMH hints, XShape
// regions, our own stacking without a window manager, XTest for injected
// input, the CLIPBOARD selection and XDND drops.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace platform {
class DisplayBackend;
}

namespace platform::x11 {

// The X11 backend on $DISPLAY; ends the program when the display cannot be
// opened. platform/backends chooses it.
std::unique_ptr<DisplayBackend> CreateBackend();

// Whether a top-level bypasses the window manager: menus, tooltips, and
// owned or tool/topmost pop-ups without caption, system menu or sizing
// frame, unless WS_EX_APPWINDOW asks for a taskbar entry.
bool IsOverrideRedirect(DWORD style, DWORD ex_style, HWND owner, std::string_view class_name);

// The virtual key of an X keysym (the key's level-0 symbol), 0 if none.
UINT VirtualKeyOfKeysym(unsigned long keysym);
// The virtual key of a key: its level-0 keysym's, else for a letter key
// of a layout without Latin letters the letter at its US position.
UINT VirtualKeyOfKey(unsigned long keysym, unsigned int keycode);
// A keysym that produces the virtual key, 0 if none.
unsigned long KeysymOfVirtualKey(UINT vk);
// The character a keysym types, 0 if none.
char32_t CharacterOfKeysym(unsigned long keysym);

// The local files of a text/uri-list: "file://" URIs of this host (empty
// or "localhost"), percent-decoded, in order. Comments, other schemes and
// malformed URIs are skipped; *skipped counts them.
std::vector<std::string> DecodeUriList(std::string_view list, int* skipped = nullptr);
// A text/uri-list for local paths, percent-encoding what needs it.
std::string EncodeUriList(const std::vector<std::string>& paths);

// Collects the chunks of an INCR transfer. A chunk past the size limit or
// after the end fails the transfer.
class IncrReader {
 public:
  explicit IncrReader(size_t limit) : limit_(limit) {}
  // False once the transfer failed. An empty chunk ends it.
  bool Add(std::string_view chunk);
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  const std::string& data() const { return data_; }

 private:
  size_t limit_;
  std::string data_;
  bool done_ = false;
  bool failed_ = false;
};

// The X window id of a shown top-level, 0 otherwise (tests).
unsigned long NativeWindow(HWND hwnd);
// Whether a window manager / compositing manager runs on the display.
bool WindowManagerRunning();
bool CompositorRunning();

}  // namespace platform::x11
