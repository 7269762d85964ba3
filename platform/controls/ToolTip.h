#pragma once
// The "tooltips_class32" control: a topmost popup (never activated, clicks
// pass through) that shows the text of the tool under the pointer.
//
// It learns about the pointer from TTM_RELAYEVENT, or by itself for tools
// with TTF_SUBCLASS, whose windows it subclasses until the tool or the
// tooltip goes. A tool is a rectangle of a window, or with TTF_IDISHWND the
// whole window uId. The tip shows once the pointer has rested on a tool for
// the initial delay (the reshow delay when moving on from a shown tip),
// below the pointer and kept on its monitor, after TTN_SHOW; it hides after
// the autopop delay, on a button press, when the pointer leaves the tool
// (checked by a short timer as well as from relayed moves and
// WM_MOUSELEAVE), or on TTM_POP, with TTN_POP. After an autopop or a press it
// stays hidden until the pointer leaves the tool. Delays run on the core
// clock; the defaults come from the double-click time (500, 5000, 100 ms).
// LPSTR_TEXTCALLBACK asks the tool's window with TTN_GETDISPINFO each time.
// Without TTM_SETMAXTIPWIDTH a tip is one line; with it, text wraps at words
// within that width and "\n" breaks lines. Without TTS_ALWAYSTIP tips show
// only while the tool's top-level window is active.
//
// Not built: balloons, tracking tips (TTF_TRACK), titles, TTF_CENTERTIP,
// string resources as text. TTM_GETTOOLINFO and TTM_GETTEXT copy at most 80
// bytes, the size of the notification buffer, so a small buffer is never
// overrun.

namespace platform::controls {

void RegisterToolTipClass();

}  // namespace platform::controls
