/*
 * Keeps the process's accelerator tables behind opaque handles and turns matching key presses into
 * WM_COMMAND. Loading a resource again returns the same handle with one more reference, while a
 * created table gets a new handle each time; both live in one map guarded by one mutex. A table
 * goes away when its last reference is destroyed. Translation searches under the lock but sends
 * the command after releasing it.
 */
#include "platform/dialog/Accelerators.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/dialog/DialogState.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"

namespace {

struct Table {
  std::vector<ACCEL> entries;
  // Each load of the same resource adds one and each destroy takes one away.
  int references = 1;
  uint32_t resource = 0;  // 0: made by CreateAcceleratorTable
};

struct Tables {
  std::mutex mu;
  std::map<HACCEL, Table> by_handle;
  // Lets a second load find the first one's handle. An entry here must leave together with its
  // table, because LoadAccelerators looks the handle up with at(), which throws if it is missing.
  std::map<uint32_t, HACCEL> loaded;
  // Handles are plain numbers and are not dereferenced: 0x1000, then 0x1004 and so on. A number is
  // not handed out again, so an old handle cannot reach a newer table.
  uintptr_t next = 0x1000;
};

Tables& AllTables() {
  // Never freed, so it can still be used while static objects are being destroyed.
  static auto* tables = new Tables;
  return *tables;
}

// The caller must hold tables.mu.
HACCEL Add(Tables& tables, Table table) {
  auto handle = reinterpret_cast<HACCEL>(tables.next);
  tables.next += 4;
  tables.by_handle.emplace(handle, std::move(table));
  return handle;
}

// The live table of a handle, under tables.mu; null with
// ERROR_INVALID_ACCEL_HANDLE.
Table* FindLocked(Tables& tables, HACCEL handle) {
  auto it = tables.by_handle.find(handle);
  if (it != tables.by_handle.end()) return &it->second;
  SetLastError(ERROR_INVALID_ACCEL_HANDLE);
  return nullptr;
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE, const char* tableName) {
  uint32_t id = 0;
  if (!platform::dialog::ResourceId(tableName, &id)) {
    platform::LogWarning("dialog", "no accelerator table by that name");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::string why;
  const platform::AcceleratorTable* table = platform::LoadAcceleratorTable(id, &why);
  if (!table) {
    // Read before the logging calls, which could change the last error, and set again afterwards
    // for the caller.
    LONG error = GetLastError();
    if (error == ERROR_INVALID_DATA) {
      platform::LogWarning("dialog", "accelerator table %u: it does not parse: %s", id, why.c_str());
    } else {
      platform::LogWarning("dialog", "accelerator table %u: no such table", id);
    }
    SetLastError(error);
    return nullptr;
  }
  auto& tables = AllTables();
  std::lock_guard<std::mutex> lock(tables.mu);
  if (auto it = tables.loaded.find(id); it != tables.loaded.end()) {
    ++tables.by_handle.at(it->second).references;
    return it->second;
  }
  HACCEL handle = Add(tables, Table{table->entries, 1, id});
  tables.loaded[id] = handle;
  return handle;
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& tables = AllTables();
  std::lock_guard<std::mutex> lock(tables.mu);
  return Add(tables, Table{std::vector<ACCEL>(entries, entries + count), 1, 0});
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  auto& tables = AllTables();
  std::lock_guard<std::mutex> lock(tables.mu);
  Table* found = FindLocked(tables, table);
  if (!found) return FALSE;
  // FALSE here means that others still hold the table, not an error: after two loads the first
  // destroy returns FALSE and the second TRUE.
  if (--found->references > 0) return FALSE;
  if (found->resource) tables.loaded.erase(found->resource);
  tables.by_handle.erase(table);
  return TRUE;
}

int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count) {
  auto& tables = AllTables();
  std::lock_guard<std::mutex> lock(tables.mu);
  Table* found = FindLocked(tables, table);
  if (!found) return 0;
  const auto& all = found->entries;
  // Without a buffer the result is the number of entries, which tells the caller how much room to
  // provide.
  if (!entries) return static_cast<int>(all.size());
  int copied = std::min(count, static_cast<int>(all.size()));
  for (int i = 0; i < copied; ++i)
    entries[i] = all[static_cast<size_t>(i)];
  // A negative count copies nothing, and this turns it into 0.
  return std::max(copied, 0);
}

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
  // The high bit of the key state means that the key is down, which makes the value negative.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  WORD command = 0;
  bool found = false;
  {
    auto& tables = AllTables();
    std::lock_guard<std::mutex> lock(tables.mu);
    Table* known = FindLocked(tables, table);
    if (!known) return 0;
    for (const ACCEL& entry : known->entries) {
      if (!(entry.fVirt & FVIRTKEY) || entry.key != msg->wParam) continue;
      // The modifiers must match exactly, so Ctrl+Shift+L does not trigger an entry for Ctrl+L.
      // The first matching entry wins.
      if (ctrl != ((entry.fVirt & FCONTROL) != 0) || shift != ((entry.fVirt & FSHIFT) != 0) ||
          alt != ((entry.fVirt & FALT) != 0)) {
        continue;
      }
      command = entry.cmd;
      found = true;
      break;
    }
  }
  if (!found) return 0;
  // Sent without the lock: the handler may use the table.
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  // Returned whatever the handler answered, as the key has been used up; the caller should not
  // translate or dispatch the message further.
  return 1;
}
