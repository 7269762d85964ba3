// The desktop's file chooser through xdg-desktop-portal: one OpenFile or
// SaveFile call, answered by a Response signal on the request object, waited
// for in a modal loop that keeps our windows painted.
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/commdlg/FileDialogInternal.h"
#include "platform/ipc/GlibWaitSource.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Backend.h"
#include "platform/window/Geometry.h"

namespace platform::commdlg {

namespace {

// Turns an OPENFILENAME into a portal request and the portal's answer back into a folder plus
// names relative to it. RunPortal works out the request's object path, subscribes to it, and only
// then makes the call, so that an early answer is not lost. OnCalled and OnResponse report through
// one Wait on RunPortal's stack, and a posted WM_NULL wakes the message loop when the wait is
// over. Results are read only after the subscription and the private main context are gone.
// PortalAvailable is a separate probe that asks for the chooser's version.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr int kCallTimeoutMs = 5000;

// The caller owns one reference to the shared session connection and must unref it; null means
// that no bus could be reached.
GDBusConnection* SessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  // A bus that goes away ends the chooser, not the program.
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// Shared by RunPortal and its two callbacks. The response starts at 2, the portal's code for
// ending in some other way, so a wait that is never answered does not read as success (0) or as a
// cancel (1).
struct Wait {
  DWORD thread = 0;
  bool done = false;
  guint32 response = 2;
  GVariant* results = nullptr;
  std::string handle;
};

// Only the first answer counts. The "@a{sv}" format hands over a reference to the results, which
// RunPortal releases once it has read them. The posted WM_NULL does nothing by itself: it makes
// GetMessage return so that the loop looks at `done` again.
void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (wait->done) return;
  g_variant_get(parameters, "(u@a{sv})", &wait->response, &wait->results);
  wait->done = true;
  PostThreadMessage(wait->thread, WM_NULL, 0, 0);
}

// The method's reply is not the user's answer, so success only records the request handle and
// leaves `done` false. A failed call ends the wait here, since no Response would follow it.
void OnCalled(GObject* source, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    if (error) g_error_free(error);
    wait->response = 2;
    wait->done = true;
    PostThreadMessage(wait->thread, WM_NULL, 0, 0);
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  wait->handle = handle ? handle : "";
  g_variant_unref(reply);
}

// Builds one (label, patterns) pair in the portal's form, where type 0 marks a glob. Portal globs
// can be case-sensitive, so "*.txt" is sent along with "*.TXT"; a pattern without lower-case
// letters, such as "*.*", is sent once. The result is a floating reference that the enclosing
// builder takes over.
GVariant* FilterVariant(const FileFilter& filter) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const std::string& pattern : filter.patterns) {
    g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());
    std::string upper = pattern;
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    if (upper != pattern) g_variant_builder_add(&patterns, "(us)", 0u, upper.c_str());
  }
  return g_variant_new("(s@a(us))", filter.label.c_str(), g_variant_builder_end(&patterns));
}

// Names the owner's top-level window in the portal's notation: a native id of 0x3a00007 gives
// "x11:3a00007". An empty string tells the portal that there is no parent.
std::string ParentWindow(HWND owner) {
  if (!owner) return {};
  auto host = window_core::HostOf(GetAncestor(owner, GA_ROOT));
  if (!host || !host->native()) return {};
  char text[32];
  snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(host->native()));
  return text;
}

// The deepest folder holding every path, and the paths relative to it.
void CommonFolder(const std::vector<std::string>& paths, std::string* folder,
                  std::vector<std::string>* names) {
  // Needs at least one path, each of them absolute. For /a/b/x.txt and /a/c/y.txt the first guess
  // is /a/b; the second path is outside it, so the guess shrinks to /a, and the names become
  // b/x.txt and c/y.txt.
  std::string common = paths[0].substr(0, paths[0].rfind('/'));
  auto inside = [&](const std::string& path) {
    // An empty `common` stands for the root. Otherwise the slash after the prefix must match too,
    // or /a/bc/x would count as inside /a/b.
    return common.empty() ? path[0] == '/'
                          : path.size() > common.size() + 1 &&
                                path.compare(0, common.size(), common) == 0 &&
                                path[common.size()] == '/';
  };
  // Each failed pass cuts one component and starts over. This ends because the root holds every
  // absolute path.
  for (bool all = false; !all;) {
    all = true;
    for (const std::string& path : paths) {
      if (!inside(path)) {
        all = false;
        common = common.substr(0, common.rfind('/'));
        break;
      }
    }
  }
  *folder = common.empty() ? "/" : common;
  names->clear();
  // The +1 skips the separating slash; with the root, `common` is empty and the same sum skips the
  // leading one.
  for (const std::string& path : paths) names->push_back(path.substr(common.size() + 1));
}

}  // namespace

bool PortalAvailable() {
  GDBusConnection* bus = SessionBus();
  if (!bus) return false;
  GError* error = nullptr;
  // Blocks the caller for up to kCallTimeoutMs. A missing service, a missing interface and a
  // timeout all come back as a null reply, hence as false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kChooser, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The property arrives wrapped in a variant, so its type is checked before reading; any other
  // type counts as version 0 and fails the test below.
  guint32 version = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  g_variant_unref(value);
  g_variant_unref(reply);
  return version >= 3;
}

PortalResult RunPortal(FileFrame* state, const std::string& title, std::string* folder,
                       std::vector<std::string>* names) {
  GDBusConnection* bus = SessionBus();
  if (!bus) return PortalResult::kFailed;
  OPENFILENAME* ofn = state->ofn;
  static std::atomic<unsigned> counter{0};
  // Process id and counter keep tokens apart between processes and between calls, on whatever
  // thread they are made.
  std::string token = "qv" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  // The portal derives the request path from the caller's unique name without its colon and with
  // dots replaced: ":1.42" becomes "1_42", giving /org/freedesktop/portal/desktop/request/1_42/
  // followed by the token.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  // Appended rather than added up: GCC 12 takes the moves of a sum of
  // strings for copies past a short string's buffer (-Warray-bounds).
  std::string request = kPortalPath;
  request.append("/request/").append(sender).append("/").append(token);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (!state->save) {
    g_variant_builder_add(&options, "{sv}", "multiple",
                          g_variant_new_boolean((ofn->Flags & OFN_ALLOWMULTISELECT) != 0));
  }
  if (!state->filters.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& filter : state->filters) g_variant_builder_add_value(&filters, FilterVariant(filter));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    // nFilterIndex counts from 1; 0 or a number past the end selects the first filter.
    DWORD index = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= state->filters.size() ? ofn->nFilterIndex : 1;
    g_variant_builder_add(&options, "{sv}", "current_filter", FilterVariant(state->filters[index - 1]));
  }
  // Reads no further than nMaxFile, even if the buffer holds no terminator.
  std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  std::string start = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  // With /home/u/report.txt the name becomes report.txt, and /home/u is the start folder unless
  // lpstrInitialDir gave one.
  if (size_t slash = initial.rfind('/'); slash != std::string::npos) {
    if (start.empty()) start = initial.substr(0, slash);
    initial = initial.substr(slash + 1);
  }
  if (!start.empty()) {
    // The portal wants this folder as a byte array with its terminating zero, which
    // g_variant_new_bytestring includes.
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(start.c_str()));
  }
  if (state->save && !initial.empty()) {
    g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(initial.c_str()));
  }

  GMainContext* context = g_main_context_new();
  // GDBus delivers callbacks to the context that is the thread's default when a call or
  // subscription is made, so the push must come before both.
  g_main_context_push_thread_default(context);
  Wait wait;
  wait.thread = GetCurrentThreadId();
  // With NO_MATCH_RULE this only registers the callback; the bus sends the signal because of the
  // AddMatch below, which RemoveMatch has to pair with.
  guint subscription = g_dbus_connection_signal_subscribe(
      bus, kPortalName, "org.freedesktop.portal.Request", "Response", request.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, OnResponse, &wait, nullptr);
  // The rule is added by hand so that it holds before the call is made.
  std::string rule = "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" +
                     request + "'";
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, nullptr, nullptr);
  std::string parent = ParentWindow(ofn->hwndOwner);
  // G_MAXINT switches the timeout off.
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kChooser, state->save ? "SaveFile" : "OpenFile",
                         g_variant_new("(ssa{sv})", parent.c_str(), title.c_str(), &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, OnCalled, &wait);

  HWND top = ofn->hwndOwner ? GetAncestor(ofn->hwndOwner, GA_ROOT) : nullptr;
  // True only if this call disabled the window, so an owner that was already disabled stays so
  // afterwards.
  const bool disabled = top && IsWindowEnabled(top) && (EnableWindow(top, FALSE), true);
  bool quit = false;
  {
    ipc::GlibWaitSource source(context);
    MSG msg;
    while (!wait.done) {
      BOOL got = GetMessage(&msg, nullptr, 0, 0);
      // 0 is WM_QUIT and -1 an error. The quit is posted again with its exit code because it
      // belongs to an outer loop, which would otherwise never see it.
      if (got <= 0) {
        quit = got == 0;
        if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    // Leaving without an answer asks the portal to take its dialog down, which needs the handle
    // from OnCalled.
    if (!wait.done && !wait.handle.empty()) {
      g_dbus_connection_call(bus, kPortalName, wait.handle.c_str(), "org.freedesktop.portal.Request",
                             "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                             nullptr);
    }
  }
  if (disabled) EnableWindow(top, TRUE);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RemoveMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, nullptr, nullptr);
  // Dispatches what is already due without blocking, while the context is still the thread's
  // default.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(bus);

  // A Response that is neither success nor cancel stays kFailed, and so does a message loop error.
  PortalResult outcome = PortalResult::kFailed;
  if (wait.done && wait.response == 1) outcome = PortalResult::kCancelled;
  if (quit) outcome = PortalResult::kCancelled;
  std::vector<std::string> paths;
  if (wait.done && wait.response == 0 && wait.results) {
    const gchar** uris = nullptr;
    // "^a&s" allocates only the array; the strings belong to the results, so g_free suffices and
    // the results must outlive the loop.
    if (g_variant_lookup(wait.results, "uris", "^a&s", &uris) && uris) {
      for (const gchar** uri = uris; *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        // URIs that do not convert to a local file path are skipped, as is the bare root, which
        // has no name to return.
        if (path && path[0] == '/' && path[1]) paths.push_back(path);
        g_free(path);
      }
      g_free(uris);
    }
    GVariant* chosen = g_variant_lookup_value(wait.results, "current_filter", G_VARIANT_TYPE("(sa(us))"));
    if (chosen) {
      const gchar* label = nullptr;
      g_variant_get(chosen, "(&s@a(us))", &label, nullptr);
      // Carries the user's filter back by label, as a 1-based index. The label is borrowed from
      // `chosen`, so the unref comes after the loop.
      for (size_t i = 0; label && i < state->filters.size(); ++i) {
        if (state->filters[i].label == label) ofn->nFilterIndex = static_cast<DWORD>(i + 1);
      }
      g_variant_unref(chosen);
    }
    outcome = paths.empty() ? PortalResult::kFailed : PortalResult::kChosen;
  }
  if (wait.results) g_variant_unref(wait.results);
  if (outcome == PortalResult::kChosen) {
    if (state->save && paths.size() == 1 && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
      std::string& path = paths[0];
      // The search starts at the last slash so that dots in folders do not count: /home/a.b/report
      // with "txt" becomes /home/a.b/report.txt.
      if (path.find('.', path.rfind('/')) == std::string::npos) path += std::string(".") + ofn->lpstrDefExt;
    }
    CommonFolder(paths, folder, names);
  }
  return outcome;
}

}  // namespace platform::commdlg
