// A tray icon's menu as a host that shows menus itself reads it: the layout
// is what the icon's window tracks for a right click, recorded without a
// popup or a raised window, and the host's clicks come back as the window's
// WM_COMMAND.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/desktop/NotifyIcon.h"
#include "platform/desktop/NotifyIconMenu.h"
#include "platform/ipc/Bus.h"
#include "platform/menu/Menu.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;

// This number lies in the WM_APP range (0x8000 to 0xBFFF), so it cannot be mistaken for a system
// message that the window also records.
constexpr UINT kTrayMessage = 0x8010;
constexpr UINT kIconId = 7;
constexpr const char* kDbusMenu = "com.canonical.dbusmenu";

// RecordLine and TrayLines both take this lock around g_tray_lines, so lines may be logged on a
// thread other than the one that runs the test.
std::mutex g_log_mu;
std::vector<std::string> g_tray_lines;
// Lines of other areas are dropped, because the tests count tray lines exactly and unrelated
// logging would upset those counts.
void RecordLine(const char* area, const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (std::string(area) == "tray") g_tray_lines.push_back(text);
}
// Returns a copy made under the lock, so a test can look through it while more lines arrive.
std::vector<std::string> TrayLines() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_tray_lines;
}

// A window that owns an icon and, for a right click on it, builds its menu
// and tracks it as a tray owner does.
class MenuWindow {
 public:
  // The handler is in place before the window exists, so it can answer from the first message on.
  // It captures `this`, so the object must stay at the address where it was built; the tests
  // emplace it into the fixture's optional and do not move it.
  MenuWindow() {
    log.handler = [this](HWND hwnd, UINT message, WPARAM wParam,
                         LPARAM lParam) -> std::optional<LRESULT> {
      // The icon's callback message carries the icon's id in wParam and the mouse message in
      // lParam.
      if (message == kTrayMessage && wParam == kIconId && lParam == WM_RBUTTONUP) {
        // Counted before has_menu is looked at, so a request that opens no menu counts as well.
        ++asked;
        if (!has_menu) return 0;
        HMENU popup = Build();
        SetForegroundWindow(hwnd);
        // Without TPM_RETURNCMD a choice arrives as WM_COMMAND at hwnd instead of as the return
        // value, which is why the result is not looked at here.
        TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, 10, 10, 0, hwnd, nullptr);
        // "#32768" is the window class of Win32 popup menus, so a hit means that some menu window
        // exists at this point.
        shown_while_tracking = FindWindow("#32768", nullptr) != nullptr;
        // Destroying the popup also destroys the "&View" submenu attached to it, so the submenu
        // needs no call of its own.
        DestroyMenu(popup);
        return 0;
      }
      if (message == WM_INITMENUPOPUP) {
        // What an owner sets as the menu opens is what the host sees.
        HMENU menu = reinterpret_cast<HMENU>(wParam);
        // The message comes for each level. Item 0 is 1001 in the top menu but 1101 in the
        // submenu, so this test grays 1002 in the top menu alone, while the count below goes up
        // for both.
        if (GetMenuItemID(menu, 0) == 1001) EnableMenuItem(menu, 1002, MF_BYCOMMAND | MF_GRAYED);
        ++inits;
      }
      return std::nullopt;
    };
    hwnd = qvtest::MakeRecordingWindow(&log);
  }
  // The icon is identified by window and id together, so it is removed while the window still
  // exists. A test may have destroyed the window itself, hence the IsWindow check.
  ~MenuWindow() {
    NOTIFYICONDATA data;
    data.hWnd = hwnd;
    data.uID = kIconId;
    Shell_NotifyIcon(NIM_DELETE, &data);
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  bool AddIcon() {
    NOTIFYICONDATA data;
    data.hWnd = hwnd;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    snprintf(data.szTip, sizeof data.szTip, "Tray owner");
    return Shell_NotifyIcon(NIM_ADD, &data);
  }
  // Each request builds a new menu, so a change of `large` shows at the next one. The caller owns
  // the result and must destroy it.
  HMENU Build() const {
    HMENU view = CreatePopupMenu();
    AppendMenu(view, MF_STRING | (large ? 0 : MF_CHECKED), 1101, "&Small");
    AppendMenu(view, MF_STRING | (large ? MF_CHECKED : 0), 1102, "&Large");
    MENUITEMINFO radio;
    // The mask names the type alone, so the texts and check marks given to AppendMenu above stay
    // as they are while both items become radio items.
    radio.fMask = MIIM_FTYPE;
    radio.fType = MFT_STRING | MFT_RADIOCHECK;
    SetMenuItemInfo(view, 1101, FALSE, &radio);
    SetMenuItemInfo(view, 1102, FALSE, &radio);
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 1001, "&Open Quorvale");
    AppendMenu(popup, MF_STRING, 1002, "Show &Messages");
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    // This label exercises every conversion at once: the underscore is doubled, "&&" becomes a
    // single ampersand, and the tab with the shortcut after it is dropped, giving "Loop__name &
    // m\xC3\xB6re" in the layout.
    AppendMenu(popup, MF_STRING | MF_CHECKED, 1003, "Loop_name && m\xC3\xB6re\tCtrl+L");
    AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenu(popup, MF_STRING, 1004, "E&xit");
    SetMenuDefaultItem(popup, 1001, FALSE);
    return popup;
  }
  // Lists the commands in order of arrival. A menu choice has 0 in the high word of wParam, so the
  // whole value equals the item's id and can be compared with 1004 and the like directly.
  std::vector<WPARAM> Commands() {
    std::vector<WPARAM> out;
    for (const qvtest::Seen& seen : log.Only(WM_COMMAND))
      out.push_back(seen.wParam);
    return out;
  }

  qvtest::MessageLog log;
  HWND hwnd = nullptr;
  // When false, the window still answers the right click but tracks no menu.
  bool has_menu = true;
  // Decides which of the two radio items is checked, and so gives a test a way to change the menu
  // between two requests.
  bool large = false;
  int asked = 0;
  // One right click adds 2 here, one for the top menu and one for its submenu.
  int inits = 0;
  bool shown_while_tracking = false;
};

// One item of a layout as a line: "-" for a separator, else the label with
// " (disabled)", " [x]" (checked), " (o)" (radio on) and " >" (submenu);
// children follow, indented.
struct Node {
  gint32 id = 0;
  std::string line;
  std::vector<Node> children;
};

// "&s" borrows the text from `props`, so it is copied into the returned string before the caller
// releases them. A property that is absent or of another type reads as an empty string.
std::string StringProperty(GVariant* props, const char* name) {
  const gchar* value = nullptr;
  return g_variant_lookup(props, name, "&s", &value) ? value : "";
}

// Turns one "(ia{sv}av)" value into a Node and calls itself for the children. The layout stays the
// caller's; everything kept is copied out of it.
Node ReadNode(GVariant* layout) {
  Node node;
  GVariant *props = nullptr, *children = nullptr;
  // The "@" forms hand back new references to the properties and the children, which are released
  // at the end.
  g_variant_get(layout, "(i@a{sv}@av)", &node.id, &props, &children);
  if (StringProperty(props, "type") == "separator") {
    node.line = "-";
  } else {
    node.line = StringProperty(props, "label");
    // A property that is left out means its default: enabled here, and a toggle state of 0 below.
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled) && !enabled) node.line += " (disabled)";
    gint32 state = 0;
    g_variant_lookup(props, "toggle-state", "i", &state);
    const std::string toggle = StringProperty(props, "toggle-type");
    if (toggle == "checkmark" && state == 1) node.line += " [x]";
    if (toggle == "radio" && state == 1) node.line += " (o)";
    // The root is told apart by its id 0, since it stands for the whole menu and not for an item
    // with an arrow.
    if (StringProperty(props, "children-display") == "submenu" && node.id != 0) node.line += " >";
  }
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child sits inside a variant of its own, so it takes two steps to reach it, and each
    // step returns a reference that has to be released.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    node.children.push_back(ReadNode(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return node;
}

// The node passed in is not printed itself, so calling this with the root lists just the items.
// Each level adds two spaces, which makes a child of "_View >" read "  _Small (o)".
void Lines(const Node& node, const std::string& indent, std::vector<std::string>* out) {
  for (const Node& child : node.children) {
    out->push_back(indent + child.line);
    Lines(child, indent + "  ", out);
  }
}

// The id of the item whose line starts with `line`, depth first.
gint32 IdOf(const Node& node, const std::string& line) {
  for (const Node& child : node.children) {
    // Matching the start lets a test leave out the state marks: "_View" finds "_View >". The first
    // hit wins, so the text must be long enough to tell items apart.
    if (child.line.starts_with(line)) return child.id;
    // An id of 0 belongs to the root, so it can stand for "not found" and let the search go on
    // with the next item.
    if (gint32 id = IdOf(child, line)) return id;
  }
  return 0;
}

class NotifyIconMenuBusTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    platform::SetLogSink(RecordLine);
    {
      std::lock_guard<std::mutex> lock(g_log_mu);
      // The lines are global and outlive a fixture, so those of an earlier test are dropped before
      // this one counts.
      g_tray_lines.clear();
    }
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    served.emplace();
    reader = BusConnection::ForAddress(bus->address());
    ASSERT_TRUE(reader);
  }
  // Goes in the reverse order of SetUp, so the window removes its icon while the bus is still up,
  // and lines logged meanwhile still reach RecordLine. It also runs when an assertion in SetUp
  // failed; resetting an empty member then does nothing.
  void TearDown() override {
    window.reset();
    reader.reset();
    served.reset();
    bus.reset();
    platform::SetLogSink(nullptr);
    qvtest::WindowTest::TearDown();
  }
  // The item takes its name asynchronously; a host reads it once it is there.
  bool ItemOnBus() {
    return qvtest::PumpUntil([&] { return reader->NameHasOwner(ItemName()); }, 10s);
  }
  // The name is made of the process id and a running number: with pid 4321 the tests look for
  // "org.kde.StatusNotifierItem-4321-1". Each test adds a single icon and expects the number 1.
  static std::string ItemName() {
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  }
  CallResult Menu(const char* method, GVariant* args, const char* reply) {
    Proxy menu(reader, ItemName(), "/MenuBar", kDbusMenu);
    return menu.Call(method, args, reply, 5000);
  }
  // The whole layout; its revision in `revision`.
  Node Layout(guint32* revision = nullptr, int depth = -1, const char* only = nullptr) {
    // The call starts at item 0, the root. A depth of -1 goes down to the last level and 1 stops
    // at the root's own items. An empty name list asks for all properties. g_variant_new consumes
    // the builder, so it needs no clearing.
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    if (only) g_variant_builder_add(&names, "s", only);
    CallResult got = Menu("GetLayout", g_variant_new("(iias)", 0, depth, &names), "(u(ia{sv}av))");
    EXPECT_TRUE(got.ok()) << got.error.name << " " << got.error.message;
    // An empty node looks just like an empty menu, so the expectation above must record the
    // failure; otherwise a test that expects no children would pass on a failed call.
    if (!got.ok()) return Node{};
    GVariant* layout = nullptr;
    guint32 seen = 0;
    g_variant_get(got.reply.get(), "(u@(ia{sv}av))", &seen, &layout);
    if (revision) *revision = seen;
    Node node = ReadNode(layout);
    g_variant_unref(layout);
    return node;
  }
  // True means that the call was answered, not that an item was chosen: clicks on a separator or
  // an unknown id return true as well. The event's data and timestamp are plain zeros.
  bool Click(gint32 id, const char* event = "clicked") {
    return Menu("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u), "()").ok();
  }

  std::optional<qvtest::PrivateBus> bus;
  std::optional<ServedContext> served;
  std::shared_ptr<BusConnection> reader;
  std::optional<MenuWindow> window;
};

TEST_F(NotifyIconMenuBusTest, TheItemsMenuIsTheWindowsRightClickMenuRecordedWithoutShowingIt) {
  window.emplace();
  qvtest::MessageLog& log = window->log;
  ASSERT_TRUE(window->AddIcon());
  ASSERT_TRUE(ItemOnBus());
  qvtest::MessageLog other_log;
  // Another window holds the foreground, so the SetForegroundWindow call in the owner's handler
  // would show if it took effect during the recording.
  HWND front = qvtest::MakeRecordingWindow(&other_log, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetForegroundWindow(front);
  ASSERT_EQ(GetForegroundWindow(), front);

  Proxy properties(reader, ItemName(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties");
  CallResult menu_path = properties.Call(
      "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)", 5000);
  ASSERT_TRUE(menu_path.ok()) << menu_path.error.message;
  GVariant* path = nullptr;
  g_variant_get(menu_path.reply.get(), "(v)", &path);
  // The property has to be an object path, "o"; a plain string with the same text would not do.
  EXPECT_STREQ(g_variant_get_type_string(path), "o");
  EXPECT_STREQ(g_variant_get_string(path, nullptr), "/MenuBar");
  g_variant_unref(path);
  Proxy menu_properties(reader, ItemName(), "/MenuBar", "org.freedesktop.DBus.Properties");
  CallResult version =
      menu_properties.Call("Get", g_variant_new("(ss)", kDbusMenu, "Version"), "(v)", 5000);
  ASSERT_TRUE(version.ok()) << version.error.message;
  GVariant* number = nullptr;
  g_variant_get(version.reply.get(), "(v)", &number);
  EXPECT_EQ(g_variant_get_uint32(number), 3u);
  g_variant_unref(number);

  guint32 revision = 0;
  const Node root = Layout(&revision);
  std::vector<std::string> lines;
  Lines(root, "", &lines);
  // "Show _Messages" is disabled solely because the handler grays it on WM_INITMENUPOPUP, so this
  // also shows that the items are read after that message and not before.
  EXPECT_EQ(lines, (std::vector<std::string>{"_Open Quorvale", "Show _Messages (disabled)", "-",
                                             "Loop__name & m\xC3\xB6re [x]", "_View >",
                                             "  _Small (o)", "  _Large", "-", "E_xit"}));
  EXPECT_EQ(root.id, 0);
  EXPECT_GE(revision, 1u);
  // The two property reads and the first layout have together cost one right click.
  EXPECT_EQ(window->asked, 1);
  EXPECT_EQ(window->inits, 2) << "each level is initialised, as when it opens";
  EXPECT_FALSE(window->shown_while_tracking) << "no popup window";
  EXPECT_EQ(GetForegroundWindow(), front) << "the window was not brought to the front";
  EXPECT_TRUE(window->Commands().empty());
  // A posted WM_COMMAND would arrive no earlier than this, so the list is checked both before and
  // after pumping.
  qvtest::Pump();
  EXPECT_TRUE(window->Commands().empty()) << "nothing is chosen";
  // Two levels close but there was one tracking loop, hence 2 here and 1 below.
  EXPECT_EQ(log.Count(WM_UNINITMENUPOPUP), 2u);
  EXPECT_EQ(log.Count(WM_EXITMENULOOP), 1u);

  // Part of the tree, and some properties only.
  std::vector<std::string> shallow;
  Lines(Layout(nullptr, 1), "", &shallow);
  // The top level has five items and two separators; the full layout has nine lines because of the
  // two items under "_View".
  EXPECT_EQ(shallow.size(), 7u) << "the submenu's items are left out";
  // With just the labels asked for, the "type" property is missing too, so ReadNode cannot
  // recognise the separator and gives it an empty line instead of "-".
  const Node labels = Layout(nullptr, -1, "label");
  EXPECT_EQ(labels.children[2].line, "") << "a separator has no label";
  EXPECT_EQ(labels.children[1].line, "Show _Messages") << "no enabled property";

  // A host asking for one item's property.
  CallResult label =
      Menu("GetProperty", g_variant_new("(is)", IdOf(root, "E_xit"), "label"), "(v)");
  ASSERT_TRUE(label.ok()) << label.error.message;
  GVariant* text = nullptr;
  g_variant_get(label.reply.get(), "(v)", &text);
  EXPECT_STREQ(g_variant_get_string(text, nullptr), "E_xit");
  g_variant_unref(text);
  EXPECT_EQ(Menu("GetProperty", g_variant_new("(is)", 424242, "label"), "(v)").error.name,
            kInvalidArgs);
  // The window was made with a pointer to other_log, a local, so it has to go before that does.
  DestroyWindow(front);
}

TEST_F(NotifyIconMenuBusTest, ClickedBringsTheItemsCommandToTheOwnerAndNothingElseDoes) {
  window.emplace();
  ASSERT_TRUE(window->AddIcon());
  ASSERT_TRUE(ItemOnBus());
  const Node root = Layout();
  // The tests below index children[2] directly, so the number of items is settled first.
  ASSERT_EQ(root.children.size(), 7u);

  EXPECT_TRUE(Click(IdOf(root, "E_xit")));
  // The answer to the event does not prove that the command has reached the window, so the test
  // pumps until it is there.
  ASSERT_TRUE(qvtest::PumpUntil([&] { return window->Commands().size() == 1; }));
  EXPECT_EQ(window->Commands()[0], 1004u);
  EXPECT_TRUE(Click(IdOf(root, "_Small")));
  ASSERT_TRUE(qvtest::PumpUntil([&] { return window->Commands().size() == 2; }));
  EXPECT_EQ(window->Commands()[1], 1101u) << "a submenu's item";

  // Events that choose nothing: a disabled item, a separator, the submenu
  // itself, the root, an event other than a click, and an unknown id.
  EXPECT_TRUE(Click(IdOf(root, "Show _Messages")));
  EXPECT_TRUE(Click(root.children[2].id));
  EXPECT_TRUE(Click(IdOf(root, "_View")));
  EXPECT_TRUE(Click(0));
  EXPECT_TRUE(Click(IdOf(root, "_Open"), "hovered"));
  // The known ids above were ignored without a word; the unknown id below is what leaves a line.
  EXPECT_TRUE(TrayLines().empty());
  EXPECT_TRUE(Click(987654)) << "ignored, not refused";
  // Gives a wrongly sent command the chance to arrive before the count is checked.
  qvtest::Pump();
  EXPECT_EQ(window->Commands().size(), 2u);
  const std::vector<std::string> lines = TrayLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("987654"), std::string::npos) << lines[0];

  // A group: the known ids act, the unknown ones come back.
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", IdOf(root, "_Open"), "clicked", g_variant_new_int32(0),
                        0u);
  g_variant_builder_add(&events, "(isvu)", 555555, "clicked", g_variant_new_int32(0), 0u);
  CallResult group = Menu("EventGroup", g_variant_new("(a(isvu))", &events), "(ai)");
  ASSERT_TRUE(group.ok()) << group.error.message;
  GVariant* errors = nullptr;
  g_variant_get(group.reply.get(), "(@ai)", &errors);
  gsize count = 0;
  // The 4 is the size of one gint32. The array belongs to `errors`, so it is copied into a vector
  // before that is released.
  const auto* ids = static_cast<const gint32*>(g_variant_get_fixed_array(errors, &count, 4));
  EXPECT_EQ(std::vector<gint32>(ids, ids + count), std::vector<gint32>{555555});
  g_variant_unref(errors);
  ASSERT_TRUE(qvtest::PumpUntil([&] { return window->Commands().size() == 3; }));
  EXPECT_EQ(window->Commands()[2], 1001u);
}

TEST_F(NotifyIconMenuBusTest, AChangedMenuIsANewRevisionWhoseOldIdsReachNobody) {
  window.emplace();
  ASSERT_TRUE(window->AddIcon());
  ASSERT_TRUE(ItemOnBus());
  guint32 first = 0;
  const Node old_root = Layout(&first);
  const gint32 old_large = IdOf(old_root, "_Large");
  ASSERT_NE(old_large, 0);

  // Tells the owner that the menu is about to open and returns whether the host must read the
  // layout again.
  auto about_to_show = [&] {
    CallResult got = Menu("AboutToShow", g_variant_new("(i)", 0), "(b)");
    EXPECT_TRUE(got.ok()) << got.error.message;
    gboolean update = FALSE;
    if (got.ok()) g_variant_get(got.reply.get(), "(b)", &update);
    return update == TRUE;
  };
  EXPECT_FALSE(about_to_show()) << "the same menu again";
  guint32 same = 0;
  EXPECT_EQ(IdOf(Layout(&same), "_Large"), old_large);
  EXPECT_EQ(same, first);

  // Revisions start at 1 or above, so 0 can mean that no signal has come yet.
  std::atomic<guint32> announced{0};
  // Subscribed before the menu changes, so the signal cannot be missed. It is declared after
  // `announced`, which its callback writes to, and so is destroyed first.
  SignalSubscription updated(reader, "", "/MenuBar", kDbusMenu, "LayoutUpdated",
                             [&](auto&, auto&, GVariant* args) {
                               guint32 revision = 0;
                               g_variant_get(args, "(ui)", &revision, nullptr);
                               announced = revision;
                             });
  window->large = true;
  // Earlier calls have already raised the counter, so the next check compares with this value and
  // not with a fixed number.
  const int asked = window->asked;
  EXPECT_TRUE(about_to_show());
  EXPECT_EQ(window->asked, asked + 1);
  ASSERT_TRUE(qvtest::PumpUntil([&] { return announced != 0; }));
  guint32 second = 0;
  const Node root = Layout(&second);
  EXPECT_EQ(announced, second);
  EXPECT_GT(second, first);
  // Child 4 of the root is "_View" and its child 1 is "_Large", which now carries the radio mark
  // that "_Small" had.
  EXPECT_EQ(root.children[4].children[1].line, "_Large (o)");
  EXPECT_NE(IdOf(root, "_Large"), old_large);

  // A click on the old layout's item is stale.
  EXPECT_TRUE(Click(old_large));
  qvtest::Pump();
  EXPECT_TRUE(window->Commands().empty());
  // The stale id is treated like an unknown one: the call succeeds, a line is logged and no
  // command is sent.
  EXPECT_EQ(TrayLines().size(), 1u);
  EXPECT_TRUE(Click(IdOf(root, "_Large")));
  ASSERT_TRUE(qvtest::PumpUntil([&] { return window->Commands().size() == 1; }));
  EXPECT_EQ(window->Commands()[0], 1102u);

  // A window that opens no menu has an empty one, and one that is gone too.
  window->has_menu = false;
  EXPECT_TRUE(Layout().children.empty());
  // The fixture still holds the MenuWindow, whose destructor copes with a window that is already
  // gone.
  DestroyWindow(window->hwnd);
  EXPECT_TRUE(Layout().children.empty());
}

}  // namespace
