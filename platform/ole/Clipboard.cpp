/*
 * Keeps one process-wide clipboard session and moves text and file lists between global memory
 * blocks and the backend's clipboard transport. OpenClipboard ties the session to the calling
 * thread; setting data then also needs EmptyClipboard or an opener window that already owns the
 * clipboard. SetClipboardData decodes a block, hands its content to the transport and only then
 * keeps the block, while GetClipboardData looks at blocks set in this session before it asks the
 * transport. CloseClipboard frees the blocks the session has collected. The session mutex guards
 * the shared state but is not held across transport calls.
 */
#include "platform/ole/Clipboard.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/ole/DropFiles.h"
#include "platform/text/Utf8.h"
#include "platform/window/Backend.h"

namespace {

constexpr UINT kFirstRegisteredFormat = 0xC000;

// Apart from mu itself, the fields are read and written only with mu held.
struct ClipboardState {
  std::mutex mu;
  bool open = false;
  std::thread::id opener_thread;
  HWND opener = nullptr;
  // Survives CloseClipboard, so the same window can open the clipboard again later and set data
  // without emptying it first.
  HWND owner = nullptr;
  bool may_set = false;  // emptied by this opener, or owned by its window
  bool emptied = false;  // this session sees only what it set
  // Set in this session, by format; freed at close.
  std::vector<std::pair<UINT, HGLOBAL>> set;
  // Answered by GetClipboardData; freed at close.
  std::vector<HGLOBAL> given;
};

ClipboardState& ClipboardSession() {
  // Never deleted, so the mutex stays usable for calls made while static objects are being
  // destroyed.
  static auto* session = new ClipboardState;
  return *session;
}

// An open session on another thread counts as not open here, so that thread's blocks are neither
// handed out nor freed by this one.
bool OpenHereLocked(const ClipboardState& session) {
  return session.open && session.opener_thread == std::this_thread::get_id();
}

void FreeAllLocked(ClipboardState& session) {
  for (auto& [format, block] : session.set)
    GlobalFree(block);
  for (HGLOBAL block : session.given)
    GlobalFree(block);
  session.set.clear();
  session.given.clear();
}

bool IsTextFormat(UINT format) {
  return format == CF_TEXT || format == CF_UNICODETEXT;
}

// The text of a block up to its first NUL, never past its end.
std::optional<std::string> TextOfBlock(UINT format, HGLOBAL block) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // nullopt means the block could not be read; a readable block with no text gives an empty string
  // instead, and SetClipboardData treats the two differently.
  if (!platform::ole::GlobalBytes(block, &data, &size, nullptr)) return std::nullopt;
  if (format == CF_TEXT) {
    const void* nul = std::memchr(data, 0, size);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - data : size;
    return std::string(reinterpret_cast<const char*>(data), length);
  }
  std::u16string wide;
  // Writing the bound as i + 1 < size keeps a block of size 0 from wrapping around and ignores an
  // odd last byte: 5 bytes give at most 2 units.
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    wide.push_back(c);
  }
  return platform::Utf16ToUtf8(wide);
}

HGLOBAL TextBlock(UINT format, const std::string& text) {
  if (format == CF_TEXT) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block) return nullptr;
    std::memcpy(GlobalLock(block), text.data(), text.size());
    GlobalUnlock(block);
    return block;
  }
  std::u16string wide = platform::Utf8ToUtf16(text);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * 2);
  if (!block) return nullptr;
  auto* out = static_cast<uint8_t*>(GlobalLock(block));
  // Units are stored low byte first, matching how TextOfBlock reads them: U+20AC becomes AC 20.
  for (size_t i = 0; i < wide.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  GlobalUnlock(block);
  return block;
}

}  // namespace

UINT RegisterClipboardFormat(const char* name) {
  return RegisterWindowMessage(name);
}

int GetClipboardFormatName(UINT format, char* name, int size) {
  std::string registered;
  if (!name || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Standard formats are turned away by number before the name table is asked. The buffer is known
  // to be usable by now, so it is left as an empty string.
  if (format < kFirstRegisteredFormat || !platform::RegisteredMessageName(format, &registered)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    name[0] = '\0';
    return 0;
  }
  // One byte is kept for the NUL: a name of 8 characters with size 5 copies 4 and returns 4, and
  // size 1 gives an empty string and 0.
  size_t copied = registered.size() < static_cast<size_t>(size) - 1 ? registered.size()
                                                                    : static_cast<size_t>(size) - 1;
  std::memcpy(name, registered.data(), copied);
  name[copied] = '\0';
  return static_cast<int>(copied);
}

BOOL OpenClipboard(HWND owner) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto& session = ClipboardSession();
  std::lock_guard<std::mutex> lock(session.mu);
  if (session.open && session.opener_thread != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Opening again on the same thread does not nest: it keeps the blocks and the emptied flag, only
  // updates the opener, and a single CloseClipboard ends the session.
  if (!session.open) session.emptied = false;
  session.open = true;
  session.opener_thread = std::this_thread::get_id();
  session.opener = owner;
  // Recomputed at each open, so opening again with a window other than the owner, or with none,
  // takes away the right to set until EmptyClipboard is called.
  session.may_set = owner && owner == session.owner;
  return TRUE;
}

BOOL EmptyClipboard() {
  auto& session = ClipboardSession();
  {
    std::lock_guard<std::mutex> lock(session.mu);
    if (!OpenHereLocked(session)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    // Only blocks from SetClipboardData go here. Those in given stay allocated, because handles
    // already answered must last until the clipboard is closed.
    for (auto& [format, block] : session.set)
      GlobalFree(block);
    session.set.clear();
    session.owner = session.opener;
    session.emptied = true;
    // Without a window nobody owns the clipboard, so nothing can be set.
    session.may_set = session.opener != nullptr;
  }
  platform::Backend().clipboard().Clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  auto& session = ClipboardSession();
  {
    std::lock_guard<std::mutex> lock(session.mu);
    // A session that is open but may not set reports the same error as one that is not open.
    if (!OpenHereLocked(session) || !session.may_set) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
  }
  if (!data || (!IsTextFormat(format) && format != CF_HDROP)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto& transport = platform::Backend().clipboard();
  bool handed = false;
  if (IsTextFormat(format)) {
    auto text = TextOfBlock(format, data);
    if (!text) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    handed = transport.SetText(*text);
  } else {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // ReadDropFiles answers an empty list both for an unreadable block and for one without names,
    // so the block is probed first to tell ERROR_INVALID_HANDLE from ERROR_INVALID_DATA.
    if (!platform::ole::GlobalBytes(data, &bytes, &size, nullptr)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    auto files = platform::ole::ReadDropFiles(data);
    if (files.empty()) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    handed = transport.SetFiles(files);
  }
  if (!handed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Ownership of the block passes only from here on; the returns above leave session.set as it
  // was.
  std::lock_guard<std::mutex> lock(session.mu);
  for (auto it = session.set.begin(); it != session.set.end();) {
    // The transport holds one content: what was set before is gone.
    GlobalFree(it->second);
    it = session.set.erase(it);
  }
  session.set.emplace_back(format, data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  auto& session = ClipboardSession();
  {
    std::lock_guard<std::mutex> lock(session.mu);
    if (!OpenHereLocked(session)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    // An exact match returns the very handle that was set, so repeated calls give the same block,
    // whereas a converted or transported format gets a new block each time.
    for (auto& [set_format, block] : session.set) {
      if (set_format == format) return block;
    }
    // Either text format is made from the other, as the system does.
    for (auto& [set_format, block] : session.set) {
      if (!IsTextFormat(format) || !IsTextFormat(set_format)) continue;
      auto text = TextOfBlock(set_format, block);
      HGLOBAL made = text ? TextBlock(format, *text) : nullptr;
      // Recorded so that CloseClipboard frees it. If the conversion fails, the call answers null
      // without trying the transport.
      if (made) session.given.push_back(made);
      return made;
    }
    // After EmptyClipboard the transport may still show another program's content, which this
    // session must not see.
    if (session.emptied) return nullptr;
  }
  auto& transport = platform::Backend().clipboard();
  HGLOBAL block = nullptr;
  if (IsTextFormat(format)) {
    if (auto text = transport.GetText()) block = TextBlock(format, *text);
  } else if (format == CF_HDROP) {
    auto files = transport.GetFiles();
    if (files && !files->empty()) block = platform::ole::MakeDropFiles(*files);
  }
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(session.mu);
  session.given.push_back(block);
  return block;
}

// Needs no open clipboard. A session held by another thread is not consulted, and the answer then
// comes from the transport alone.
BOOL IsClipboardFormatAvailable(UINT format) {
  auto& session = ClipboardSession();
  {
    std::lock_guard<std::mutex> lock(session.mu);
    if (OpenHereLocked(session)) {
      for (auto& [set_format, block] : session.set) {
        if (set_format == format || (IsTextFormat(format) && IsTextFormat(set_format))) return TRUE;
      }
      if (session.emptied) return FALSE;
    }
  }
  auto& transport = platform::Backend().clipboard();
  // The text itself is fetched just to learn whether there is any, so this costs as much as
  // reading it.
  if (IsTextFormat(format)) return transport.GetText().has_value() ? TRUE : FALSE;
  if (format == CF_HDROP) {
    auto files = transport.GetFiles();
    return files && !files->empty() ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL CloseClipboard() {
  auto& session = ClipboardSession();
  std::lock_guard<std::mutex> lock(session.mu);
  if (!OpenHereLocked(session)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  // Handles from both SetClipboardData and GetClipboardData are invalid after this. The owner is
  // left in place for the next open.
  FreeAllLocked(session);
  session.open = false;
  session.opener = nullptr;
  session.may_set = false;
  session.emptied = false;
  session.opener_thread = {};
  return TRUE;
}
