// AttachThreadInput: attached threads see one focus, active window and
// capture. Each thread keeps its own fields in its queue; what one of them
// changes is published to the group, the others read the group's value, and
// calls on a window of an attached thread run on that thread.
#include <map>
#include <mutex>
#include <set>

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

struct Group {
  std::set<DWORD> threads;
  // Unset until a member publishes the field.
  bool has[3] = {false, false, false};
  HWND value[3] = {nullptr, nullptr, nullptr};
};

struct Groups {
  std::mutex mu;
  std::map<DWORD, std::shared_ptr<Group>> of_thread;
};

Groups& AllGroups() {
  static auto* groups = new Groups;
  return *groups;
}

// Whether any thread is attached: the common case costs one load.
std::atomic<bool> g_any{false};

std::shared_ptr<Group> GroupOfLocked(DWORD thread) {
  auto& groups = AllGroups();
  auto it = groups.of_thread.find(thread);
  return it == groups.of_thread.end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<Window> AttachedPeerWindow(HWND hwnd) {
  if (!g_any.load(std::memory_order_relaxed)) return nullptr;
  auto window = LookupWindow(hwnd);
  if (!window || IsOwnThread(*window)) return nullptr;
  std::lock_guard<std::mutex> lock(AllGroups().mu);
  auto group = GroupOfLocked(GetCurrentThreadId());
  return group && group->threads.count(window->queue->thread_id) ? window : nullptr;
}

void PublishInput(SharedField field, HWND value) {
  if (!g_any.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(AllGroups().mu);
  if (auto group = GroupOfLocked(GetCurrentThreadId())) {
    group->has[static_cast<int>(field)] = true;
    group->value[static_cast<int>(field)] = value;
  }
}

bool ReadSharedInput(SharedField field, HWND* value) {
  if (!g_any.load(std::memory_order_relaxed)) return false;
  HWND shared;
  {
    std::lock_guard<std::mutex> lock(AllGroups().mu);
    auto group = GroupOfLocked(GetCurrentThreadId());
    if (!group || !group->has[static_cast<int>(field)]) return false;
    shared = group->value[static_cast<int>(field)];
  }
  *value = IsWindow(shared) ? shared : nullptr;
  return true;
}

}  // namespace platform::window_core

using namespace platform::window_core;

BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL attach) {
  if (idAttach == idAttachTo || !QueueOfThread(idAttach) || !QueueOfThread(idAttachTo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& groups = AllGroups();
  std::lock_guard<std::mutex> lock(groups.mu);
  auto from = GroupOfLocked(idAttach);
  auto to = GroupOfLocked(idAttachTo);
  if (!attach) {
    if (!from || from != to) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Each thread goes on with its own state, as before attaching.
    from->threads.erase(idAttach);
    groups.of_thread.erase(idAttach);
    if (from->threads.size() < 2) {
      for (DWORD thread : from->threads)
        groups.of_thread.erase(thread);
    }
    g_any.store(!groups.of_thread.empty());
    return TRUE;
  }
  if (from && from == to) return TRUE;
  auto group = to ? to : from ? from : std::make_shared<Group>();
  for (const auto& member : {from, to}) {
    if (!member || member == group) continue;
    for (DWORD thread : member->threads)
      group->threads.insert(thread);
  }
  group->threads.insert(idAttach);
  group->threads.insert(idAttachTo);
  for (DWORD thread : group->threads)
    groups.of_thread[thread] = group;
  // The caller's own state is known now; the other side's once it changes.
  DWORD self = GetCurrentThreadId();
  if (self == idAttach || self == idAttachTo) {
    auto queue = CurrentQueue();
    HWND mine[3] = {queue->focus, queue->active, queue->capture};
    for (int i = 0; i < 3; ++i) {
      if (!mine[i]) continue;
      group->has[i] = true;
      group->value[i] = mine[i];
    }
  }
  g_any.store(true);
  return TRUE;
}
