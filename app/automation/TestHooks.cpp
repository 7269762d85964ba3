/*
 * Lets a test program outside the process look at the live windows over the bus: list them, read
 * the state of a player strip, find where a frame is drawn and save a window as a PNG. Handles
 * travel as 64-bit numbers, which a test takes from ListWindows and passes to the other methods.
 * Those check the handle with IsWindow and answer with an empty or false result when it names no
 * window. ExportTestHooks does not consult TestHooksEnabled itself, so that is left to its caller.
 */
#include "app/automation/TestHooks.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "app/CPlayerModuleRun.h"
#include "automation/interfaces/org.quorvale.Quorvale.Test.xml.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/NotifyIcon.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Messages.h"
#include "player/CPlayerWndBase.h"
#include "shell/core/module/CPlayerModule.h"

namespace app {

namespace {

using platform::ipc::Answer;
using platform::ipc::Call;

HWND HandleOf(guint64 value) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

guint64 ValueOf(HWND hwnd) {
  return static_cast<guint64>(reinterpret_cast<uintptr_t>(hwnd));
}

// The result is a floating reference, which the builder calls that receive it take over, so no
// caller unrefs it.
GVariant* RectVariant(const RECT& rect) {
  return g_variant_new("(iiii)", static_cast<gint32>(rect.left), static_cast<gint32>(rect.top),
                       static_cast<gint32>(rect.right), static_cast<gint32>(rect.bottom));
}

// EnumWindows calls this once per top-level window, with the address of the builder in ListWindows
// as the LPARAM. Returning TRUE keeps the enumeration going.
BOOL AddWindowRow(HWND hwnd, LPARAM builder) {
  char className[256] = {};
  GetClassName(hwnd, className, sizeof className);
  // The extra byte is for the terminator GetWindowText writes: a title of 6 bytes gets a 7-byte
  // buffer, and resizing to the returned count of 6 drops the terminator again.
  std::string title(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  title.resize(
      static_cast<size_t>(GetWindowText(hwnd, title.data(), static_cast<int>(title.size()))));
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  const bool topmost = (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  // GVariant strings must be UTF-8; a title that is not shows as its
  // valid part rather than failing the whole answer.
  const gchar* end = nullptr;
  if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), &end))
    title.resize(static_cast<size_t>(end - title.data()));
  if (!g_utf8_validate(className, -1, &end)) className[end - className] = '\0';
  // The @ makes the builder take a ready GVariant for the rectangle. The casts matter because
  // variable arguments are read by the format's types without conversion.
  g_variant_builder_add(reinterpret_cast<GVariantBuilder*>(builder), "(tss@(iiii)bb)",
                        ValueOf(hwnd), className, title.c_str(), RectVariant(rect),
                        static_cast<gboolean>(IsWindowVisible(hwnd) != FALSE),
                        static_cast<gboolean>(topmost));
  return TRUE;
}

Answer ListWindows(const Call&) {
  GVariantBuilder rows;
  g_variant_builder_init(&rows, G_VARIANT_TYPE("a(tss(iiii)bb)"));
  EnumWindows(AddWindowRow, reinterpret_cast<LPARAM>(&rows));
  // This ends and consumes rows, so no clear is needed. As the element type was given at init, an
  // empty list is valid too.
  return g_variant_new("(a(tss(iiii)bb))", &rows);
}

// The player window base behind a handle: an attached one, or the main
// window's through the module.
CPlayerWndBase* PlayerWindowOf(HWND hwnd, HWND mainWindow) {
  // Tested first because the handle comes from a client and its window may be gone by now.
  if (!IsWindow(hwnd)) return nullptr;
  if (CPlayerWndBase* base = CPlayerWndBase::FromWindow(hwnd)) return base;
  if (hwnd != mainWindow) return nullptr;
  CPlayerModule* module = CPlayerModule::Instance();
  return module ? dynamic_cast<CPlayerWndBase*>(module->m_mainWnd) : nullptr;
}

// The keys in the answer depend on what was found: none for a handle without a player window,
// trayAvailable alone when the display control is absent or has no window, and the full set
// otherwise. A client has to test for a key before reading it.
Answer StripState(const Call& call, HWND mainWindow) {
  guint64 value = 0;
  g_variant_get(call.args, "(t)", &value);
  GVariantBuilder state;
  g_variant_builder_init(&state, G_VARIANT_TYPE("a{sv}"));
  const HWND hwnd = HandleOf(value);
  if (CPlayerWndBase* base = PlayerWindowOf(hwnd, mainWindow)) {
    CPlayerDisplayCtrl* display = base->DisplayCtrl();
    if (display && display->IsWindow()) {
      const CPlayerDisplayCtrl::StripFigures figures = display->Figures();
      GVariantBuilder frames;
      g_variant_builder_init(&frames, G_VARIANT_TYPE("au"));
      // One entry per loop: figures.frames of {3, 5} gives loops 2 and frames [3, 5].
      for (int count : figures.frames)
        g_variant_builder_add(&frames, "u", static_cast<guint32>(count));
      RECT rect{};
      GetWindowRect(*display, &rect);
      g_variant_builder_add(&state, "{sv}", "loops",
                            g_variant_new_uint32(static_cast<guint32>(figures.frames.size())));
      g_variant_builder_add(&state, "{sv}", "frames", g_variant_builder_end(&frames));
      g_variant_builder_add(&state, "{sv}", "scrollPos",
                            g_variant_new_int32(display->GetScrollPos()));
      g_variant_builder_add(&state, "{sv}", "scrollLimit",
                            g_variant_new_int32(display->GetScrollLimit()));
      g_variant_builder_add(&state, "{sv}", "playing", g_variant_new_boolean(display->IsPlaying()));
      g_variant_builder_add(&state, "{sv}", "displayRect", RectVariant(rect));
      g_variant_builder_add(&state, "{sv}", "liveBitmaps",
                            g_variant_new_uint32(static_cast<guint32>(figures.liveBitmaps)));
      g_variant_builder_add(&state, "{sv}", "liveBitmapBytes",
                            g_variant_new_uint64(figures.liveBitmapBytes));
    }
    g_variant_builder_add(&state, "{sv}", "trayAvailable",
                          g_variant_new_boolean(platform::desktop::IsTrayAvailable()));
  }
  return g_variant_new("(a{sv})", &state);
}

Answer FrameAreas(const Call& call, HWND mainWindow) {
  guint64 value = 0;
  guint32 loop = 0, frame = 0;
  g_variant_get(call.args, "(tuu)", &value, &loop, &frame);
  GVariantBuilder areas;
  g_variant_builder_init(&areas, G_VARIANT_TYPE("a(iiii)"));
  const HWND hwnd = HandleOf(value);
  CPlayerWndBase* base = PlayerWindowOf(hwnd, mainWindow);
  CPlayerDisplayCtrl* display = base ? base->DisplayCtrl() : nullptr;
  // Numbers above INT_MAX would not fit the casts to int, so they get the same empty list as a
  // handle without a display.
  if (display && display->IsWindow() && loop <= INT_MAX && frame <= INT_MAX) {
    for (RECT area : display->FrameAreasInView(static_cast<int>(loop), static_cast<int>(frame))) {
      // A RECT is laid out as two POINTs, hence the count of 2. The null target converts from the
      // control's client coordinates to screen coordinates.
      MapWindowPoints(*display, nullptr, reinterpret_cast<POINT*>(&area), 2);
      g_variant_builder_add_value(&areas, RectVariant(area));
    }
  }
  return g_variant_new("(a(iiii))", &areas);
}

Answer SnapshotWindow(const Call& call) {
  guint64 value = 0;
  const gchar* path = nullptr;
  g_variant_get(call.args, "(t&s)", &value, &path);
  const std::string target = path;
  const HWND hwnd = HandleOf(value);
  bool written = false;
  // The two failures differ for the tester: a path that breaks the rule is logged, while a handle
  // of no window just gives false.
  if (!target.starts_with("/") || !target.ends_with(".png")) {
    GetLogger()->Warning("SnapshotWindow: the path must be absolute and end in .png: %s",
                         target.c_str());
  } else if (IsWindow(hwnd)) {
    written = platform::SavePng(hwnd, target);
  }
  return g_variant_new("(b)", static_cast<gboolean>(written));
}

}  // namespace

// Only the exact value 1 turns the hooks on; unset, empty, "true" or "01" leave them off.
bool TestHooksEnabled() {
  const char* hooks = std::getenv("QV_TEST_HOOKS");
  return hooks && std::string(hooks) == "1";
}

// Two of the handlers keep a copy of the main window's handle, so the table stays tied to the
// window it was made for.
platform::ipc::MethodTable TestHookMethods(HWND mainWindow) {
  return {
      {"ListWindows", ListWindows},
      {"StripState", [mainWindow](const Call& call) { return StripState(call, mainWindow); }},
      {"SnapshotWindow", SnapshotWindow},
      {"FrameAreas", [mainWindow](const Call& call) { return FrameAreas(call, mainWindow); }},
  };
}

std::unique_ptr<platform::ipc::ExportedObject> ExportTestHooks(
    std::shared_ptr<platform::ipc::BusConnection> bus,
    HWND mainWindow) {
  auto object = std::make_unique<platform::ipc::ExportedObject>(
      std::move(bus), kAppObjectPath, automation::interfaces::org_quorvale_Quorvale_Test,
      kTestInterface, TestHookMethods(mainWindow));
  if (!object->ok()) {
    GetLogger()->Error("The test hooks could not be exported: %s", object->error().c_str());
    return nullptr;
  }
  return object;
}

}  // namespace app
