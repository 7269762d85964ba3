/*
 * Opens link targets and supplies the text, font and tooltip helpers that the hyperlink control
 * template builds on. A click or key press ends in LaunchLink, which uses the launcher installed
 * for the process or, without one, a default limited to web and mail addresses. The launcher is
 * the only shared state and is guarded by a mutex; the helpers keep nothing between calls.
 */
#include "platform/winlib/HyperLink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/LogFont.h"
#include "platform/desktop/ShellExecute.h"

namespace platform {

namespace {

// Web and mail addresses only: a link never starts a program, opens a local
// file or runs one of the program's own commands, whatever text it was given.
bool OpenAddress(const std::string& target) {
  if (!HasOneOfSchemes(target, {"http://", "https://", "mailto:"})) {
    platform::LogWarning("hyperlink", "not opening \"%s\": only web and mail addresses open",
                         target.c_str());
    return false;
  }
  return OpenUri(target);
}

struct LauncherSlot {
  std::mutex mu;
  LinkLauncher launcher;
};

// Allocated once and never deleted, so the slot stays usable while other static objects are being
// destroyed at exit.
LauncherSlot& Slot() {
  static auto* slot = new LauncherSlot;
  return *slot;
}

// `from` must not exceed the text's length. The casts matter because std::tolower is undefined for
// negative char values.
size_t FindNoCase(const std::string& text, const std::string& what, size_t from) {
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(),
                        what.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

}  // namespace

LinkLauncher SetLinkLauncher(LinkLauncher launcher) {
  auto& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mu);
  return std::exchange(slot.launcher, std::move(launcher));
}

bool LaunchLink(const std::string& target) {
  // Copied under the lock but called after its release, so a launcher may itself call
  // SetLinkLauncher without deadlocking.
  LinkLauncher launcher;
  {
    auto& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mu);
    launcher = slot.launcher;
  }
  return launcher ? launcher(target) : OpenAddress(target);
}

namespace hyperlink {

TaggedLabel SplitTags(const std::string& label) {
  size_t open = FindNoCase(label, "<A>", 0);
  // Searching from open + 3 ignores a closing tag that comes before the opening one. With tags at
  // 4 and 11, the link is the 11 - 4 - 3 = 4 characters from 7, and the rest starts at 15.
  size_t close = open == std::string::npos ? open : FindNoCase(label, "</A>", open + 3);
  if (close == std::string::npos) return TaggedLabel{{}, label, {}};
  return TaggedLabel{label.substr(0, open), label.substr(open + 3, close - open - 3),
                     label.substr(close + 4)};
}

HFONT MakeLinkFont(HFONT font, bool underline, bool bold) {
  LOGFONT logfont;
  HGDIOBJ source = font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT);
  if (::GetObject(source, sizeof logfont, &logfont) == 0) return nullptr;
  logfont.lfUnderline = underline ? 1 : 0;
  // Without bold, the source font's own weight is kept.
  if (bold) logfont.lfWeight = 700;
  return ::CreateFontIndirect(&logfont);
}

HWND MakeToolTip(HWND owner, const std::string& text) {
  WNDCLASSEX info;
  // Null means no tooltip, which the control accepts.
  if (!::GetClassInfoEx(nullptr, TOOLTIPS_CLASS, &info)) return nullptr;
  HWND tip = ::CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
  if (!tip) return nullptr;
  TOOLINFO tool;
  // TTF_IDISHWND makes uId a window handle, so the whole owner window is the tool.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(owner);
  tool.lpszText = const_cast<char*>(text.c_str());
  ::SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessage(tip, TTM_ACTIVATE, TRUE, 0);
  return tip;
}

}  // namespace hyperlink

}  // namespace platform
