/*
 * Queries a running application's test interface for its windows, strip state, snapshots and frame
 * areas, and converts the replies to plain C++ values. The public methods go through Invoke, which
 * applies the one timeout and records the D-Bus error. An empty optional means the call itself
 * failed, and last_error_ then holds the reason; an empty list inside a filled optional is a real
 * answer.
 */
#include "automation/TestHooksProxy.h"

namespace automation {

namespace {

// Borrows value, which must be of type (iiii); the caller keeps its reference and releases it.
RECT ReadRect(GVariant* value) {
  gint32 left = 0, top = 0, right = 0, bottom = 0;
  g_variant_get(value, "(iiii)", &left, &top, &right, &bottom);
  return RECT{left, top, right, bottom};
}

}  // namespace

TestHooksProxy::TestHooksProxy(std::shared_ptr<platform::ipc::BusConnection> bus, int timeoutMs)
    : proxy_(std::move(bus), kAppBusName, kAppObjectPath, kTestInterface), timeout_ms_(timeoutMs) {
  // A query must not launch the application as a side effect, so with none running the call fails
  // instead.
  proxy_.SetNoAutoStart(true);
}

platform::ipc::CallResult TestHooksProxy::Invoke(const char* method,
                                                 GVariant* args,
                                                 const char* reply) {
  platform::ipc::CallResult result = proxy_.Call(method, args, reply, timeout_ms_);
  // Reset on success, so an old error does not outlive the next good call.
  last_error_ = result.ok() ? platform::ipc::DbusError{} : result.error;
  return result;
}

std::optional<std::vector<WindowRow>> TestHooksProxy::ListWindows() {
  const platform::ipc::CallResult result = Invoke("ListWindows", nullptr, "(a(tss(iiii)bb))");
  if (!result.ok()) return std::nullopt;
  std::vector<WindowRow> rows;
  GVariant* list = g_variant_get_child_value(result.reply.get(), 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    WindowRow row;
    guint64 hwnd = 0;
    const gchar* className = nullptr;
    const gchar* title = nullptr;
    GVariant* rect = nullptr;
    // gboolean is an int, so the values cannot be read straight into the row's fields if those are
    // bool.
    gboolean visible = FALSE, topmost = FALSE;
    // The "&s" strings belong to entry and are copied into the row before it is released.
    // "@(iiii)" hands out a new reference to the rectangle, which needs its own unref.
    g_variant_get(entry, "(t&s&s@(iiii)bb)", &hwnd, &className, &title, &rect, &visible, &topmost);
    row.hwnd = hwnd;
    row.className = className;
    row.title = title;
    row.rect = ReadRect(rect);
    row.visible = visible;
    row.topmost = topmost;
    g_variant_unref(rect);
    g_variant_unref(entry);
    rows.push_back(std::move(row));
  }
  g_variant_unref(list);
  return rows;
}

std::optional<StripState> TestHooksProxy::GetStripState(uint64_t hwnd) {
  const platform::ipc::CallResult result =
      Invoke("StripState", g_variant_new("(t)", static_cast<guint64>(hwnd)), "(a{sv})");
  if (!result.ok()) return std::nullopt;
  StripState state;
  GVariant* dict = g_variant_get_child_value(result.reply.get(), 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  gchar* key = nullptr;
  GVariant* value = nullptr;
  // Unlike g_variant_iter_loop, g_variant_iter_next leaves key and value to the caller, so each
  // pass frees both.
  while (g_variant_iter_next(&iter, "{sv}", &key, &value)) {
    const std::string name = key;
    g_free(key);
    const std::string type = g_variant_get_type_string(value);
    bool read = true;
    // Name and type must both match, since the typed getters may only be used on their own type.
    // If "loops" came as "i" instead of "u", it would fall to the last branch: state.loops keeps
    // its initial value and the name is left out of known. Unknown keys are skipped the same way.
    if (name == "loops" && type == "u") {
      state.loops = g_variant_get_uint32(value);
    } else if (name == "frames" && type == "au") {
      gsize count = 0;
      const auto* items =
          static_cast<const guint32*>(g_variant_get_fixed_array(value, &count, sizeof(guint32)));
      // items points into value, so the numbers are copied before the unref below; an empty array
      // gives count 0 and clears frames.
      state.frames.assign(items, items + count);
    } else if (name == "scrollPos" && type == "i") {
      state.scrollPos = g_variant_get_int32(value);
    } else if (name == "scrollLimit" && type == "i") {
      state.scrollLimit = g_variant_get_int32(value);
    } else if (name == "playing" && type == "b") {
      state.playing = g_variant_get_boolean(value);
    } else if (name == "displayRect" && type == "(iiii)") {
      state.displayRect = ReadRect(value);
    } else if (name == "liveBitmaps" && type == "u") {
      state.liveBitmaps = g_variant_get_uint32(value);
    } else if (name == "liveBitmapBytes" && type == "t") {
      state.liveBitmapBytes = g_variant_get_uint64(value);
    } else if (name == "trayAvailable" && type == "b") {
      state.trayAvailable = g_variant_get_boolean(value);
    } else {
      read = false;
    }
    // known lets the caller tell a value that was sent, even 0 or false, from one that was absent.
    if (read) state.known.insert(name);
    g_variant_unref(value);
  }
  g_variant_unref(dict);
  return state;
}

std::optional<bool> TestHooksProxy::SnapshotWindow(uint64_t hwnd, const std::string& path) {
  const platform::ipc::CallResult result = Invoke(
      "SnapshotWindow", g_variant_new("(ts)", static_cast<guint64>(hwnd), path.c_str()), "(b)");
  if (!result.ok()) return std::nullopt;
  gboolean written = FALSE;
  g_variant_get(result.reply.get(), "(b)", &written);
  // Three outcomes: no value when the call failed, false when the application answered that
  // nothing was written, true when it was.
  return written != FALSE;
}

std::optional<std::vector<RECT>> TestHooksProxy::FrameAreas(uint64_t hwnd,
                                                            uint32_t loop,
                                                            uint32_t frame) {
  const platform::ipc::CallResult result = Invoke(
      "FrameAreas", g_variant_new("(tuu)", static_cast<guint64>(hwnd), loop, frame), "(a(iiii))");
  if (!result.ok()) return std::nullopt;
  std::vector<RECT> areas;
  GVariant* list = g_variant_get_child_value(result.reply.get(), 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    // ReadRect copies the four numbers, so the entry can be released right after.
    areas.push_back(ReadRect(entry));
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  return areas;
}

}  // namespace automation
