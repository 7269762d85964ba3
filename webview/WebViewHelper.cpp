// qv-webview: hosts one web view inside a window of the program, as an
// XEmbed plug that is a child of the program's X window, and talks to the
// program over stdin (commands) and stdout (events) in the frames of
// platform/webview/WebViewProtocol.h. It ends when stdin closes, so it dies
// with its owner. Every navigation is put to the program first and waits
// for its answer; addresses the program may not open are refused here too.
//
//   qv-webview --parent <window id> [--menus edit] [--no-scrollbars] [--no-sandbox]
//
// --no-sandbox is for machines that cannot run WebKit's process sandbox.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtkx.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/webview/UrlPolicy.h"
#include "platform/webview/WebViewProtocol.h"

namespace {

using platform::webview::CleanText;
using platform::webview::Direction;
using platform::webview::FrameReader;
using platform::webview::IsOpenableUrl;
using platform::webview::Message;
using platform::webview::ParseNumber;

struct Helper {
  GtkWidget* plug = nullptr;
  WebKitWebView* view = nullptr;
  FrameReader reader{Direction::kToHelper};
  std::map<int, WebKitPolicyDecision*> pending;  // id -> referenced decision
  std::map<int, std::string> pending_urls;
  int next_id = 1;
  bool edit_menus_only = false;
  bool load_failed = false;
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
std::string Text(const char* text) { return CleanText(text ? text : ""); }

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is downloaded: what the view cannot show is dropped.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program decides where a new window's page goes; the view opens none.
    webkit_policy_decision_ignore(decision);
    if (!url.empty() && CleanText(url) == url) Send({"new-window", {url}});
    return TRUE;
  }
  if (url.empty() || CleanText(url) != url) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  int id = helper.next_id++;
  if (helper.next_id == 0x7FFFFFFF) helper.next_id = 1;
  g_object_ref(decision);
  helper.pending[id] = decision;
  helper.pending_urls[id] = url;
  const char* frame = webkit_navigation_action_get_frame_name(action);
  Send({"before", {std::to_string(id), url, Text(frame)}});
  return TRUE;
}

void Decide(int id, bool use) {
  auto found = helper.pending.find(id);
  if (found == helper.pending.end()) return;  // answered late for a view that moved on
  WebKitPolicyDecision* decision = found->second;
  if (use && IsOpenableUrl(helper.pending_urls[id])) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  g_object_unref(decision);
  helper.pending.erase(found);
  helper.pending_urls.erase(id);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  if (event == WEBKIT_LOAD_STARTED) helper.load_failed = false;
  if (url.empty() || CleanText(url) != url) return;
  if (event == WEBKIT_LOAD_COMMITTED) Send({"committed", {url}});
  if (event == WEBKIT_LOAD_FINISHED && !helper.load_failed) Send({"loaded", {url}});
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  helper.load_failed = true;
  std::string url = uri ? uri : "";
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;  // a stop or a newer navigation, not a failure
  }
  if (!url.empty() && CleanText(url) == url) {
    Send({"failed", {url, std::to_string(error ? error->code : 0), Text(error ? error->message : "")}});
  }
  return FALSE;
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  Send({"title", {Text(webkit_web_view_get_title(view))}});
}

void OnHistory(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer) {
  Send({"history",
        {webkit_web_view_can_go_back(helper.view) ? "1" : "0",
         webkit_web_view_can_go_forward(helper.view) ? "1" : "0"}});
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                       gpointer) {
  if (!helper.edit_menus_only) return FALSE;
  return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void Apply(const Message& message) {
  const auto& f = message.fields;
  if (message.verb == "navigate") {
    // The program checked the address; this is the second look.
    if (IsOpenableUrl(f[0])) webkit_web_view_load_uri(helper.view, f[0].c_str());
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
    GdkWindow* window = gtk_widget_get_window(helper.plug);
    if (f[0] == "1") {
      gdk_window_show(window);
    } else {
      gdk_window_hide(window);
    }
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
  while (auto message = helper.reader.Next()) Apply(*message);
  if (helper.reader.broken()) {
    fprintf(stderr, "qv-webview: bad command: %s\n", helper.reader.error().c_str());
    Quit(2);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

const char* kNoScrollbars = "::-webkit-scrollbar { display: none; }";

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
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!scrollbars) {
    webkit_user_content_manager_add_style_sheet(
        content, webkit_user_style_sheet_new(kNoScrollbars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  }
  helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(helper.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(helper.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(helper.view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(helper.view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(helper.view, "notify::title", G_CALLBACK(OnTitle), nullptr);
  g_signal_connect(helper.view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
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
  gtk_widget_show_all(helper.plug);

  g_unix_fd_add(helper.commands, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput,
                nullptr);
  Send({"ready", {}});
  gtk_main();
  for (auto& [id, decision] : helper.pending) {
    webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
  }
  return helper.exit_code;
}
