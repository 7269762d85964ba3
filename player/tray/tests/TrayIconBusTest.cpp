// The tray icon against a watcher of our own on a private bus: the item's
// name, properties and signals as a host reads them, the host's clicks
// through the icon's callback message to the window, and the "no tray"
// state: no watcher, one that comes later, refuses, answers late or goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "platform/Log.h"
#include "platform/gdi/Gdi.h"
#include "platform/ipc/Bus.h"
#include "platform/menu/Menu.h"
#include "platform/window/Geometry.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"
#include "player/tray/CTrayIcon.h"
#include "replication/messages/CMessageList.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;

constexpr UINT kTrayMessage = 0x800A;
constexpr UINT kTrayId = 461;
// Serves both as the item's interface name and as the prefix of its bus name, which ItemName
// completes.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// Registrations is the tests' own addition to the watcher's interface; it lets a test ask over the
// bus how many items have been recorded.
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <method name="Registrations"><arg type="u" direction="out"/></method>
  </interface>
</node>)xml";

// Waiting has to pump, because clicks, broadcasts and menu messages reach the windows through this
// thread's queue. The result is false when the bound passes first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  return qvtest::PumpUntil(done, bound);
}

// The "tray" lines the platform logged.
std::mutex g_log_mu;
std::vector<std::string> g_tray_lines;
// Lines of other areas are dropped, so tests can count exactly what was logged about the tray.
void RecordLine(const char* area, const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (std::string(area) == "tray") g_tray_lines.push_back(text);
}
// Returns a copy made under the lock, so the caller can go through it while more lines arrive.
std::vector<std::string> TrayLines() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_tray_lines;
}

// kRefuse answers with an error and records nothing. kLate sleeps first, then records and answers
// like kAccept.
enum class Watch { kAccept, kRefuse, kLate };

// A StatusNotifierWatcher in a thread and on a connection of its own, as a
// panel would be: it owns the watcher's name until it ends.
class FakeWatcher {
 public:
  // Returns once the thread has exported its object, asked for the name and published its thread
  // id. Owning the name is reported separately and may come later, so tests that need the watcher
  // in place pump until owned().
  FakeWatcher(const std::string& address, Watch watch) : watch_(watch) {
    std::promise<std::string> named;
    // The lambda captures address and named by reference, so the thread must not touch either one
    // after set_value has let the constructor return.
    thread_ = std::thread([&] {
      // Declared first, so it is destroyed last, after the name owner, the exported object and the
      // connection.
      ServedContext served;
      auto bus = BusConnection::ForAddress(address);
      ExportedObject object(
          bus, "/StatusNotifierWatcher", kWatcherXml, kWatcherName,
          {{"RegisterStatusNotifierItem",
            [this](const Call& call) -> Answer {
              const gchar* service = nullptr;
              // The &s format lends a pointer into the call's arguments; push_back below copies
              // the text into a string of its own.
              g_variant_get(call.args, "(&s)", &service);
              if (watch_ == Watch::kRefuse)
                return DbusError{"org.kde.StatusNotifierWatcher.Error.Refused", "not here"};
              // Sleeps before taking the lock and on the watcher's own thread, so a test calling
              // registered() meanwhile is not held up.
              if (watch_ == Watch::kLate) std::this_thread::sleep_for(1500ms);
              std::lock_guard<std::mutex> lock(mu_);
              registered_.push_back(service);
              senders_.push_back(call.sender);
              return nullptr;
            }},
           {"RegisterStatusNotifierHost", [](const Call&) -> Answer { return nullptr; }},
           {"Registrations", [this](const Call&) -> Answer {
              std::lock_guard<std::mutex> lock(mu_);
              return g_variant_new("(u)", static_cast<guint32>(registered_.size()));
            }}});
      NameOwner owner(
          bus, kWatcherName, [this] { owned_ = true; }, nullptr);
      MSG msg;
      // Looking at the queue makes the system create it for this thread. Without that, a WM_QUIT
      // posted early could be lost, and the join in the destructor would wait forever.
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      thread_id_ = GetCurrentThreadId();
      named.set_value(bus->UniqueName());
      // GetMessage gives 0 for WM_QUIT and -1 for an error, and either ends the loop. Leaving the
      // lambda then destroys the name owner, so the watcher's name is given up.
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    unique_name_ = named.get_future().get();
  }
  // After the join the thread's bus objects are gone, so destroying this object is how a test
  // makes a watcher vanish.
  ~FakeWatcher() {
    PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool owned() const { return owned_; }
  const std::string& unique_name() const { return unique_name_; }
  std::vector<std::string> registered() {
    std::lock_guard<std::mutex> lock(mu_);
    return registered_;
  }
  std::vector<std::string> senders() {
    std::lock_guard<std::mutex> lock(mu_);
    return senders_;
  }

 private:
  Watch watch_;
  std::thread thread_;
  // Written by the watcher's thread and read by the test's thread in the destructor.
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> owned_{false};
  std::string unique_name_;
  // Guards the two lists below, which the watcher's thread fills while the test reads copies of
  // them.
  std::mutex mu_;
  std::vector<std::string> registered_, senders_;
};

class NoMessageTimer : public IMessageTimer {
 public:
  // The callback is neither kept nor run, so timed work of the message list cannot disturb the
  // counts of commands and menus.
  UINT Start(UINT, UINT, std::function<void()>) override { return 1; }
  void Kill(UINT) override {}
};

// A window built on the tray icon, routing what a player window routes.
class TrayWindow : public CTrayIcon {
 public:
  TrayWindow() {
    log.handler = [this](HWND, UINT message, WPARAM wParam,
                         LPARAM lParam) -> std::optional<LRESULT> {
      if (message == kTrayMessage) return OnTrayNotification(wParam, lParam);
      if (message == TaskbarCreatedMessage()) {
        // Counted before the icon is added again, so tests can tell how many times a tray was
        // announced.
        ++taskbar_created;
        OnTaskbarCreated();
        return 0;
      }
      if (message == WM_SETTINGCHANGE && wParam == SPI_SETWORKAREA) {
        AddPendingIcon();
        return 0;
      }
      if (message == WM_INITMENUPOPUP) {
        // Kept because WM_ENTERIDLE brings the menu's window, while the item rectangles below are
        // asked for by HMENU.
        popup = reinterpret_cast<HMENU>(wParam);
        open_now = true;
      }
      if (message == WM_ENTERIDLE && open_now) {
        // The items' bounds: the menu less its frame.
        RECT first{}, last{};
        // With a null window and a popup menu, GetMenuItemRect finds the menu's window itself and
        // answers in screen coordinates. The upper left of the first item and the lower right of
        // the last one span all the items.
        GetMenuItemRect(nullptr, popup, 0, &first);
        GetMenuItemRect(nullptr, popup, GetMenuItemCount(popup) - 1, &last);
        menus.push_back(RECT{first.left, first.top, last.right, last.bottom});
        open_now = false;
        EndMenu();
      }
      return std::nullopt;
    };
    hwnd = qvtest::MakeRecordingWindow(&log);
  }
  ~TrayWindow() override {
    // The icon goes while its window still exists, so the shell is not left with an icon whose
    // callback window is gone.
    RemoveIcon();
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // Lists sent and posted commands alike, in the order they arrived.
  std::vector<WPARAM> Commands() {
    std::vector<WPARAM> out;
    for (const qvtest::Seen& seen : log.Only(WM_COMMAND))
      out.push_back(seen.wParam);
    return out;
  }

  qvtest::MessageLog log;
  HWND hwnd = nullptr;
  int taskbar_created = 0;
  bool open_now = false;
  HMENU popup = nullptr;
  std::vector<RECT> menus;
};

class TrayIconBusTest : public qvtest::WindowTest {
 protected:
  // Starts no bus; each test calls StartBus itself, which lets one of them begin without any.
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    CMessageList::SetTimerForTesting(std::make_shared<NoMessageTimer>());
    platform::SetLogSink(RecordLine);
    {
      std::lock_guard<std::mutex> lock(g_log_mu);
      g_tray_lines.clear();
    }
  }
  void TearDown() override {
    // The sink, the icon policy and the message list outlive a single test, so they are put back
    // here for the next one.
    platform::SetLogSink(nullptr);
    platform::desktop::SetNotifyIconPolicy({});
    CMessageList::DestroyInstance();
    CMessageList::SetTimerForTesting(nullptr);
    qvtest::WindowTest::TearDown();
  }
  void StartBus() {
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    served.emplace();
  }
  void StopBus() {
    served.reset();
    bus.reset();
  }
  std::shared_ptr<BusConnection> Reader() {
    // A connection apart from the session one the icon uses, so that reads and clicks cross the
    // bus as a host's would. It opens on first use and is shared from then on.
    if (!reader) reader = BusConnection::ForAddress(bus->address());
    return reader;
  }
  // A property of the item as a host reads it.
  Variant Read(const std::string& service, const char* name) {
    Proxy properties(Reader(), service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties");
    // Get wraps the value in a variant inside a one-element tuple. Unpacking with (v) yields a new
    // reference, which Variant::Take then owns.
    CallResult got = properties.Call("Get", g_variant_new("(ss)", kItem, name), "(v)", 5000);
    EXPECT_TRUE(got.ok()) << name << ": " << got.error.name << " " << got.error.message;
    // The failure is already recorded above, so the caller gets an empty Variant, which it has to
    // test before reading.
    if (!got.ok()) return Variant();
    GVariant* value = nullptr;
    g_variant_get(got.reply.get(), "(v)", &value);
    return Variant::Take(value);
  }
  std::string ReadString(const std::string& service, const char* name) {
    Variant value = Read(service, name);
    // A missing property or one of another type becomes "?", so the comparison in the test fails
    // with something readable instead of reading a value of the wrong type.
    return value && value.TypeString() == "s" ? g_variant_get_string(value.get(), nullptr) : "?";
  }
  CallResult Click(const std::string& service, const char* method, int x, int y) {
    Proxy item(Reader(), service, "/StatusNotifierItem", kItem);
    // A good reply says that the item took the call, not that the window has acted on it, so tests
    // pump for the effect afterwards.
    return item.Call(method, g_variant_new("(ii)", x, y), "()", 5000);
  }
  // Registrations the watcher has handled, asked after our own calls.
  guint32 Registrations() {
    // Asked over the session connection, the one the icon registers on. The bus keeps the order of
    // messages from one sender, so a registration sent before this call is delivered to the
    // watcher before it.
    Proxy watcher(BusConnection::Session(), kWatcherName, "/StatusNotifierWatcher", kWatcherName);
    CallResult got = watcher.Call("Registrations", nullptr, "(u)", 5000);
    // Stays 0 when the call fails, so a caller expecting a registration sees a mismatch.
    guint32 count = 0;
    if (got.ok()) g_variant_get(got.reply.get(), "(u)", &count);
    return count;
  }
  static std::string ItemName(int serial = 1) {
    // For process 4321 and serial 1 this gives org.kde.StatusNotifierItem-4321-1. The tests rely
    // on serial 1, so a number that kept growing from test to test within one process would break
    // them.
    return std::string(kItem) + "-" + std::to_string(getpid()) + "-" + std::to_string(serial);
  }
  static void AddNewMessage() {
    CPropertyBagPtr bag(1);
    bag->SetValue(new DWORD(12), CString(QVBagKey::LoopId));
    bag->SetValue(new CString("Gone"), CString(QVBagKey::LoopCaption));
    CMessageList::Instance()->OnNotification("RemoteLoopRemoved", bag.Get());
  }

  // Members are destroyed in reverse order: the reader's connection first, then the served
  // context, and the bus itself last.
  std::optional<qvtest::PrivateBus> bus;
  std::optional<ServedContext> served;
  std::shared_ptr<BusConnection> reader;
};

TEST_F(TrayIconBusTest, TheIconRegistersAndAHostReadsItsTitleTooltipAndPicture) {
  StartBus();
  FakeWatcher watcher(bus->address(), Watch::kAccept);
  // The watcher must own its name before the icon is created; otherwise the test would take the
  // path of a watcher that comes later.
  ASSERT_TRUE(PumpUntil([&] { return watcher.owned(); }));
  HICON normal = LoadIcon(nullptr, MAKEINTRESOURCE(868));
  HICON news = LoadIcon(nullptr, MAKEINTRESOURCE(859));
  ASSERT_TRUE(normal && news);
  {
    TrayWindow tray;
    // The first line of the text becomes the title, and the lines after it become the tooltip's
    // body.
    ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage,
                            "Quorvale Player\nMessage: 3 new messages\nStatus: Not Connected",
                            normal, kTrayId, false));
    EXPECT_FALSE(tray.IsHidden());
    EXPECT_FALSE(tray.IsRemoved());
    ASSERT_TRUE(PumpUntil([&] { return watcher.registered().size() == 1; }));
    EXPECT_EQ(watcher.registered()[0], ItemName()) << "registered by its name";
    // Shows that the icon registers over the shared session connection, which Registrations relies
    // on.
    EXPECT_EQ(watcher.senders()[0], BusConnection::Session()->UniqueName());
    EXPECT_TRUE(platform::desktop::IsTrayAvailable());
    const std::string service = ItemName();

    EXPECT_EQ(ReadString(service, "Category"), "ApplicationStatus");
    EXPECT_EQ(ReadString(service, "Id"), "quorvale");
    EXPECT_EQ(ReadString(service, "Status"), "Active");
    EXPECT_EQ(ReadString(service, "Title"), "Quorvale Player");
    Variant menu = Read(service, "ItemIsMenu");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(g_variant_get_boolean(menu.get()));
    Variant tip = Read(service, "ToolTip");
    ASSERT_EQ(tip.TypeString(), "(sa(iiay)ss)");
    const gchar *title = nullptr, *body = nullptr;
    // The &s strings point into tip, so tip must live for as long as title and body are read. The
    // null pointers skip the icon name and the pixmaps.
    g_variant_get(tip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &body);
    EXPECT_STREQ(title, "Quorvale Player");
    EXPECT_STREQ(body, "Message: 3 new messages\nStatus: Not Connected");

    // The picture: big-endian ARGB of the icon, straight alpha.
    auto pixmap = [&](HICON icon) {
      Variant pixmaps = Read(service, "IconPixmap");
      EXPECT_EQ(pixmaps.TypeString(), "a(iiay)");
      EXPECT_EQ(g_variant_n_children(pixmaps.get()), 1u);
      gint32 w = 0, h = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &w, &h, &bytes);
      // Owns the byte array that argb points into, so it has to stay until the copy at the end is
      // made.
      Variant hold = Variant::Take(bytes);
      EXPECT_EQ(w, 32);
      EXPECT_EQ(h, 32);
      gsize size = 0;
      const auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      EXPECT_EQ(size, 32u * 32u * 4u);
      cairo_surface_t* surface = platform::gdi::IconSurface(icon);
      // Cairo requires a flush before a surface's pixels are read directly.
      cairo_surface_flush(surface);
      // The middle of the picture is opaque: its bytes are the surface's.
      const int stride = cairo_image_surface_get_stride(surface);
      // Cairo keeps each pixel as a native-endian word with premultiplied colour. At alpha 255,
      // premultiplied and straight colour are equal, so the values can be compared directly: a
      // word of 0xFF102030 must arrive as the bytes 255, 16, 32, 48.
      const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                            16 * stride + 16 * 4);
      // The item's rows have no padding, so the byte offset is (16 * 32 + 16) * 4 = 2112, whereas
      // the surface has to be stepped by its stride.
      const size_t at = (16 * 32 + 16) * 4;
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_EQ((std::vector<uint8_t>{argb[at], argb[at + 1], argb[at + 2], argb[at + 3]}),
                (std::vector<uint8_t>{255, static_cast<uint8_t>(p >> 16),
                                      static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)}));
      return std::vector<uint8_t>(argb, argb + size);
    };
    const std::vector<uint8_t> seen = pixmap(normal);

    // Changes reach the host as signals and new values.
    std::atomic<int> tooltips{0}, icons{0}, titles{0};
    SignalSubscription tooltip_signal(Reader(), "", "", kItem, "NewToolTip",
                                      [&](auto&, auto&, GVariant*) { ++tooltips; });
    SignalSubscription icon_signal(Reader(), "", "", kItem, "NewIcon",
                                   [&](auto&, auto&, GVariant*) { ++icons; });
    SignalSubscription title_signal(Reader(), "", "", kItem, "NewTitle",
                                    [&](auto&, auto&, GVariant*) { ++titles; });
    // The bus handles the messages of one connection in order. Once this call is answered, the
    // match rules sent before it are active, and the first signal cannot slip past.
    ASSERT_TRUE(Reader()->NameHasOwner(service)) << "the match rules are in place";
    // Only the second line changes, so no NewTitle is due. The later wait for titles == 1 would
    // time out if one were sent here.
    EXPECT_TRUE(tray.SetTooltipText("Quorvale Player\nStatus: Online"));
    EXPECT_TRUE(tray.SetIcon(news));
    ASSERT_TRUE(PumpUntil([&] { return tooltips == 1 && icons == 1; }));
    Variant after = Read(service, "ToolTip");
    g_variant_get(after.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &body);
    EXPECT_STREQ(body, "Status: Online");
    EXPECT_NE(pixmap(news), seen) << "the new-messages picture";
    // Changes both lines at once, so one call has to raise NewToolTip and NewTitle. The title
    // keeps its bare ampersand, while the body is escaped.
    EXPECT_TRUE(tray.SetTooltipText("Other & title\n<b>Loop</b> & more"));
    ASSERT_TRUE(PumpUntil([&] { return tooltips == 2 && titles == 1; }));
    EXPECT_EQ(ReadString(service, "Title"), "Other & title");
    Variant marked = Read(service, "ToolTip");
    g_variant_get(marked.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &body);
    EXPECT_STREQ(title, "Other & title");
    EXPECT_STREQ(body, "&lt;b&gt;Loop&lt;/b&gt; &amp; more") << "hosts read the body as markup";

    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_TRUE(tray.IsHidden());
    EXPECT_TRUE(tray.IsRemoved());
    // Taking the icon away also releases its bus name, which is how a host learns that the item is
    // gone.
    EXPECT_TRUE(PumpUntil([&] { return !Reader()->NameHasOwner(service); }));
    Proxy gone(Reader(), service, "/StatusNotifierItem", kItem);
    EXPECT_FALSE(gone.Call("Activate", g_variant_new("(ii)", 1, 1), "()", 5000).ok());
  }
  // The icons are destroyed only after the block above has ended the tray that was handed both of
  // them.
  DestroyIcon(normal);
  DestroyIcon(news);
}

TEST_F(TrayIconBusTest, TheHostsClicksReachTheWindowAsTheIconsMouseMessages) {
  StartBus();
  FakeWatcher watcher(bus->address(), Watch::kAccept);
  ASSERT_TRUE(PumpUntil([&] { return watcher.owned(); }));
  TrayWindow tray;
  ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  ASSERT_TRUE(PumpUntil([&] { return watcher.registered().size() == 1; }));
  const std::string service = ItemName();
  RECT work{};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));

  // Activate is the double click: the menu's first item, "Open Quorvale".
  ASSERT_TRUE(Click(service, "Activate", 100, 100).ok());
  ASSERT_TRUE(PumpUntil([&] { return !tray.Commands().empty(); }));
  // 32833 is the menu's default entry, reached without opening the menu, so menus must still be
  // empty.
  EXPECT_EQ(tray.Commands(), (std::vector<WPARAM>{32833}));
  EXPECT_TRUE(tray.menus.empty());
  POINT point{};
  ASSERT_TRUE(platform::desktop::GetLastTrayPoint(&point));
  EXPECT_EQ(point.x, 100);
  EXPECT_EQ(point.y, 100);

  // SecondaryActivate is the left click: the menu, or the messages.
  ASSERT_TRUE(Click(service, "SecondaryActivate", 200, 300).ok());
  // The window's handler closes the menu as soon as it is up; otherwise the menu's own loop would
  // hold this thread.
  ASSERT_TRUE(PumpUntil([&] { return tray.menus.size() == 1; }));
  // From here on the same click posts the command instead of opening the menu, so the number of
  // menus stays at one.
  AddNewMessage();
  ASSERT_TRUE(Click(service, "SecondaryActivate", 200, 300).ok());
  ASSERT_TRUE(PumpUntil([&] { return tray.Commands().size() == 2; }));
  EXPECT_EQ(tray.Commands()[1], CTrayIcon::kShowMessagesCommand);
  EXPECT_EQ(tray.menus.size(), 1u);

  // ContextMenu opens the menu at the host's point, or the nearest point of
  // the work area when the point is on no monitor.
  struct Case {
    const char* what;
    POINT at;
    POINT expected;
  };
  // A RECT's right and bottom edges lie outside it, so the last point inside is one less. With a
  // work area from 0,0 to 1280,984, the point 5000,3000 becomes 1279,983, and 600,994 becomes
  // 600,983.
  const Case cases[] = {
      {"on the screen", {300, 200}, {300, 200}},
      {"right of and below every monitor", {5000, 3000}, {work.right - 1, work.bottom - 1}},
      {"above and left of every monitor", {-400, -50}, {work.left, work.top}},
      {"on the panel below the work area", {600, work.bottom + 10}, {600, work.bottom - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Menus pile up over the cases, so each case waits for exactly one more than there were.
    const size_t before = tray.menus.size();
    ASSERT_TRUE(Click(service, "ContextMenu", c.at.x, c.at.y).ok());
    ASSERT_TRUE(PumpUntil([&] { return tray.menus.size() == before + 1; }));
    ASSERT_TRUE(platform::desktop::GetLastTrayPoint(&point));
    EXPECT_EQ(point.x, c.expected.x);
    EXPECT_EQ(point.y, c.expected.y);
    // The menu starts at the point, or ends there where it does not fit,
    // and stays on the work area.
    const RECT menu = tray.menus.back();
    // The recorded bounds leave out the menu's frame, so an edge may lie a few pixels from the
    // point.
    auto near = [](LONG a, LONG b) { return std::abs(a - b) <= 6; };
    EXPECT_TRUE(near(menu.left, c.expected.x) || near(menu.right, c.expected.x))
        << menu.left << ".." << menu.right;
    EXPECT_TRUE(near(menu.top, c.expected.y) || near(menu.bottom, c.expected.y))
        << menu.top << ".." << menu.bottom;
    EXPECT_GE(menu.left, work.left);
    EXPECT_GE(menu.top, work.top);
    EXPECT_LE(menu.right, work.right);
    EXPECT_LE(menu.bottom, work.bottom);
  }
  // The animations' end is where the host's last click was.
  RECT area = CTrayIcon::FindTrayArea();
  // The area is placed around the last click, starting 8 pixels left of it and above it. Here
  // point still holds the last case's value, so with x = 600 the left edge is 592.
  EXPECT_EQ(area.left + 8, point.x);
  EXPECT_EQ(area.top + 8, point.y);

  // Scrolling does nothing; a click of a window that is gone reaches nobody.
  Proxy item(Reader(), service, "/StatusNotifierItem", kItem);
  EXPECT_TRUE(item.Call("Scroll", g_variant_new("(is)", 3, "vertical"), "()", 5000).ok());
  // Gives a wrongly posted command or menu the chance to arrive before the unchanged counts are
  // checked.
  qvtest::Pump();
  EXPECT_EQ(tray.Commands().size(), 2u);
  // One menu came from SecondaryActivate and one from each of the four cases, which makes five.
  EXPECT_EQ(tray.menus.size(), 1u + std::size(cases));
}

TEST_F(TrayIconBusTest, AHostThatShowsMenusItselfReadsTheTrayMenuAndItsClicksComeBack) {
  StartBus();
  FakeWatcher watcher(bus->address(), Watch::kAccept);
  ASSERT_TRUE(PumpUntil([&] { return watcher.owned(); }));
  TrayWindow tray;
  ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  ASSERT_TRUE(PumpUntil([&] { return watcher.registered().size() == 1; }));

  Proxy menu(Reader(), ItemName(), "/MenuBar", "com.canonical.dbusmenu");
  CallResult got =
      menu.Call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                "(u(ia{sv}av))", 5000);
  ASSERT_TRUE(got.ok()) << got.error.name << " " << got.error.message;
  GVariant* children = nullptr;
  g_variant_get(got.reply.get(), "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
  Variant hold = Variant::Take(children);
  std::vector<std::string> labels;
  gint32 exit_id = 0;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child arrives boxed in a variant. The box and the item inside it are separate
    // references, and each needs an owner.
    Variant boxed = Variant::Take(g_variant_get_child_value(children, i));
    Variant item = Variant::Take(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(item.get(), "(i@a{sv}av)", &id, &props, nullptr);
    Variant hold_props = Variant::Take(props);
    const gchar* text = nullptr;
    const gchar* type = nullptr;
    // A separator is told by its type property and has no label to compare, so it is listed as a
    // dash. The borrowed strings are copied into labels before props goes away.
    if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator")
      labels.push_back("-");
    else if (g_variant_lookup(props, "label", "&s", &text))
      labels.push_back(text);
    // The host's click has to name the item by the id the layout gave it, so the id is picked up
    // along with the label.
    if (!labels.empty() && labels.back() == "Exit") exit_id = id;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Quorvale", "Show Messages", "-", "Settings",
                                              "User Guide", "-", "Exit"}));
  EXPECT_TRUE(tray.menus.empty()) << "no popup opened";

  // The host reports the click by item id, and it reaches the window as the plain WM_COMMAND that
  // the popup would have produced.
  ASSERT_TRUE(menu.Call("Event",
                        g_variant_new("(isvu)", exit_id, "clicked", g_variant_new_int32(0), 0u),
                        "()", 5000)
                  .ok());
  ASSERT_TRUE(PumpUntil([&] { return !tray.Commands().empty(); }));
  EXPECT_EQ(tray.Commands(), (std::vector<WPARAM>{32836}));
}

TEST_F(TrayIconBusTest, WithoutAWatcherThereIsNoTrayAndTheIconIsAddedAllTheSame) {
  StartBus();
  EXPECT_FALSE(platform::desktop::IsTrayAvailable());
  TrayWindow tray;
  // With a bus but no watcher the add still succeeds and nothing is pending; it is the lack of a
  // bus that makes Create fail.
  EXPECT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  EXPECT_FALSE(tray.IsHidden());
  EXPECT_FALSE(tray.IsPending());
  EXPECT_FALSE(platform::desktop::IsTrayAvailable());
  EXPECT_TRUE(tray.SetTooltipText("Quorvale Player\nStatus: Online"));
  // The item is exported under its name although nobody has registered it, so its properties can
  // already be read.
  EXPECT_TRUE(Reader()->NameHasOwner(ItemName())) << "a host that comes may read it";
  EXPECT_EQ(ReadString(ItemName(), "Title"), "Quorvale Player");
  EXPECT_TRUE(TrayLines().empty()) << "no watcher from the start is no news";
}

TEST_F(TrayIconBusTest, AWatcherThatComesLaterGetsTheIconAndTheWindowsHearTaskbarCreated) {
  StartBus();
  TrayWindow tray;
  ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  ASSERT_FALSE(platform::desktop::IsTrayAvailable());
  // Changed while no watcher is there, so that the last check can show the later host getting the
  // current text and not the one given to Create.
  EXPECT_TRUE(tray.SetTooltipText("Quorvale Player\nStatus: Online"));

  FakeWatcher watcher(bus->address(), Watch::kAccept);
  // The watcher's arrival is announced to the window as TaskbarCreated, and the handler answers it
  // by calling OnTaskbarCreated.
  ASSERT_TRUE(PumpUntil([&] { return tray.taskbar_created == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return watcher.registered().size() >= 1; }));
  EXPECT_TRUE(platform::desktop::IsTrayAvailable());
  EXPECT_FALSE(tray.IsHidden());
  EXPECT_FALSE(tray.IsRemoved());
  EXPECT_EQ(watcher.registered()[0], ItemName()) << "the same icon, not a second one";
  // The watcher's arrival and the window's OnTaskbarCreated could each lead to a registration;
  // together they must make one. The call is ordered behind the registrations already sent, so a
  // second one among them would be counted.
  EXPECT_EQ(Registrations(), 1u) << "the re-add asks the watcher once";
  Variant tip = Read(ItemName(), "ToolTip");
  const gchar* body = nullptr;
  g_variant_get(tip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, nullptr, &body);
  EXPECT_STREQ(body, "Status: Online") << "as last set";
}

TEST_F(TrayIconBusTest, AnIconWhoseAddFailedIsAddedWhenTheWorkAreaChangesAndABusIsThere) {
  // With an address that leads nowhere the add fails and the icon becomes pending; StartBus then
  // provides a working bus.
  world.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-bus");
  TrayWindow tray;
  EXPECT_FALSE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  EXPECT_TRUE(tray.IsPending());
  StartBus();
  FakeWatcher watcher(bus->address(), Watch::kAccept);
  ASSERT_TRUE(PumpUntil([&] { return watcher.owned(); }));
  // Runs AddPendingIcon through the handler before SendMessage returns, so the flags can be
  // checked at once. Only the watcher's own record has to be waited for.
  SendMessage(tray.hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_FALSE(tray.IsPending());
  EXPECT_FALSE(tray.IsHidden());
  EXPECT_FALSE(tray.IsRemoved());
  ASSERT_TRUE(PumpUntil([&] { return watcher.registered().size() == 1; }));
}

// A watcher that fails the icon: no tray and one line, the icon stays as it
// was, and the next watcher has it again.
class TrayIconFailingWatcherTest : public TrayIconBusTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(TrayIconFailingWatcherTest, LeavesNoTrayUntilTheNextWatcherTakesTheIcon) {
  const std::string how = GetParam();
  StartBus();
  // The icon gives up after 300 ms, while the late watcher answers after 1500 ms. The policy has
  // to be set before Create, since that is what starts the registration.
  if (how == "late") platform::desktop::SetNotifyIconPolicy({.registration_timeout_ms = 300});
  auto first = std::make_unique<FakeWatcher>(bus->address(), how == "refuses" ? Watch::kRefuse
                                                             : how == "late"  ? Watch::kLate
                                                                              : Watch::kAccept);
  ASSERT_TRUE(PumpUntil([&] { return first->owned(); }));
  TrayWindow tray;
  ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, kTrayId, false));
  if (how == "vanishes") {
    // The watcher may go only after it has taken the icon. Otherwise this would be the case
    // without a watcher from the start, which logs nothing.
    ASSERT_TRUE(PumpUntil([&] { return first->registered().size() == 1; }));
    ASSERT_TRUE(platform::desktop::IsTrayAvailable());
    first.reset();
  }
  // The log line is the one event that all three kinds of failure share, so it marks the moment
  // when the state below can be checked.
  ASSERT_TRUE(PumpUntil([&] { return !TrayLines().empty(); }));
  EXPECT_FALSE(platform::desktop::IsTrayAvailable());
  EXPECT_TRUE(tray.SetTooltipText("Quorvale Player\nStatus: Online")) << "still added";
  EXPECT_FALSE(tray.IsHidden());
  EXPECT_FALSE(tray.IsRemoved());
  EXPECT_FALSE(tray.IsPending());

  // Frees the watcher's name for the next one. After "vanishes" there is nothing left to reset;
  // after "late" the join may first wait for the sleeping answer to finish.
  first.reset();
  // Back to the defaults, so the next watcher is not held to the 300 ms limit.
  platform::desktop::SetNotifyIconPolicy({});
  FakeWatcher next(bus->address(), Watch::kAccept);
  ASSERT_TRUE(PumpUntil([&] { return next.registered().size() == 1; }));
  // Exactly one announcement: the first watcher was already there when the icon was created, so
  // only the next one's arrival counts.
  ASSERT_TRUE(PumpUntil([&] { return tray.taskbar_created == 1; }));
  EXPECT_EQ(next.registered()[0], ItemName());
  EXPECT_TRUE(platform::desktop::IsTrayAvailable());
  const std::vector<std::string> lines = TrayLines();
  // The failure is logged once, and neither the tooltip change nor the recovery adds another line
  // about the tray.
  ASSERT_EQ(lines.size(), 1u) << lines.back();
  EXPECT_TRUE(lines[0].starts_with("no tray: the watcher ")) << lines[0];
}

// These strings select the branches in the test: "vanishes" starts with a watcher that accepts,
// and the other two start with one that fails.
INSTANTIATE_TEST_SUITE_P(Watchers,
                         TrayIconFailingWatcherTest,
                         ::testing::Values("refuses", "late", "vanishes"));

}  // namespace
