#pragma once
// The file list of a drop or of the clipboard: a DROPFILES header followed
// by NUL-terminated names and one more NUL, in one global block. Names are
// UTF-16 when fWide is set, else 8-bit (UTF-8 on this platform). Readers
// stay inside the block: a header whose offset points outside it, or a name
// that runs to the block's end without its NUL, ends the list there.
#include <string>
#include <vector>

#include "platform/ole/GlobalMemory.h"

struct HDROP__;
using HDROP = HDROP__*;

struct DROPFILES {
  DWORD pFiles;  // offset of the first name from the header's start
  POINT pt;
  BOOL fNC;  // pt is in the non-client area
  BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20, "DROPFILES is exchanged as 20 bytes");

// The drop is a block's handle or its locked data. Index 0xFFFFFFFF
// answers the number of names. A null buffer answers the name's length in
// characters (bytes of UTF-8), without its NUL. Otherwise the name is
// copied, cut to size - 1 characters (never inside a UTF-8 sequence) and
// NUL-terminated, and the characters copied are answered. 0 for a bad drop
// or index.
UINT DragQueryFile(HDROP drop, UINT index, char* file, UINT size);
// The point of the drop; TRUE in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the drop's block.
void DragFinish(HDROP drop);

namespace platform::ole {

// A movable block with a DROPFILES list of the paths, wide when every path
// is UTF-8 and narrow otherwise (so names that are not UTF-8 keep their
// bytes). Empty paths and paths holding NUL cannot be listed and are left
// out. Null when memory runs out.
HGLOBAL MakeDropFiles(const std::vector<std::string>& paths,
                      POINT point = {},
                      bool non_client = false);
// Every name of a list given by handle or locked data; empty for a bad one.
std::vector<std::string> ReadDropFiles(const void* drop);

}  // namespace platform::ole
