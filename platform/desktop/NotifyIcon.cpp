/*
 * Shows Win32 notification icons in a StatusNotifierItem host. Shell_NotifyIcon checks the request
 * and hands it to Add, Modify or Delete, which keep the icons in g_tray; the tray and its watch on
 * the watcher's bus name last from the first icon to the last. A new icon and a new watcher both
 * lead to Register, whose failure marks the tray refused. In the other direction the host calls
 * the exported objects, whose handlers reach the Icon through a raw pointer and post mouse
 * messages to its window.
 */
#include "platform/desktop/NotifyIcon.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/desktop/NotifyIconMenu.h"
#include "platform/gdi/Gdi.h"
#include "platform/ipc/Bus.h"
#include "platform/menu/Menu.h"
#include "platform/window/Geometry.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"

namespace platform::desktop {

namespace {

using ipc::BusConnection;
using ipc::CallResult;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// ARGB32 in network byte order, not premultiplied, as the item's pixmaps are.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
};

// Cairo keeps a pixel as one native-endian 32-bit word, alpha on top, colours multiplied by it.
// Reading whole words and writing single bytes gives A, R, G, B on any machine. A null icon or
// another surface format gives an empty pixmap.
Pixmap PixmapFromIcon(HICON icon) {
  Pixmap out;
  cairo_surface_t* surface = icon ? platform::gdi::IconSurface(icon) : nullptr;
  if (!surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return out;
  // Pending drawing must reach the memory before it is read directly.
  cairo_surface_flush(surface);
  out.width = cairo_image_surface_get_width(surface);
  out.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.argb.resize(static_cast<size_t>(out.width) * out.height * 4);
  uint8_t* to = out.argb.data();
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < out.width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      // Divides the alpha out again, rounding to nearest: with alpha 128 a stored 64 becomes (64 *
      // 255 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour to recover; the cap
      // holds a colour stored above its alpha to one byte.
      auto straight = [a](uint32_t c) -> uint8_t {
        return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      *to++ = static_cast<uint8_t>(a);
      *to++ = straight((p >> 16) & 0xff);
      *to++ = straight((p >> 8) & 0xff);
      *to++ = straight(p & 0xff);
    }
  }
  return out;
}

GVariant* PixmapsVariant(const Pixmap& pixmap) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (pixmap.width > 0) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// D-Bus strings must be UTF-8; a tip from elsewhere may not be.
std::string ValidUtf8(const char* text, size_t size) {
  const size_t length = strnlen(text, size);
  gchar* valid = g_utf8_make_valid(text, static_cast<gssize>(length));
  std::string out = valid;
  g_free(valid);
  return out;
}

struct Icon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callback = 0;
  bool has_callback = false;
  std::string tip;
  Pixmap pixmap;
  std::string bus_name;
  std::string path;
  std::string menu_path;
  // The watcher it was registered with, or is being registered with.
  std::string registered_with;
  GCancellable* cancel = nullptr;
  std::unique_ptr<ipc::NameOwner> owner;
  std::unique_ptr<ipc::ExportedObject> object;
  std::unique_ptr<NotifyIconMenu> menu;
  std::unique_ptr<ipc::SignalEmitter> emitter;

  ~Icon() {
    // The exported objects go before what their handlers use.
    object.reset();
    menu.reset();
    owner.reset();
    if (cancel) {
      g_cancellable_cancel(cancel);
      g_object_unref(cancel);
    }
  }
  // Without a newline the whole tip is the title; "Mail\n3 new" gives "Mail" here and "3 new" as
  // the body.
  std::string Title() const { return tip.substr(0, tip.find('\n')); }
  // Hosts read the body as markup; the tip is plain text.
  std::string Body() const {
    const size_t line = tip.find('\n');
    if (line == std::string::npos) return std::string();
    gchar* escaped = g_markup_escape_text(tip.c_str() + line + 1, -1);
    std::string out = escaped;
    g_free(escaped);
    return out;
  }
};

struct Tray {
  std::shared_ptr<BusConnection> bus;
  std::unique_ptr<ipc::NameWatcher> watcher;
  bool known = false;         // whether the watcher's owner below is what the bus said
  std::string watcher_owner;  // empty while there is none
  bool refused = false;       // the current watcher did not take an icon
  std::vector<std::shared_ptr<Icon>> icons;
  unsigned next_serial = 1;
};

std::unique_ptr<Tray> g_tray;
NotifyIconPolicy g_policy;
std::optional<POINT> g_last_point;

// Logs the first refusal only; further icons refused by the same watcher stay silent until a
// change of watcher clears the flag.
void SetUnavailable(Tray& tray, const char* why, const std::string& detail) {
  if (tray.refused) return;
  tray.refused = true;
  platform::LogWarning("tray", "no tray: the watcher %s %s%s%s", tray.watcher_owner.c_str(), why,
                       detail.empty() ? "" : ": ", detail.c_str());
}

void Register(Tray& tray, const std::shared_ptr<Icon>& icon) {
  if (tray.watcher_owner.empty() || icon->registered_with == tray.watcher_owner) return;
  // Marked before the answer comes, so a second NIM_ADD meanwhile sends no second request.
  icon->registered_with = tray.watcher_owner;
  // An icon at the usual path is announced by its bus name; any other sends its path, as the name
  // does not say where the object is.
  const std::string service = icon->path == kItemPath ? icon->bus_name : icon->path;
  // Addressed to the owner's unique name, not the well-known one, so a successor does not receive
  // a call meant for this watcher.
  ipc::Proxy watcher(tray.bus, tray.watcher_owner, kWatcherPath, kWatcherName);
  watcher.SetNoAutoStart(true);
  std::weak_ptr<Icon> weak = icon;
  const std::string owner = tray.watcher_owner;
  watcher.CallAsync(
      "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()), "()",
      g_policy.registration_timeout_ms, icon->cancel, [weak, owner](const CallResult& result) {
        auto icon = weak.lock();
        // A cancelled call is no refusal: it means the icon or the watcher has gone.
        if (!icon || !g_tray || result.ok() || result.hr == RPC_E_CALL_CANCELED) return;
        // Forgotten so that a later NIM_ADD tries this watcher again; left alone when the icon has
        // since gone to another.
        if (icon->registered_with == owner) icon->registered_with.clear();
        // A failure of a watcher since replaced says nothing about the present one.
        if (g_tray->watcher_owner != owner) return;
        const bool late = result.error.name == ipc::kNoReply;
        SetUnavailable(
            *g_tray, late ? "did not answer the registration in time" : "refused the registration",
            late ? std::string() : result.error.name + " " + result.error.message);
      });
}

BOOL PostTaskbarCreated(HWND hwnd, LPARAM message) {
  PostMessage(hwnd, static_cast<UINT>(message), 0, 0);
  return TRUE;
}

// Runs for the watch's reports and for IsTrayAvailable's own question, so the same owner can be
// told twice; the second time changes nothing. When one owner replaces another directly, the icons
// still carry the old owner's name, so Register sends them again.
void OnWatcherAppeared(const std::string& owner) {
  Tray& tray = *g_tray;
  if (tray.known && tray.watcher_owner == owner) return;
  // The first report only tells how things stood when the tray was made; after it, a new owner
  // counts as a tray that has started, and the windows are told.
  const bool news = tray.known;
  tray.known = true;
  tray.watcher_owner = owner;
  tray.refused = false;
  for (const auto& icon : std::vector<std::shared_ptr<Icon>>(tray.icons))
    Register(tray, icon);
  if (news) EnumWindows(PostTaskbarCreated, RegisterWindowMessage("TaskbarCreated"));
}

void OnWatcherVanished() {
  Tray& tray = *g_tray;
  // A watcher that had refused us was no tray already.
  if (!tray.watcher_owner.empty() && !tray.refused)
    platform::LogWarning("tray", "no tray: the watcher %s went away", tray.watcher_owner.c_str());
  // Absence is a report as well: with known set, the next watcher is news and brings
  // "TaskbarCreated".
  tray.known = true;
  tray.watcher_owner.clear();
  tray.refused = false;
  for (const auto& icon : tray.icons) {
    icon->registered_with.clear();
    // A cancelled GCancellable stays cancelled and would fail the next registration at once, so
    // each icon gets a fresh one.
    g_cancellable_cancel(icon->cancel);
    g_object_unref(icon->cancel);
    icon->cancel = g_cancellable_new();
  }
}

// The owner of the watcher's name, asked of the bus itself, which never
// calls back.
std::optional<std::string> AskWatcherOwner(BusConnection& bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    // Three outcomes: the owner's unique name, an empty string when the bus says nobody owns the
    // name, and nullopt when the question itself failed and nothing is known.
    const bool none = g_dbus_error_is_remote_error(error) &&
                      ipc::ErrorFromGError(error).name == ipc::kNameHasNoOwner;
    g_clear_error(&error);
    if (none) return std::string();
    return std::nullopt;
  }
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

Tray* TheTray() {
  if (g_tray) return g_tray.get();
  std::string error;
  auto bus = BusConnection::Session(&error);
  if (!bus) {
    platform::LogWarning("tray", "no tray icon without a session bus: %s", error.c_str());
    return nullptr;
  }
  // Set before the watch is made, because the watch's callbacks use g_tray.
  g_tray = std::make_unique<Tray>();
  g_tray->bus = bus;
  g_tray->watcher =
      std::make_unique<ipc::NameWatcher>(bus, kWatcherName, OnWatcherAppeared, OnWatcherVanished);
  return g_tray.get();
}

std::shared_ptr<Icon> Find(HWND hwnd, UINT id) {
  if (!g_tray) return nullptr;
  for (const auto& icon : g_tray->icons) {
    if (icon->hwnd == hwnd && icon->id == id) return icon;
  }
  return nullptr;
}

// The right and bottom edges lie outside the work area, so with an area from 0 to 1920 an x of
// 2000 becomes 1919. The inner max keeps the bounds in order for an empty area, as std::clamp
// requires. Without monitor information the point is returned unchanged.
POINT ClampToWorkArea(POINT point) {
  MONITORINFO info;
  if (!GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) return point;
  point.x = std::clamp<LONG>(point.x, info.rcWork.left,
                             std::max(info.rcWork.left, info.rcWork.right - 1));
  point.y =
      std::clamp<LONG>(point.y, info.rcWork.top, std::max(info.rcWork.top, info.rcWork.bottom - 1));
  return point;
}

// The menu the icon's window opens for a right click, recorded instead of
// shown. Only a window of this thread can be asked: the capture is the
// thread's.
std::optional<platform::menu::CapturedMenu> AskMenu(const Icon& icon) {
  if (!icon.has_callback || !IsWindow(icon.hwnd)) return std::nullopt;
  if (GetWindowThreadProcessId(icon.hwnd, nullptr) != GetCurrentThreadId()) {
    platform::LogWarning("tray", "no menu for a host: the icon's window is another thread's");
    return std::nullopt;
  }
  // The capture must be alive while the window handles the click. The message is sent, not posted,
  // so that the window has opened its menu before the result is read.
  platform::menu::MenuCapture capture;
  SendMessage(icon.hwnd, icon.callback, icon.id, WM_RBUTTONUP);
  if (capture.menus().empty()) return std::nullopt;
  return capture.menus().front();
}

// Builds the handler that turns a host's click into the icon's callback message. The point is
// stored before the message is posted, so the window finds it when it handles the click. Posting
// lets the host have its reply without waiting for the window; for a window already destroyed only
// the point is kept.
ipc::Method Click(Icon* icon, UINT mouse_message) {
  return [icon, mouse_message](const ipc::Call& call) -> ipc::Answer {
    gint32 x = 0, y = 0;
    g_variant_get(call.args, "(ii)", &x, &y);
    g_last_point = ClampToWorkArea(POINT{x, y});
    if (icon->has_callback && IsWindow(icon->hwnd))
      PostMessage(icon->hwnd, icon->callback, icon->id, mouse_message);
    return nullptr;
  };
}

GVariant* Property(const Icon& icon, const std::string& name) {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("quorvale");
  if (name == "Title") return g_variant_new_string(icon.Title().c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return PixmapsVariant(icon.pixmap);
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", PixmapsVariant(Pixmap{}), icon.Title().c_str(),
                         icon.Body().c_str());
  }
  // FALSE tells the host to send a primary click to Activate rather than open the menu for it.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(icon.menu_path.c_str());
  return nullptr;
}

// Takes only the fields whose flags are set, so NIM_MODIFY with NIF_TIP alone keeps the picture
// and the callback. NIF_ICON with a null icon empties the picture.
void Apply(Icon& icon, const NOTIFYICONDATA& data) {
  if (data.uFlags & NIF_MESSAGE) {
    icon.callback = data.uCallbackMessage;
    icon.has_callback = true;
  }
  if (data.uFlags & NIF_ICON) icon.pixmap = PixmapFromIcon(data.hIcon);
  if (data.uFlags & NIF_TIP) icon.tip = ValidUtf8(data.szTip, sizeof data.szTip);
}

BOOL Add(const NOTIFYICONDATA& data) {
  if (auto icon = Find(data.hWnd, data.uID)) {
    Apply(*icon, data);
    icon->emitter->Emit("NewIcon", nullptr);
    icon->emitter->Emit("NewToolTip", nullptr);
    icon->emitter->Emit("NewTitle", nullptr);
    Register(*g_tray, icon);
    return TRUE;
  }
  Tray* tray = TheTray();
  if (!tray) return FALSE;
  auto icon = std::make_shared<Icon>();
  icon->hwnd = data.hWnd;
  icon->id = data.uID;
  Apply(*icon, data);
  const unsigned serial = tray->next_serial++;
  char name[96];
  snprintf(name, sizeof name, "org.kde.StatusNotifierItem-%d-%u", static_cast<int>(getpid()),
           serial);
  icon->bus_name = name;
  // The usual path goes to one icon at a time. The first two icons get /StatusNotifierItem and
  // /StatusNotifierItem/2, with menus /MenuBar and /MenuBar/2; once the first is deleted, the next
  // one added takes the usual path again, though with serial 3 in its bus name.
  const bool path_taken = std::any_of(tray->icons.begin(), tray->icons.end(),
                                      [](const auto& other) { return other->path == kItemPath; });
  if (path_taken) {
    snprintf(name, sizeof name, "%s/%u", kItemPath, serial);
    icon->path = name;
    snprintf(name, sizeof name, "%s/%u", kMenuPath, serial);
    icon->menu_path = name;
  } else {
    icon->path = kItemPath;
    icon->menu_path = kMenuPath;
  }
  icon->cancel = g_cancellable_new();
  // A shared_ptr in the handlers would make the icon own itself and never go; the raw pointer
  // holds because ~Icon withdraws the objects first.
  Icon* raw = icon.get();
  icon->object = std::make_unique<ipc::ExportedObject>(
      tray->bus, icon->path, kItemXml, kItemInterface,
      ipc::MethodTable{{"Activate", Click(raw, WM_LBUTTONDBLCLK)},
                       {"SecondaryActivate", Click(raw, WM_LBUTTONUP)},
                       {"ContextMenu", Click(raw, WM_RBUTTONUP)},
                       {"Scroll", [](const ipc::Call&) -> ipc::Answer { return nullptr; }}},
      [raw](const std::string& name) { return Property(*raw, name); });
  if (!icon->object->ok()) {
    if (tray->icons.empty()) g_tray.reset();
    return FALSE;
  }
  icon->menu =
      std::make_unique<NotifyIconMenu>(tray->bus, icon->menu_path, [raw] { return AskMenu(*raw); });
  icon->owner = std::make_unique<ipc::NameOwner>(tray->bus, icon->bus_name, nullptr, nullptr);
  icon->emitter = std::make_unique<ipc::SignalEmitter>(tray->bus, icon->path, kItemInterface);
  tray->icons.push_back(icon);
  // Comes last, because the host may read the properties and the menu as soon as it hears of the
  // item.
  Register(*tray, icon);
  return TRUE;
}

BOOL Modify(const NOTIFYICONDATA& data) {
  auto icon = Find(data.hWnd, data.uID);
  if (!icon) return FALSE;
  // Kept to compare: going from "Mail\n2 new" to "Mail\n3 new" changes the tooltip but not the
  // title.
  const std::string title = icon->Title();
  Apply(*icon, data);
  if (data.uFlags & NIF_ICON) icon->emitter->Emit("NewIcon", nullptr);
  if (data.uFlags & NIF_TIP) {
    icon->emitter->Emit("NewToolTip", nullptr);
    if (icon->Title() != title) icon->emitter->Emit("NewTitle", nullptr);
  }
  return TRUE;
}

BOOL Delete(const NOTIFYICONDATA& data) {
  auto icon = Find(data.hWnd, data.uID);
  if (!icon) return FALSE;
  auto& icons = g_tray->icons;
  icons.erase(std::find(icons.begin(), icons.end(), icon));
  // The list has let go already, so the last reference ends here and the D-Bus objects are
  // withdrawn while the tray still exists.
  icon.reset();
  // The watcher follows the tray only while it has icons to show.
  if (icons.empty()) g_tray.reset();
  return TRUE;
}

}  // namespace

bool IsTrayAvailable() {
  if (g_tray && !g_tray->known) {
    // Before the watch's first report: the bus's answer counts as that
    // report, so a watcher that comes later is news.
    if (std::optional<std::string> owner = AskWatcherOwner(*g_tray->bus)) {
      // An owner found here gets the icons at once but no "TaskbarCreated" is posted, as known is
      // still false at that point.
      if (owner->empty())
        g_tray->known = true;
      else
        OnWatcherAppeared(*owner);
    }
  }
  if (g_tray) return g_tray->known && !g_tray->watcher_owner.empty() && !g_tray->refused;
  std::shared_ptr<BusConnection> bus = BusConnection::Session();
  if (!bus) return false;
  std::optional<std::string> owner = AskWatcherOwner(*bus);
  return owner && !owner->empty();
}

bool GetLastTrayPoint(POINT* point) {
  if (!point || !g_last_point) return false;
  *point = *g_last_point;
  return true;
}

void SetNotifyIconPolicy(const NotifyIconPolicy& policy) {
  g_policy = policy;
}

}  // namespace platform::desktop

BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data) {
  using namespace platform::desktop;
  // An icon outlives its window until it is deleted.
  if (!data || data->cbSize != sizeof(NOTIFYICONDATA) ||
      (message != NIM_DELETE && !IsWindow(data->hWnd))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (message) {
    case NIM_ADD:
      return Add(*data);
    case NIM_MODIFY:
      return Modify(*data);
    case NIM_DELETE:
      return Delete(*data);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
