// qv-webview: hosts one web view inside a window of the program, as an
// XEmbed plug that is a child of the program's X window, and talks to the
// program over stdin (commands) and stdout (events) in the frames of
// platform/webview/WebViewProtocol.h. It ends when stdin closes, so it dies
// with its owner. Every page a frame is about to show is put to the program
// first, with the frame (the page itself or a frame in it) and whether a
// user's action started it, and waits for the answer; addresses the program
// may not open are refused here too, before anything is asked or loaded.
//
// The navigation decision comes before WebKit tells which frame navigates,
// so the question waits for the answer's decision, which does tell: qv: and
// mailto: addresses get an empty answer of our own for it and are never
// shown. javascript: addresses run without any decision: a guard script in
// a world of its own, in every frame, stops links, forms and frames that
// lead there. A failed page (also one whose web process ended) is reported
// at once and the view steps aside, so that the program's own text shows.
//
// Keys follow the program's focus ("focus"): while the view has it, the X
// focus is in the plug, so the page takes keys wherever the pointer is;
// while it has not, keys X sends the plug (the pointer is over it) go on to
// the program's window. A click in the page and Tab past its last field
// tell the program ("focus-in", "focus-out").
//
//   qv-webview --parent <window id> [--menus edit] [--no-scrollbars] [--no-sandbox]
//
// --no-sandbox is for machines that cannot run WebKit's process sandbox.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "platform/webview/UrlPolicy.h"
#include "platform/webview/WebViewProtocol.h"

namespace {

using platform::webview::CleanText;
using platform::webview::Direction;
using platform::webview::FrameReader;
using platform::webview::IsOpenableUrl;
using platform::webview::IsProgramCommand;
using platform::webview::Message;
using platform::webview::ParseNumber;

struct Pending {
  WebKitPolicyDecision* decision;  // referenced
  std::string url;
  bool never_shown;  // a command or mail address: ignored whatever the answer
};

struct Helper {
  GtkWidget* plug = nullptr;
  WebKitWebView* view = nullptr;
  FrameReader reader{Direction::kToHelper};
  std::map<int, Pending> pending;  // by id
  // Navigations let through to their answer, oldest first, with whether a
  // user's action started them.
  std::deque<std::pair<std::string, bool>> started;
  // Addresses the program asked for, not yet seen as navigations.
  std::deque<std::string> program_urls;
  std::string last_url;  // the last openable page the main frame went to
  int next_id = 1;
  bool edit_menus_only = false;
  bool load_failed = false;
  bool shown = true;         // what the program asked for
  bool page_failed = false;  // the view steps aside until a page commits
  // Keys follow the program's focus: while the view does not have it, the
  // keys X gives us (the pointer is over the view) go to the program.
  bool focused = false;
  unsigned long parent = 0;  // the program's window
  int exit_code = 0;
  int commands = -1;  // the pipe from the program
  int events = -1;    // the pipe to the program
};

Helper helper;

void Quit(int code) {
  helper.exit_code = code;
  gtk_main_quit();
}

void Send(Message message) {
  auto frame = platform::webview::Encode(message);
  if (!frame) {
    fprintf(stderr, "qv-webview: cannot send \"%s\"\n", message.verb.c_str());
    return;
  }
  const char* data = frame->data();
  size_t left = frame->size();
  while (left > 0) {
    ssize_t n = write(helper.events, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Quit(0);  // the program is gone
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

// Text fields go through CleanText, so a page title can never break a frame.
std::string Text(const char* text) {
  return CleanText(text ? text : "");
}

// Addresses with no page of their own; the program decides what they do.
bool NeverShown(const std::string& url) {
  return IsProgramCommand(url) || g_ascii_strncasecmp(url.c_str(), "mailto:", 7) == 0;
}

bool Clean(const std::string& url) {
  return !url.empty() && CleanText(url) == url;
}

void ApplyShown() {
  GdkWindow* window = helper.plug ? gtk_widget_get_window(helper.plug) : nullptr;
  if (!window) return;
  if (helper.shown && !helper.page_failed) {
    gdk_window_show(window);
  } else {
    gdk_window_hide(window);
  }
}

void PageFailed(const std::string& url, int code, const std::string& text) {
  helper.page_failed = true;
  ApplyShown();
  std::string where = IsOpenableUrl(url) && Clean(url) ? url : helper.last_url;
  if (where.empty()) where = "about:blank";
  Send({"failed", {where, std::to_string(code), CleanText(text)}});
}

// Whether the navigation to `url` that is about to be answered was started
// by a user's action; the oldest one for the address.
bool TakeUserAction(const std::string& url) {
  for (auto it = helper.started.begin(); it != helper.started.end(); ++it) {
    if (it->first == url) {
      bool user = it->second;
      helper.started.erase(it);
      return user;
    }
  }
  return false;
}

void DecideNavigation(WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (!Clean(url) || !IsOpenableUrl(url)) {
    if (!url.empty())
      fprintf(stderr, "qv-webview: a navigation to an address that is not opened is refused\n");
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (url == "about:blank") {
    // An empty page has no answer to ask about; it shows nothing.
    webkit_policy_decision_use(decision);
    return;
  }
  bool user = webkit_navigation_action_is_user_gesture(action) &&
              !webkit_navigation_action_is_redirect(action);
  if (!user &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
    for (auto it = helper.program_urls.begin(); it != helper.program_urls.end(); ++it) {
      if (*it == url) {
        user = true;
        helper.program_urls.erase(it);
        break;
      }
    }
  }
  helper.started.emplace_back(url, user);
  // Navigations that never get an answer (stopped, replaced) are forgotten
  // in time.
  if (helper.started.size() > 64) helper.started.pop_front();
  webkit_policy_decision_use(decision);
}

void DecideResponse(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
  std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  bool never_shown = NeverShown(url);
  // Nothing is downloaded: what the view cannot show is dropped.
  if (!Clean(url) || !IsOpenableUrl(url) ||
      (!never_shown && !webkit_response_policy_decision_is_mime_type_supported(response))) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
  bool user = TakeUserAction(url);
  int id = helper.next_id++;
  if (helper.next_id == 0x7FFFFFFF) helper.next_id = 1;
  g_object_ref(decision);
  helper.pending[id] = Pending{decision, url, never_shown};
  Send({"before", {std::to_string(id), url, main ? "main" : "sub", user ? "1" : "0"}});
}

gboolean OnDecidePolicy(WebKitWebView*,
                        WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type,
                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    DecideResponse(decision);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program decides where a new window's page goes; the view opens none.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string url =
        webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    webkit_policy_decision_ignore(decision);
    if (Clean(url) && IsOpenableUrl(url)) Send({"new-window", {url}});
  } else {
    DecideNavigation(decision);
  }
  return TRUE;
}

void Decide(int id, bool use) {
  auto found = helper.pending.find(id);
  if (found == helper.pending.end()) return;  // answered late for a view that moved on
  Pending pending = std::move(found->second);
  helper.pending.erase(found);
  if (use && !pending.never_shown && IsOpenableUrl(pending.url)) {
    webkit_policy_decision_use(pending.decision);
  } else {
    webkit_policy_decision_ignore(pending.decision);
  }
  g_object_unref(pending.decision);
}

// An empty answer for the addresses that are never shown, so that their
// navigation gets to the decision that names its frame.
void OnNeverShownRequest(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* empty = g_memory_input_stream_new();
  webkit_uri_scheme_request_finish(request, empty, 0, "text/plain");
  g_object_unref(empty);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) helper.load_failed = false;
  if (!url.empty() && (!IsOpenableUrl(url) || !Clean(url))) {
    // Only a redirect gets here (navigations are refused before they
    // start): its page never shows, nor is its address reported.
    if (!helper.load_failed) {
      helper.load_failed = true;
      webkit_web_view_stop_loading(view);
      PageFailed(helper.last_url, platform::webview::kFailedRefused,
                 "The page went to an address that is not opened.");
    }
    return;
  }
  if (url.empty()) return;
  if (event == WEBKIT_LOAD_STARTED && !NeverShown(url)) helper.last_url = url;
  if (event == WEBKIT_LOAD_COMMITTED) {
    helper.last_url = url;
    helper.page_failed = false;
    ApplyShown();
    Send({"committed", {url}});
  }
  if (event == WEBKIT_LOAD_FINISHED && !helper.load_failed) Send({"loaded", {url}});
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  bool was_failed = helper.load_failed;
  helper.load_failed = true;
  // A stop, a newer navigation or our own "ignore" is not a failure.
  if (was_failed || !error ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return TRUE;
  }
  // No error page of WebKit's: it would load at the failed address.
  PageFailed(uri ? uri : "", error->code, Text(error->message));
  return TRUE;
}

void OnWebProcessTerminated(WebKitWebView* view,
                            WebKitWebProcessTerminationReason reason,
                            gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "The page used too much memory and was stopped."
                        : "The page stopped: its web process ended.";
  helper.load_failed = true;
  PageFailed(uri ? uri : "", platform::webview::kFailedProcessEnded, why);
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  Send({"title", {Text(webkit_web_view_get_title(view))}});
}

void OnHistory(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer) {
  Send({"history",
        {webkit_web_view_can_go_back(helper.view) ? "1" : "0",
         webkit_web_view_can_go_forward(helper.view) ? "1" : "0"}});
}

gboolean OnContextMenu(WebKitWebView*,
                       WebKitContextMenu*,
                       GdkEvent*,
                       WebKitHitTestResult* hit,
                       gpointer) {
  if (!helper.edit_menus_only) return FALSE;
  return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

Window PlugWindow() {
  GdkWindow* window = helper.plug ? gtk_widget_get_window(helper.plug) : nullptr;
  return window ? GDK_WINDOW_XID(window) : 0;
}

// The X focus goes into the view or back to the program's window.
void SetFocused(bool focused) {
  helper.focused = focused;
  Window plug = PlugWindow();
  if (!plug) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  gdk_x11_display_error_trap_push(gdk_display);
  if (focused) {
    gtk_widget_grab_focus(GTK_WIDGET(helper.view));
    XSetInputFocus(display, plug, RevertToParent, CurrentTime);
  } else {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == plug) XSetInputFocus(display, helper.parent, RevertToParent, CurrentTime);
  }
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
  if (helper.focused) return FALSE;
  // Not ours: the key goes to the program's window as X would have sent it.
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XEvent forward{};
  forward.xkey.type = event->type == GDK_KEY_PRESS ? KeyPress : KeyRelease;
  forward.xkey.display = display;
  forward.xkey.window = helper.parent;
  forward.xkey.root = DefaultRootWindow(display);
  forward.xkey.time = event->time;
  forward.xkey.state = event->state & 0x1FFF;
  forward.xkey.keycode = event->hardware_keycode;
  forward.xkey.same_screen = True;
  XSendEvent(display, helper.parent, False, NoEventMask, &forward);
  XFlush(display);
  return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton*, gpointer) {
  // A click in the page is the user putting the focus there.
  if (!helper.focused) {
    SetFocused(true);
    Send({"focus-in", {}});
  }
  return FALSE;
}

// WebKit hands the focus to the plug when Tab moves past the page's last
// (or first) field; the plug's own answer would put it back into the page.
// It goes on in the program instead.
gboolean OnPlugFocus(GtkWidget*, GtkDirectionType direction, gpointer) {
  if (!helper.focused) return FALSE;
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  helper.focused = false;
  Send({"focus-out", {direction == GTK_DIR_TAB_BACKWARD ? "prev" : "next"}});
  return TRUE;
}

void Apply(const Message& message) {
  const auto& f = message.fields;
  if (message.verb == "navigate") {
    // The program checked the address; this is the second look.
    if (IsOpenableUrl(f[0])) {
      helper.program_urls.push_back(f[0]);
      if (helper.program_urls.size() > 16) helper.program_urls.pop_front();
      webkit_web_view_load_uri(helper.view, f[0].c_str());
    }
  } else if (message.verb == "decide") {
    Decide(static_cast<int>(*ParseNumber(f[0], 1, 0x7FFFFFFF)), f[1] == "use");
  } else if (message.verb == "bounds") {
    int x = static_cast<int>(*ParseNumber(f[0], -32768, 32767));
    int y = static_cast<int>(*ParseNumber(f[1], -32768, 32767));
    int width = std::max<int>(1, static_cast<int>(*ParseNumber(f[2], 0, 32767)));
    int height = std::max<int>(1, static_cast<int>(*ParseNumber(f[3], 0, 32767)));
    gtk_window_resize(GTK_WINDOW(helper.plug), width, height);
    gdk_window_move_resize(gtk_widget_get_window(helper.plug), x, y, width, height);
  } else if (message.verb == "show") {
    helper.shown = f[0] == "1";
    ApplyShown();
  } else if (message.verb == "focus") {
    SetFocused(f[0] == "1");
  } else if (message.verb == "stop") {
    webkit_web_view_stop_loading(helper.view);
  }
}

gboolean OnInput(gint fd, GIOCondition, gpointer) {
  char buffer[8192];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    Quit(0);  // the owner closed the pipe or died
    return G_SOURCE_REMOVE;
  }
  helper.reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  while (auto message = helper.reader.Next())
    Apply(*message);
  if (helper.reader.broken()) {
    fprintf(stderr, "qv-webview: bad command: %s\n", helper.reader.error().c_str());
    Quit(2);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

const char* kNoScrollbars = "::-webkit-scrollbar { display: none; }";

// Runs in a world of its own in every frame, so the page can neither see
// nor undo it, and uses that world's own URL parser.
const char* kScriptAddressGuard = R"JS((function () {
  function isScript(address) {
    try { return new URL(address, document.baseURI).protocol === "javascript:"; }
    catch (e) { return false; }
  }
  function onActivate(event) {
    var path = event.composedPath ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; ++i) {
      var node = path[i];
      if ((node.localName === "a" || node.localName === "area") && node.hasAttribute("href") &&
          isScript(node.getAttribute("href"))) {
        event.preventDefault();
        return;
      }
    }
  }
  addEventListener("click", onActivate, true);
  addEventListener("auxclick", onActivate, true);
  addEventListener("submit", function (event) {
    var form = event.target;
    if (form && form.getAttribute && form.hasAttribute("action") && isScript(form.getAttribute("action")))
      event.preventDefault();
  }, true);
  function blank(node) {
    if (node.localName === "iframe" || node.localName === "frame") {
      var src = node.getAttribute("src");
      if (src !== null && isScript(src)) node.setAttribute("src", "about:blank");
    }
  }
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === "attributes") { blank(record.target); return; }
      record.addedNodes.forEach(function (node) {
        if (node.nodeType !== 1) return;
        blank(node);
        node.querySelectorAll("iframe, frame").forEach(blank);
      });
    });
  }).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ["src"]});
})();)JS";

int Usage() {
  fprintf(stderr,
          "usage: qv-webview --parent <window id> [--menus edit] [--no-scrollbars] "
          "[--no-sandbox]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The pipe closing ends us; the signal only covers an owner that dies
  // before it could close anything.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  signal(SIGPIPE, SIG_IGN);

  unsigned long parent = 0;
  bool sandbox = true;
  bool scrollbars = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--parent" && i + 1 < argc) {
      auto id = ParseNumber(argv[++i], 1, 0xFFFFFFFF);
      if (!id) return Usage();
      parent = static_cast<unsigned long>(*id);
    } else if (arg == "--menus" && i + 1 < argc && std::string(argv[i + 1]) == "edit") {
      helper.edit_menus_only = true;
      ++i;
    } else if (arg == "--no-scrollbars") {
      scrollbars = false;
    } else if (arg == "--no-sandbox") {
      sandbox = false;
    } else {
      return Usage();
    }
  }
  if (parent == 0) return Usage();
  helper.parent = parent;

  // The pipes move to descriptors of their own that WebKit's processes do
  // not inherit, and whatever a library prints goes to stderr, never into
  // the protocol.
  helper.commands = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  helper.events = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (helper.commands < 0 || helper.events < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 ||
      dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    fprintf(stderr, "qv-webview: cannot set up its pipes\n");
    return 1;
  }
  close(null);
  if (!sandbox) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);

  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "qv-webview: cannot open the display\n");
    return 1;
  }

  WebKitWebContext* context = webkit_web_context_new();
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  for (const char* scheme : {"qv", "mailto"}) {
    webkit_web_context_register_uri_scheme(context, scheme, OnNeverShownRequest, nullptr, nullptr);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new_for_world(
                   kScriptAddressGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "qv-guard", nullptr, nullptr));
  if (!scrollbars) {
    webkit_user_content_manager_add_style_sheet(
        content, webkit_user_style_sheet_new(kNoScrollbars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  }
  helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(helper.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  g_signal_connect(helper.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(helper.view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(helper.view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(helper.view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  g_signal_connect(helper.view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(helper.view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                   nullptr);
  g_signal_connect(webkit_web_view_get_back_forward_list(helper.view), "changed",
                   G_CALLBACK(OnHistory), nullptr);

  helper.plug = gtk_plug_new(static_cast<Window>(parent));
  if (!gtk_plug_get_embedded(GTK_PLUG(helper.plug))) {
    fprintf(stderr, "qv-webview: window %lu cannot take the view\n", parent);
    return 1;
  }
  gtk_container_add(GTK_CONTAINER(helper.plug), GTK_WIDGET(helper.view));
  g_signal_connect(helper.plug, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { Quit(0); }),
                   nullptr);
  g_signal_connect(helper.plug, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(helper.plug, "key-release-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(helper.view, "button-press-event", G_CALLBACK(OnButton), nullptr);
  g_signal_connect(helper.plug, "focus", G_CALLBACK(OnPlugFocus), nullptr);
  gtk_widget_show_all(helper.plug);

  g_unix_fd_add(helper.commands, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput,
                nullptr);
  Send({"ready", {}});
  gtk_main();
  for (auto& [id, pending] : helper.pending) {
    webkit_policy_decision_ignore(pending.decision);
    g_object_unref(pending.decision);
  }
  return helper.exit_code;
}
