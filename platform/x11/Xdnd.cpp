// XDND v5, receiving only: files dropped from another application reach the
// drop target registered for the window under the pointer. The source is
// another program, so every message is checked against the drag in
// progress, and a drop whose data never comes is abandoned after 2 s.
#include <X11/Xatom.h>

#include <chrono>

#include "platform/Log.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Property.h"

namespace platform::x11 {

constexpr long kXdndVersion = 5;
// A uri-list of a few files is small; one that does not fit is refused
// whole, never cut.
constexpr size_t kDropListLimit = 4 << 20;

struct DropState {
  Window source = None;
  Window window = None;  // ours, under the pointer
  bool has_files = false;
  HWND target = nullptr;  // the registered window last asked
  DropTargetSink* sink = nullptr;
  POINT point{};
  DWORD effect = kDropNone;
  bool converting = false;
  std::chrono::steady_clock::time_point deadline;
};

void EndDropState(DropState* state) {
  delete state;
}

void MakeDropAware(Connection& connection, Window window) {
  Atom version = kXdndVersion;
  XChangeProperty(connection.display, window, connection.atoms.XdndAware, XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
}

namespace {

void SendToSource(Connection& connection,
                  Window source,
                  Atom type,
                  long l1,
                  long l2,
                  long l3,
                  long l4) {
  long ours = static_cast<long>(connection.drop ? connection.drop->window : None);
  SendClientMessage(connection.display, source, source, NoEventMask, type, {ours, l1, l2, l3, l4});
}

void Leave(Connection& connection) {
  DropState* state = connection.drop;
  if (!state) return;
  if (state->sink && IsWindow(state->target)) state->sink->DragLeave(state->target);
  connection.drop = nullptr;
  delete state;
}

bool HasUriList(Connection& connection, const XClientMessageEvent& event) {
  const Atom uri_list = connection.atoms.uri_list;
  if (!(event.data.l[1] & 1)) {
    for (int i = 2; i < 5; ++i) {
      if (static_cast<Atom>(event.data.l[i]) == uri_list) return true;
    }
    return false;
  }
  // More than three types: the list is on the source window.
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(connection.display, static_cast<Window>(event.data.l[0]),
                         connection.atoms.XdndTypeList, 0, 256, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i)
      found = atoms[i] == uri_list;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

bool HandleDropMessage(Connection& connection, X11Host* host, const XClientMessageEvent& event) {
  const auto& atoms = connection.atoms;
  if (event.format != 32) return false;
  Window source = static_cast<Window>(event.data.l[0]);
  DropState* state = connection.drop;
  if (event.message_type == atoms.XdndEnter) {
    Leave(connection);
    long version = (event.data.l[1] >> 24) & 0xFF;
    if (version < 3) return true;  // too old to speak with
    state = connection.drop = new DropState;
    state->source = source;
    state->window = host->native();
    state->has_files = HasUriList(connection, event);
    return true;
  }
  // Everything else belongs to the drag in progress or is ignored.
  if (!state || source != state->source) return event.message_type == atoms.XdndPosition;
  if (event.message_type == atoms.XdndPosition) {
    if (state->converting) return true;
    state->window = host->native();
    state->point = POINT{ToProgram(static_cast<int>((event.data.l[2] >> 16) & 0xFFFF), host->scale),
                         ToProgram(static_cast<int>(event.data.l[2] & 0xFFFF), host->scale)};
    {
      // The source holds the pointer grab while it drags, so no motion tells
      // us where the pointer is; a target asks GetCursorPos where it drops.
      std::lock_guard<std::mutex> lock(window_core::Windows().mu);
      window_core::Windows().cursor = state->point;
    }
    HWND target = nullptr;
    DropTargetSink* sink = state->has_files ? DropTargetAt(state->point, &target) : nullptr;
    if (state->sink && (target != state->target || sink != state->sink) &&
        IsWindow(state->target)) {
      state->sink->DragLeave(state->target);
    }
    state->target = target;
    state->sink = sink;
    // The files arrive with the drop; while dragging the sink sees none.
    state->effect = sink ? sink->DragOver(target, state->point, {}) : kDropNone;
    bool accept = state->effect != kDropNone;
    // Bit 1: send every position, the answer depends on the window under it.
    SendToSource(connection, state->source, atoms.XdndStatus, (accept ? 1 : 0) | 2, 0, 0,
                 accept ? static_cast<long>(atoms.XdndActionCopy) : 0);
    return true;
  }
  if (event.message_type == atoms.XdndLeave) {
    Leave(connection);
    return true;
  }
  if (event.message_type == atoms.XdndDrop) {
    if (state->effect == kDropNone || !state->sink) {
      SendToSource(connection, state->source, atoms.XdndFinished, 0, 0, 0, 0);
      Leave(connection);
      return true;
    }
    state->converting = true;
    state->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    XConvertSelection(connection.display, atoms.XdndSelection, atoms.uri_list, atoms.QV_SELECTION,
                      state->window, static_cast<Time>(event.data.l[2]));
    XFlush(connection.display);
    return true;
  }
  return false;
}

bool HandleDropSelection(Connection& connection, const XSelectionEvent& event) {
  DropState* state = connection.drop;
  const auto& atoms = connection.atoms;
  if (!state || !state->converting || event.selection != atoms.XdndSelection ||
      event.requestor != state->window) {
    return false;
  }
  std::vector<std::string> paths;
  int skipped = 0;
  if (event.property != None) {
    PropertyValue list;
    PropertyRead got = ReadProperty(connection.display, state->window, event.property,
                                    kDropListLimit, AfterRead::kDelete, &list);
    if (got == PropertyRead::kTooLarge || (got == PropertyRead::kRead && list.type == atoms.INCR)) {
      // Cut, the list would end in a shorter path that is not the one dragged.
      platform::LogWarning("x11",
                           "a drop's file list is larger than %zu bytes; the drop is refused",
                           kDropListLimit);
    } else if (got == PropertyRead::kRead && list.format == 8) {
      paths = DecodeUriList(list.data, &skipped);
    }
  }
  if (skipped) {
    platform::LogWarning("x11",
                         "a drop carried %d entries that are not local files or whose names are "
                         "too long; they are left out",
                         skipped);
  }
  DWORD effect = kDropNone;
  if (!paths.empty() && IsWindow(state->target)) {
    effect = state->sink->Drop(state->target, state->point, paths);
  } else if (IsWindow(state->target)) {
    state->sink->DragLeave(state->target);
  }
  SendToSource(connection, state->source, atoms.XdndFinished, effect != kDropNone ? 1 : 0,
               effect != kDropNone ? static_cast<long>(atoms.XdndActionCopy) : 0, 0, 0);
  connection.drop = nullptr;
  delete state;
  return true;
}

// Called before the connection sleeps: a drop whose data never came ends.
int ExpireDrop(Connection& connection) {
  DropState* state = connection.drop;
  if (!state || !state->converting) return -1;
  auto left = state->deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
           1;
  }
  platform::LogWarning("x11",
                       "the drag source did not deliver its files in time; the drop is abandoned");
  if (IsWindow(state->target)) state->sink->DragLeave(state->target);
  connection.drop = nullptr;
  delete state;
  return -1;
}

}  // namespace platform::x11
