#pragma once
// Memory blocks handed between the clipboard, drops and their readers. Every
// call checks its handle against the live blocks, so a stale or made-up
// handle fails with ERROR_INVALID_HANDLE instead of reaching freed memory.
// Blocks are always zeroed. A GMEM_FIXED block's handle is its data pointer
// (lock count 0); a GMEM_MOVEABLE block's handle is not, and GlobalLock
// counts.
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

using HGLOBAL = void*;
using SIZE_T = size_t;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// GlobalFlags: the lock count in the low byte.
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

constexpr DWORD ERROR_NOT_LOCKED = 158;

// Null (ERROR_NOT_ENOUGH_MEMORY) when memory runs out.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL handle);
// TRUE while still locked; FALSE with NO_ERROR at the last unlock and with
// ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL handle);
// Null on success; the handle back when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL handle);
// The size asked for at allocation; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL handle);
// The lock count, or GMEM_INVALID_HANDLE.
UINT GlobalFlags(HGLOBAL handle);
// The handle of the block whose data starts at the pointer, else null.
HGLOBAL GlobalHandle(const void* data);

namespace platform::ole {

// The bytes of a live block given by its handle or its data pointer,
// without locking it; false for anything else. Readers of structures kept
// in blocks use it to stay within the block.
// *version, when asked for, changes whenever the block may have been
// written since (each lock of a movable block); a fixed block, writable at
// any time, gets 0 each time.
bool GlobalBytes(const void* handle_or_data,
                 const uint8_t** data,
                 size_t* size,
                 uint64_t* version = nullptr);
// Blocks alive in the process (tests look for leaks with it).
size_t LiveGlobalBlocks();

}  // namespace platform::ole
