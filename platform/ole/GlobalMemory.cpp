/*
 * Keeps memory blocks in one process-wide table, indexed by handle and by data pointer, under a
 * single mutex. GlobalAlloc enters a block in both indexes and GlobalFree takes it out of both;
 * the calls between only look it up, so an argument is compared with the table's keys and never
 * dereferenced. A fixed block has the same pointer for both keys, while a movable one has its
 * record's address as the handle. The mutex covers the table and the records, not a block's bytes,
 * which callers reach after it is released.
 */
#include "platform/ole/GlobalMemory.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/Win32Errors.h"

namespace {

struct GlobalBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  bool moveable = false;
  UINT locks = 0;
  // Drawn from the table's counter at allocation and at each lock of a movable block, so no two
  // blocks share a value, even when an address is used again.
  uint64_t version = 0;
};

struct BlockTable {
  std::mutex mu;
  std::unordered_map<const void*, std::unique_ptr<GlobalBlock>> by_handle;
  // Borrows the records that by_handle owns, so an entry must not outlive its record.
  std::unordered_map<const void*, GlobalBlock*> by_data;
  uint64_t next_version = 1;
};

BlockTable& GlobalBlocks() {
  // Never deleted, so static destructors running at exit can still use and free blocks.
  static auto* table = new BlockTable;
  return *table;
}

// The caller holds table.mu, and the result is good only while it does: another thread's
// GlobalFree may destroy the record afterwards.
GlobalBlock* FindBlockLocked(BlockTable& table, const void* handle) {
  auto it = table.by_handle.find(handle);
  return it == table.by_handle.end() ? nullptr : it->second.get();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto block = std::make_unique<GlobalBlock>();
  // One byte at least, so every block has a data pointer of its own.
  block->data.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
  if (!block->data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->size = bytes;
  block->moveable = (flags & GMEM_MOVEABLE) != 0;
  // A movable block's handle is its record, never the data it locks to.
  const void* handle = block->moveable ? static_cast<const void*>(block.get())
                                       : static_cast<const void*>(block->data.get());
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  block->version = table.next_version++;
  // Must come before the next line, which moves the record out of block and leaves it null.
  table.by_data[block->data.get()] = block.get();
  table.by_handle[handle] = std::move(block);
  return const_cast<void*>(handle);
}

void* GlobalLock(HGLOBAL handle) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  GlobalBlock* block = FindBlockLocked(table, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->moveable) {
    ++block->locks;
    block->version = table.next_version++;
  }
  return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  GlobalBlock* block = FindBlockLocked(table, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (block->locks == 0) {
    // A fixed block is never counted, so unlocking it is no error.
    SetLastError(block->moveable ? ERROR_NOT_LOCKED : ERROR_SUCCESS);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  // Declared outside the locked scope, so the memory is given back after the mutex is released.
  std::unique_ptr<GlobalBlock> gone;
  {
    auto& table = GlobalBlocks();
    std::lock_guard<std::mutex> lock(table.mu);
    auto it = table.by_handle.find(handle);
    if (it == table.by_handle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return handle;
    }
    gone = std::move(it->second);
    table.by_handle.erase(it);
    table.by_data.erase(gone->data.get());
  }
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  GlobalBlock* block = FindBlockLocked(table, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

UINT GlobalFlags(HGLOBAL handle) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  GlobalBlock* block = FindBlockLocked(table, handle);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  // Capped at 255, so a high count cannot run into the GMEM_INVALID_HANDLE bit.
  return block->locks < GMEM_LOCKCOUNT ? block->locks : GMEM_LOCKCOUNT;
}

HGLOBAL GlobalHandle(const void* data) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.by_data.find(data);
  if (it == table.by_data.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  GlobalBlock* block = it->second;
  return block->moveable ? static_cast<void*>(block) : static_cast<void*>(block->data.get());
}

namespace platform::ole {

bool GlobalBytes(const void* handle_or_data,
                 const uint8_t** data,
                 size_t* size,
                 uint64_t* version) {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  GlobalBlock* block = FindBlockLocked(table, handle_or_data);
  if (!block) {
    auto it = table.by_data.find(handle_or_data);
    if (it == table.by_data.end()) return false;
    block = it->second;
  }
  *data = block->data.get();
  *size = block->size;
  if (version) *version = block->moveable ? block->version : 0;
  return true;
}

size_t LiveGlobalBlocks() {
  auto& table = GlobalBlocks();
  std::lock_guard<std::mutex> lock(table.mu);
  return table.by_handle.size();
}

}  // namespace platform::ole
