/*
 * Builds and reads CF_HDROP blocks: a DROPFILES header followed by NUL-terminated names and one
 * more NUL that ends the list. Names are written as UTF-16 when that loses nothing and as plain
 * bytes otherwise; readers get UTF-8 or those bytes back. The query functions and ReadDropFiles go
 * through LookupDropList, which parses a block into offsets and caches the result per thread.
 */
#include "platform/ole/DropFiles.h"

#include <cstring>
#include <string_view>

#include "platform/text/Utf8.h"

namespace {

// Where each name of a list lies in its block. The last block read is kept
// per thread, so a reader asking for every name in turn parses it once.
struct ParsedList {
  // Set by LookupDropList after a successful parse; DropNameAt adds the offsets to it. Null marks
  // the cache as empty.
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t version = 0;
  bool wide = false;
  POINT point{};
  bool non_client = false;
  // Offsets and lengths in bytes, NUL excluded.
  std::vector<std::pair<size_t, size_t>> names;
};

bool ParseDropList(const uint8_t* data, size_t size, ParsedList* list) {
  list->names.clear();
  if (size < sizeof(DROPFILES)) return false;
  DROPFILES header;
  std::memcpy(&header, data, sizeof header);
  // A list may start exactly at the block's end, which reads as no names, but not inside the
  // header or beyond the block.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles > size) return false;
  list->wide = header.fWide != 0;
  list->point = header.pt;
  list->non_client = header.fNC != 0;
  const size_t unit = list->wide ? 2 : 1;
  size_t at = header.pFiles;
  for (;;) {
    size_t end = at;
    bool terminated = false;
    // Stepping by whole units keeps two zero bytes from neighbouring UTF-16 units from passing for
    // a NUL: in 61 00 00 01 the middle pair is skipped over.
    for (; end + unit <= size; end += unit) {
      if (list->wide ? (data[end] == 0 && data[end + 1] == 0) : data[end] == 0) {
        terminated = true;
        break;
      }
    }
    // A name cut by the block's end is no name.
    if (!terminated || end == at) break;
    // With wide names starting at 20, "ab" is stored as offset 20 and length 4, and the next name
    // starts at 26.
    list->names.emplace_back(at, end - at);
    at = end + unit;
  }
  return true;
}

// The result points at thread-local storage and holds only until the next lookup on this thread.
const ParsedList* LookupDropList(const void* drop) {
  thread_local ParsedList cached;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t version = 0;
  if (!drop || !platform::ole::GlobalBytes(drop, &data, &size, &version)) return nullptr;
  // Address and size alone could match a block whose content has changed, so the version must
  // match too; version 0 is never taken from the cache.
  if (version != 0 && cached.data == data && cached.size == size && cached.version == version) {
    return &cached;
  }
  // Parsing overwrites the cached names, so the key is dropped first; a failed parse then cannot
  // be mistaken for the earlier block.
  cached.data = nullptr;
  if (!ParseDropList(data, size, &cached)) return nullptr;
  cached.data = data;
  cached.size = size;
  cached.version = version;
  return &cached;
}

std::string DropNameAt(const ParsedList& list, size_t index) {
  auto [offset, length] = list.names[index];
  if (!list.wide) return std::string(reinterpret_cast<const char*>(list.data + offset), length);
  std::u16string wide(length / 2, u'\0');
  // Copied rather than read in place, since pFiles comes from the block and may put the names at
  // an odd address.
  std::memcpy(wide.data(), list.data + offset, length);
  return platform::Utf16ToUtf8(wide);
}

// Whether the path read as UTF-16 keeps its bytes. The codec turns what is
// not UTF-8 into U+FFFD, so only a path with U+FFFD needs the way back.
bool KeepsItsBytes(const std::string& path, const std::u16string& wide) {
  // A byte such as FF becomes U+FFFD and comes back as EF BF BD, so the path has changed. A path
  // that really contains U+FFFD survives the round trip and can stay wide.
  if (wide.find(u'\uFFFD') == std::u16string::npos) return true;
  return platform::Utf16ToUtf8(wide) == path;
}

// An empty name would end the list early, and a NUL inside a name would split it in two.
bool Listable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

UINT DragQueryFile(HDROP drop, UINT index, char* file, UINT size) {
  const ParsedList* list = LookupDropList(drop);
  if (!list) return 0;
  if (index == 0xFFFFFFFF) return static_cast<UINT>(list->names.size());
  if (index >= list->names.size()) return 0;
  std::string name = DropNameAt(*list, index);
  // The length is in bytes without the NUL, so a caller needs a buffer one byte larger.
  if (!file) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  const size_t copied = platform::Utf8PrefixLength(name, size - 1);
  std::memcpy(file, name.data(), copied);
  file[copied] = '\0';
  return static_cast<UINT>(copied);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  const ParsedList* list = LookupDropList(drop);
  if (!list || !point) return FALSE;
  *point = list->point;
  return list->non_client ? FALSE : TRUE;
}

void DragFinish(HDROP drop) {
  GlobalFree(drop);
}

namespace platform::ole {

HGLOBAL MakeDropFiles(const std::vector<std::string>& paths, POINT point, bool non_client) {
  bool wide = true;
  size_t bytes = 0;
  std::vector<std::u16string> wide_names;
  wide_names.reserve(paths.size());
  for (const auto& path : paths) {
    if (!Listable(path)) continue;
    bytes += path.size() + 1;
    // One path that does not survive UTF-16 turns the whole list to bytes, as the header has a
    // single flag for all names. The byte count goes on for the remaining paths.
    if (!wide) continue;
    wide_names.push_back(Utf8ToUtf16(path));
    if (!KeepsItsBytes(path, wide_names.back())) wide = false;
  }
  if (wide) {
    bytes = 0;
    for (const auto& name : wide_names)
      bytes += (name.size() + 1) * 2;
  }
  // Room for the NUL that ends the list: "a" and "bc" take 4 + 6 + 2 = 12 bytes wide, or 2 + 3 + 1
  // = 6 as bytes.
  bytes += wide ? 2 : 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + bytes);
  if (!block) return nullptr;
  auto* data = static_cast<uint8_t*>(GlobalLock(block));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = point;
  header.fNC = non_client ? TRUE : FALSE;
  header.fWide = wide ? TRUE : FALSE;
  std::memcpy(data, &header, sizeof header);
  uint8_t* at = data + sizeof header;
  if (wide) {
    for (const auto& name : wide_names) {
      std::memcpy(at, name.data(), name.size() * 2);
      at += (name.size() + 1) * 2;  // the block is zeroed: the NUL is there
    }
  } else {
    for (const auto& path : paths) {
      // Must skip the same paths as the counting loop, or the names would not fit the size
      // allocated.
      if (!Listable(path)) continue;
      std::memcpy(at, path.data(), path.size());
      at += path.size() + 1;
    }
  }
  GlobalUnlock(block);
  return block;
}

std::vector<std::string> ReadDropFiles(const void* drop) {
  std::vector<std::string> names;
  const ParsedList* list = LookupDropList(drop);
  if (!list) return names;
  names.reserve(list->names.size());
  for (size_t i = 0; i < list->names.size(); ++i)
    names.push_back(DropNameAt(*list, i));
  return names;
}

}  // namespace platform::ole
