// GetOpenFileName and GetSaveFileName: our own dialog driven headless, and
// the portal path against a fake file chooser on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/commdlg/CommDlg.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/dialog/Dialog.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Hooks.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Label and pattern pairs, each ended by a NUL. The literal's own terminator supplies the second
// NUL that closes the list. There are two pairs, so the portal test counts two filters and the
// last has index 2.
const char kFilter[] = "Pictures\0*.jpg;*.png\0All\0*.*\0";

// Types `spec` in the name field and presses OK.
void TypeAndAccept(HWND frame, const std::string& spec) {
  SetDlgItemText(frame, kFileDialogNameId, spec.c_str());
  // Posted, not sent: the dialog's loop handles OK after the running action has returned, and a
  // message a test posts afterwards stays behind it in the queue.
  PostMessage(frame, WM_COMMAND, IDOK, 0);
}

// What the hook learns through CDN_SELCHANGE, as the picture dialog asks.
struct HookSeen {
  int selchanges = 0;
  // Both lengths are what the messages return, with the ending NUL counted: a spec of 9 characters
  // gives 10.
  LRESULT specLength = 0;
  LRESULT folderLength = 0;
  std::string spec;
  std::string folder;
  std::string title;
};
// The hook is a plain function with no context argument, so it reports through globals. SetUp
// resets them, or one test would read another's selection.
HookSeen g_hook;
// Empty leaves the title alone. The portal test sets it before the call, to see the hook's title
// reach the chooser.
std::string g_hook_title;

// The hook's window is a child of the dialog, so titles and CDM_ messages go to its parent. For
// each text it asks for the length with no buffer first, then fetches into a string of that size.
// Later notifications overwrite earlier ones, so the last selection remains.
uintptr_t RecordingHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!g_hook_title.empty()) SetWindowText(GetParent(hook), g_hook_title.c_str());
    return TRUE;
  }
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_SELCHANGE) {
    HWND frame = GetParent(hook);
    ++g_hook.selchanges;
    g_hook.specLength = SendMessage(frame, CDM_GETSPEC, 0, 0);
    g_hook.folderLength = SendMessage(frame, CDM_GETFOLDERPATH, 0, 0);
    std::string spec(static_cast<size_t>(g_hook.specLength), '\0');
    SendMessage(frame, CDM_GETSPEC, spec.size(), reinterpret_cast<LPARAM>(spec.data()));
    // The string was sized with the NUL included; going through c_str() drops it, or comparisons
    // with plain text would fail.
    g_hook.spec = spec.c_str();
    std::string folder(static_cast<size_t>(g_hook.folderLength), '\0');
    SendMessage(frame, CDM_GETFOLDERPATH, folder.size(), reinterpret_cast<LPARAM>(folder.data()));
    g_hook.folder = folder.c_str();
  }
  return 0;
}

// The strings of a double-NUL list.
std::vector<std::string> Strings(const char* block) {
  std::vector<std::string> out;
  // Each step skips one string and its NUL, and an empty string ends the walk: "a\0bc\0\0" gives
  // "a" and "bc". A block that starts with NUL gives nothing.
  for (const char* p = block; *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

// Twelve photos whose names together pass 260 characters.
std::vector<std::string> LongNames() {
  std::vector<std::string> names;
  // Ten names have 37 characters and two have 38, 446 together, so a 260-byte buffer is too short
  // whatever the folder is.
  for (int i = 0; i < 12; ++i) {
    names.push_back("holiday photo number " + std::to_string(i) + " at the sea.jpg");
  }
  return names;
}

// Builds the form the name field takes for several files, with a space between names but not
// before the first: "a.jpg" "b.jpg". No names give an empty string.
std::string Quoted(const std::vector<std::string>& names) {
  std::string spec;
  for (const auto& name : names) spec += (spec.empty() ? "\"" : " \"") + name + "\"";
  return spec;
}

// After FNERR_BUFFERTOOSMALL the first two bytes of the file buffer hold the size needed, not
// text. memcpy reads them without assuming the buffer is aligned.
uint16_t NeededSize(const char* buffer) {
  uint16_t needed;
  memcpy(&needed, buffer, sizeof needed);
  return needed;
}

// Bytes of a multi-select result: the folder and its NUL, each name and its NUL, and one NUL to
// close the list. For "/p" and "a.jpg" that is 4 + 6 = 10.
size_t ListSize(const std::string& folder, const std::vector<std::string>& names) {
  size_t size = folder.size() + 1 + 1;
  for (const auto& name : names) size += name.size() + 1;
  return size;
}

// Gives each test a folder of thirteen pictures and one sub-folder, a cleared hook record and a
// driver that acts on the dialogs while the modal call blocks.
class FileDialogTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // The portal tests set this to "on" themselves, once their private bus is running.
    world.SetEnv("QV_PORTAL", std::nullopt);
    folder = (world.Root() / "photos").string();
    // Creates the photo folder and its sub-folder in one call, so it has to come before the files
    // are written.
    fs::create_directories(folder + "/inner");
    for (const auto& name : LongNames()) qvtest::WriteFile(folder + "/" + name, "x");
    qvtest::WriteFile(folder + "/one.png", "x");
    g_hook = HookSeen{};
    g_hook_title.clear();
  }
  // Must be called before the dialog function: that one does not return until the dialog ends, so
  // an action registered later would come too late.
  void OnFrame(std::function<void(HWND)> action) { driver.OnNext(kFileDialogNameId, std::move(action)); }
  // The record keeps pointers to the caller's buffer and to the fixture's folder string; both must
  // stay alive and unmoved until the dialog call returns. The filter index counts from 1.
  OPENFILENAME Record(char* buffer, DWORD size, DWORD flags) {
    OPENFILENAME ofn;
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = flags;
    return ofn;
  }

  std::string folder;
  qvtest::DialogDriver driver;
};

TEST_F(FileDialogTest, ManyTypedNamesComeBackAsTheFolderAndEveryName) {
  const auto names = LongNames();
  OnFrame([&](HWND frame) { TypeAndAccept(frame, Quoted(names)); });
  std::vector<char> big(4096, '\0');
  OPENFILENAME ofn = Record(big.data(), DWORD(big.size()),
                            OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK);
  ofn.lpfnHook = RecordingHook;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  // A multi-select result is the folder first, then the bare names in the order they were typed.
  std::vector<std::string> expected{folder};
  expected.insert(expected.end(), names.begin(), names.end());
  EXPECT_EQ(Strings(big.data()), expected);
  // The first name starts just past the folder and its NUL.
  EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // The number of notifications is left open here; the checks below look at what the last one
  // recorded.
  EXPECT_GE(g_hook.selchanges, 1);
  EXPECT_EQ(g_hook.spec, Quoted(names)) << "the hook reads the whole selection";
  EXPECT_EQ(g_hook.specLength, LRESULT(Quoted(names).size() + 1));
  EXPECT_EQ(g_hook.folder, folder);
}

TEST_F(FileDialogTest, AShortBufferFailsWithTheSizeItNeedsAndIsNeverOverrun) {
  const auto names = LongNames();
  OnFrame([&](HWND frame) { TypeAndAccept(frame, Quoted(names)); });
  // 260 characters for the dialog and a guard area it must leave alone.
  std::vector<char> buffer(260 + 64, '#');
  // An empty string means no name to start with. The '#' bytes behind it show later whether
  // anything was written past the stated size.
  buffer[0] = '\0';
  // The record admits to 260 bytes although the vector has 324, so a write into the last 64 is
  // caught instead of corrupting memory.
  OPENFILENAME ofn = Record(buffer.data(), 260, OFN_EXPLORER | OFN_ALLOWMULTISELECT);
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(NeededSize(buffer.data()), ListSize(folder, names));
  for (size_t i = 260; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
}

// One row of the table: flags are added to OFN_EXPLORER, and a null defExt means no default
// extension is offered.
struct OneNameCase {
  const char* what;
  bool save;
  DWORD flags;
  const char* defExt;
  const char* typed;
  const char* expected;  // relative to the folder; null: refused, then cancelled
};

TEST_F(FileDialogTest, OneNameTable) {
  const OneNameCase cases[] = {
      {"open a file", false, OFN_FILEMUSTEXIST, nullptr, "one.png", "one.png"},
      {"open a missing file", false, OFN_FILEMUSTEXIST, nullptr, "missing.png", nullptr},
      {"open in a sub-folder", false, 0, nullptr, "inner/new.jpg", "inner/new.jpg"},
      {"save gets the default extension", true, 0, "jpg", "photo", "photo.jpg"},
      {"save keeps a typed extension", true, 0, "jpg", "photo.png", "photo.png"},
      {"several names without multi-select", false, 0, nullptr, "\"a.jpg\" \"b.jpg\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnFrame([&](HWND frame) {
      TypeAndAccept(frame, c.typed);
      // Without this a refused OK would leave the dialog open and the call below would never
      // return.
      PostMessage(frame, WM_COMMAND, IDCANCEL, 0);  // only reached when OK was refused
    });
    char buffer[260] = "";
    OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_EXPLORER | c.flags);
    ofn.lpstrDefExt = c.defExt;
    BOOL ok = c.save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // Checked for refused rows too: they end in a cancel, and a cancel is not an error.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    const std::string path = folder + "/" + c.expected;
    EXPECT_EQ(std::string(buffer), path);
    // Both offsets index into the buffer. For "/p/inner/new.jpg" the name starts at 9 and the
    // extension at 13, past the dot; extension() keeps the dot, hence substr(1).
    EXPECT_EQ(std::string(buffer + ofn.nFileOffset), fs::path(path).filename().string());
    EXPECT_EQ(std::string(buffer + ofn.nFileExtension), fs::path(path).extension().string().substr(1));
  }
}

TEST_F(FileDialogTest, SavingOverAFileAsksFirst) {
  for (UINT answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    bool asked = false;
    OnFrame([&](HWND frame) {
      // The question is recognised by its Yes button. Its action is registered before the name is
      // typed, since OK is what opens it. The frame is captured by value because it is a parameter
      // of the outer action, which has returned by the time this one runs.
      driver.OnNext(IDYES, [&, frame](HWND confirm) {
        asked = true;
        PostMessage(confirm, WM_COMMAND, answer, 0);
        PostMessage(frame, WM_COMMAND, IDCANCEL, 0);  // reached only after "No"
      });
      TypeAndAccept(frame, "one.png");
    });
    char buffer[260] = "";
    OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_EXPLORER | OFN_OVERWRITEPROMPT);
    // "No" returns to the open save dialog, which the queued Cancel then closes, so the call
    // reports FALSE.
    EXPECT_EQ(GetSaveFileName(&ofn), answer == IDYES ? TRUE : FALSE);
    EXPECT_TRUE(asked);
    if (answer == IDYES) {
      EXPECT_EQ(std::string(buffer), folder + "/one.png");
    }
  }
}

TEST_F(FileDialogTest, TypingAFolderOpensItAndTheListShowsTheFilterMatches) {
  std::string folderSeen;
  std::vector<std::string> listed;
  auto watcher = [&](HWND frame) {
    char text[512];
    GetDlgItemText(frame, kFileDialogFolderId, text, sizeof text);
    folderSeen = text;
    // Once the dialog shows: a snapshot to look at, then cancel.
    PostMessage(frame, WM_APP + 77, 0, 0);
  };
  // A hook has to be a plain function, so the lambda captures nothing and finds the dialog through
  // the message. The modal loop hands it messages only once the dialog is running.
  HHOOK filter = SetWindowsHookEx(WH_MSGFILTER, [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg->message == WM_APP + 77) {
      // Paints at once, so the snapshot does not depend on a WM_PAINT still waiting in the queue.
      RedrawWindow(msg->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      platform::SavePng(msg->hwnd, qvtest::SnapshotPath("commdlg-file-open"));
      PostMessage(msg->hwnd, WM_COMMAND, IDCANCEL, 0);
      // TRUE marks the message as handled, and the loop does not dispatch it to the dialog.
      return TRUE;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }, nullptr, GetCurrentThreadId());
  OnFrame([&](HWND hwnd) {
    HWND list = GetDlgItem(hwnd, kFileDialogListId);
    // The list is read before "inner" is opened, because opening a folder fills it anew.
    for (LRESULT i = 0, n = SendMessage(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
      char text[512];
      SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      listed.push_back(text);
    }
    SetDlgItemText(hwnd, kFileDialogNameId, "inner");
    // Sent, not posted: the folder change must be finished before the watcher reads the folder
    // text.
    SendMessage(hwnd, WM_COMMAND, IDOK, 0);
    watcher(hwnd);
  });
  char buffer[260] = "";
  OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_EXPLORER);
  EXPECT_FALSE(GetOpenFileName(&ofn));
  // The hook covers the whole thread and would otherwise stay in place for later tests.
  UnhookWindowsHookEx(filter);
  EXPECT_EQ(folderSeen, folder + "/inner");
  // An assertion, since the next lines index into the list.
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(listed[0], "../");
  EXPECT_EQ(listed[1], "inner/");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "one.png"), listed.end());
  // Twelve .jpg files and one.png.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const std::string& s) { return s.ends_with(".jpg") || s.ends_with(".png"); }),
            13);
}

// No action is registered for these calls: each record is expected to be turned down before a
// dialog opens.
TEST_F(FileDialogTest, BadRecordsFailWithTheirError) {
  char buffer[16] = "";
  OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_ENABLEHOOK);
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_NOHOOK);
  ofn = Record(buffer, sizeof buffer, 0);
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  ofn = Record(nullptr, 0, 0);
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

// ---- The portal, on a private bus ----

// A file chooser that answers every request at once with the files it was
// told, and remembers what it was asked.
class FakePortal {
 public:
  // Starts the portal's thread and waits until it has claimed the bus name or failed, so a test
  // cannot call the chooser too early. A response of 0 means the user accepted; 1 means cancelled.
  explicit FakePortal(std::vector<std::string> uris, guint32 response = 0)
      : uris_(std::move(uris)), response_(response) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(&ready); });
    ok_ = started.get();
  }
  ~FakePortal() {
    // The loop runs on the other thread, so the quit is handed to that thread's context. With no
    // loop, Run ends by itself and the join is enough.
    if (loop_) g_main_context_invoke(context_, [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, loop_);
    thread_.join();
  }
  bool ok() const { return ok_; }
  // Written on the portal's thread before the Response signal goes out; tests read these after the
  // dialog call has returned.
  std::string method, title;
  bool multiple = false;
  std::string currentFolder;
  size_t filterCount = 0;

 private:
  // GDBus checks incoming calls against this description. Both methods take a parent window, a
  // title and options, and return the path of a request object.
  static constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

  // Answers in the portal's two steps: the call returns a request path, then a Response signal on
  // that path carries the result. What was asked is recorded before either is sent.
  static void Call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                   const gchar* name, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    // The two strings are borrowed from the parameters, but the options come as a reference of our
    // own, released at the end.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    // Stays in use when the caller sent no token, as a failed lookup leaves the variable
    // untouched.
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    gboolean multiple = FALSE;
    g_variant_lookup(options, "multiple", "b", &multiple);
    const gchar* current = nullptr;
    if (g_variant_lookup(options, "current_folder", "^&ay", &current)) self->currentFolder = current;
    GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
    if (filters) {
      self->filterCount = g_variant_n_children(filters);
      g_variant_unref(filters);
    }
    self->method = name;
    self->title = title;
    self->multiple = multiple;
    // The request path contains the caller's unique bus name without its colon and with dots as
    // underscores: ":1.42" becomes "1_42". The caller can work out the same path and listen before
    // it calls.
    std::string who = sender + 1;
    for (char& c : who) {
      if (c == '.') c = '_';
    }
    std::string handle = std::string("/org/freedesktop/portal/desktop/request/") + who + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::vector<const char*> uris;
    for (const auto& uri : self->uris_) uris.push_back(uri.c_str());
    g_variant_builder_add(&results, "{sv}", "uris",
                          g_variant_new_strv(uris.data(), static_cast<gssize>(uris.size())));
    // The user picked the chooser's last filter.
    GVariant* offered = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
    // Echoing the last filter offered lets the save test see the index move from 1 to 2.
    if (offered && g_variant_n_children(offered) > 0) {
      GVariant* last = g_variant_get_child_value(offered, g_variant_n_children(offered) - 1);
      g_variant_builder_add(&results, "{sv}", "current_filter", last);
      g_variant_unref(last);
    }
    if (offered) g_variant_unref(offered);
    // Sent to the caller alone. Building the message consumes the results builder, so it needs no
    // clearing.
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->response_, &results), nullptr);
    g_variant_unref(options);
  }

  static GVariant* Property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GError**, gpointer) {
    // The interface declares a single property, its version, so the name is not looked at.
    return g_variant_new_uint32(3);
  }

  void Run(std::promise<bool>* ready) {
    context_ = g_main_context_new();
    // Must precede the registration below: GDBus delivers calls to the context that is the
    // thread's default when the object is registered.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    // A connection of its own, not the process's shared one, so portal and dialog meet over the
    // bus as two separate clients.
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error) : nullptr;
    bool ok = bus != nullptr;
    if (ok) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {Call, Property, nullptr, {}};
      ok = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                             &vtable, this, nullptr, nullptr) > 0;
      g_dbus_node_info_unref(node);
      // The name is claimed after the object is registered, so whoever finds the name also finds
      // the chooser. A reply of 1 means this connection owns it; a failed call leaves 0 and the
      // portal counts as not started.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      guint32 answer = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
      }
      ok = ok && answer == 1;
    }
    if (error) g_error_free(error);
    if (ok) loop_ = g_main_loop_new(context_, FALSE);
    // The loop is stored before this line, because it releases the constructor, and the destructor
    // relies on that pointer.
    ready->set_value(ok);
    if (ok) g_main_loop_run(loop_);
    if (loop_) g_main_loop_unref(loop_);
    if (bus) {
      // Closing the connection gives up the bus name, so the next fake portal can claim it.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::vector<std::string> uris_;
  guint32 response_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
};

// Percent-encodes as the portal does, so a space becomes %20. The path must be absolute, and the C
// string is copied before it is freed.
std::string Uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri;
  g_free(uri);
  return out;
}

TEST_F(FileDialogTest, PortalManyFilesReachTheHookAndTheBuffer) {
  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  world.SetEnv("QV_PORTAL", "on");
  const auto names = LongNames();
  std::vector<std::string> uris;
  for (const auto& name : names) uris.push_back(Uri(folder + "/" + name));
  // Declared after the bus and so destroyed before it: the portal leaves while its bus still runs.
  FakePortal portal(uris);
  ASSERT_TRUE(portal.ok());
  g_hook_title = "Add Photos";

  char small[260] = "";
  OPENFILENAME ofn = Record(small, sizeof small,
                            OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_ENABLEHOOK);
  ofn.lpfnHook = RecordingHook;
  // The buffer is too small on purpose: the hook must still learn the whole selection, as the
  // checks below show.
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(NeededSize(small), ListSize(folder, names));
  EXPECT_EQ(portal.method, "OpenFile");
  EXPECT_EQ(portal.title, "Add Photos") << "the hook's title";
  EXPECT_TRUE(portal.multiple);
  EXPECT_EQ(portal.currentFolder, folder);
  EXPECT_EQ(portal.filterCount, 2u);
  EXPECT_EQ(g_hook.selchanges, 1);
  EXPECT_EQ(g_hook.spec, Quoted(names));
  EXPECT_EQ(g_hook.folder, folder);

  std::vector<char> big(4096, '\0');
  // The same portal answers again with the same files, this time without a hook and with room for
  // them all.
  ofn = Record(big.data(), DWORD(big.size()), OFN_EXPLORER | OFN_ALLOWMULTISELECT);
  ASSERT_TRUE(GetOpenFileName(&ofn));
  std::vector<std::string> expected{folder};
  expected.insert(expected.end(), names.begin(), names.end());
  EXPECT_EQ(Strings(big.data()), expected);
}

TEST_F(FileDialogTest, PortalCancelAndSaveTable) {
  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  world.SetEnv("QV_PORTAL", "on");
  {
    // Response 1 is the user's cancel: the call fails, yet no error is set. The inner scope ends
    // this portal before the next one asks for the same name.
    FakePortal portal({}, 1);
    ASSERT_TRUE(portal.ok());
    char buffer[260] = "keep";
    OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_EXPLORER);
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
  }
  {
    FakePortal portal({Uri(folder + "/saved")});
    ASSERT_TRUE(portal.ok());
    char buffer[260] = "";
    OPENFILENAME ofn = Record(buffer, sizeof buffer, OFN_EXPLORER | OFN_OVERWRITEPROMPT);
    // The portal returns a name without an extension, so the default one has to be added
    // afterwards: "saved" becomes "saved.png".
    ofn.lpstrDefExt = "png";
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_EQ(portal.method, "SaveFile");
    EXPECT_EQ(std::string(buffer), folder + "/saved.png");
    EXPECT_EQ(ofn.nFilterIndex, 2u) << "the filter the user picked";
  }
}

}  // namespace
