/*
 * Serves a small set of named texts out of memory: a map from support file name to body, plus an
 * optional version text, both guarded by one mutex. FillDefaults loads the built-in texts below
 * and puts the caller's base address into kDocs; Set, Remove and SetVersionText then change single
 * entries. Answer cuts the name out of a request path, looks it up in what is held at that moment,
 * and fills a Reply or throws a 404 ServiceError. A change therefore shows in the next request,
 * and before FillDefaults or a setter has run there is nothing to serve.
 */
#include "devservice/SupportFiles.h"

#include <cstring>

namespace devservice {

namespace {

// Relative entries, which the client completes with its site base (this
// stand-in), and the network page on this stand-in too: nothing the file
// names leaves loopback.
const char kDocs[] = R"xml(<vars>
  <var name="infoPath" url="/support/info"/>
  <var name="supportPath" url="/client/win/(v)/support"/>
  <var name="quickhelpPath" url="/client/win/(v)/support/quickhelp"/>
</vars>
<qvdoc name="summary" url="<infoPath>/summary.html"/>
<qvdoc name="privacy" url="<infoPath>/privacy.html"/>
<qvdoc name="menus" url="<supportPath>/menus.xml"/>
<qvdoc name="invite" url="<supportPath>/invitemail.txt"/>
<qvdoc name="tips" url="<supportPath>/tips.xml"/>
<qvdoc name="welcome" url="<supportPath>/welcome/welcome.htm"/>
<qvdoc name="quickhelp" url="<quickhelpPath>/index.html"/>
<qvdoc name="networkpage" url="@BASE@/qv_player/"/>
)xml";

// Holds three sibling top-level elements, menus, features and dialogsinfo, so a parser that
// insists on a single root element cannot take it as one document. It is served exactly as
// written; FillDefaults replaces nothing in it.
const char kMenus[] = R"xml(<menus>
  <menulayout name="CreateBtn">
    <menu name="Create a Loop from My Photos..." cmd="createLoop(1);"/>
    <menu name="-"/>
    <menu name="Open the Studio" cmd="openWindow('thumbnails', 0);"/>
    <menu name="-"/>
    <menu name="Open the Menu Tray" cmd="openWindow('navtray', 1);"/>
  </menulayout>
  <menulayout name="ShareBtn">
    <menu name="Invite by E-mail..." cmd="shareLoopEmail(3);"/>
    <menu name="Copy the Invitation..." cmd="shareLoopEmail(4);"/>
    <menu name="-"/>
    <menu name="Open the Menu Tray" cmd="openWindow('navtray', 1);"/>
  </menulayout>
  <menulayout name="NetworkBtn">
    <menu name="Enter Loop Ticket..." cmd="enterLoopTicket(1);"/>
    <menu name="-"/>
    <menu name="Open the Menu Tray" cmd="openWindow('navtray', 1);"/>
  </menulayout>
  <menulayout name="OptionsBtn">
    <menu name="Display Modes">
      <menu name="Standard" cmd="openWindow('displaymode', 0);"/>
      <menu name="Mini" cmd="openWindow('displaymode', 1);"/>
      <menu name="Pocket" cmd="openWindow('displaymode', 2);"/>
    </menu>
    <menu name="Screen Saver..." cmd="openWindow('screensaver');" id="32842"/>
    <menu name="Messages..." cmd="openWindow('messages');"/>
    <menu name="My Profile..." cmd="openWindow('profile');"/>
    <menu name="Settings..." cmd="openWindow('settings', 0);"/>
    <menu name="-"/>
    <menu name="Help" cmd="openWindow('help');"/>
    <menu name="Support" cmd="openURL(1, '/support/index.html', 1);"/>
    <menu name="About..." cmd="openWindow('about');"/>
    <menu name="-"/>
    <menu name="Exit" cmd="playerCmd('exit');"/>
  </menulayout>
</menus>
<features>
  <traysize width="827" height="120" captionheight="22" offsetx="20" groupspacing="5" itemspacing="2"/>
  <trayinfo backcolor="2B2B2B" userolloverback="3C3C3C"/>
  <font name="item" face="Sans" height="11" bold="0" color="CCCCCC" over="FFFFFF" down="FFCC33" disabled="777777"/>
  <font name="caption" face="Sans" height="12" bold="1" color="FFFFFF"/>
  <featuregroup name="Loops">
    <menu name="Create a Loop" cmd="createLoop(1);"/>
    <menu name="Enter Loop Ticket" cmd="enterLoopTicket(1);"/>
    <menu name="Now Playing" cmd="looppopup"/>
  </featuregroup>
  <featuregroup name="Share">
    <menu name="Invite by E-mail" cmd="shareLoopEmail(3);"/>
    <menulayout name="More Ways">
      <menu name="Copy the Invitation" cmd="shareLoopEmail(4);"/>
    </menulayout>
  </featuregroup>
  <featuregroup name="Options">
    <menu name="Settings" cmd="openWindow('settings', 0);"/>
    <menu name="Messages" cmd="openWindow('messages');"/>
    <menu name="Help" cmd="openWindow('help');"/>
  </featuregroup>
</features>
<dialogsinfo>
  <dialog name="welcome" width="552" height="540"/>
</dialogsinfo>
)xml";

// The actions of the tips (playeropen, join, add) reappear as attributes of the delay element, so
// a tip with a new action needs a look at both places.
const char kTips[] = R"xml(<helptips>
  <tips>
    <tip id="1" impressions="3" context="all" target="player" actions="playeropen">Click a photo to see it larger.</tip>
    <tip id="2" impressions="3" context="all" target="player" actions="join">You joined a loop: its new photos come to you by themselves.</tip>
    <tip id="3" impressions="2" context="subscriber" target="player" actions="add">Drop photos on the player to add them to a loop.</tip>
  </tips>
  <tipwindow>
    <font name="message" face="Sans" height="11" color="FFFFFF"/>
    <delay timeout="5" playeropen="3" join="1" add="1"/>
    <display show="8"/>
  </tipwindow>
</helptips>
)xml";

// The words in angle brackets go out unchanged: neither FillDefaults nor Answer fills them in, so
// the reader of the file has to.
const char kInvite[] =
    "<<Type your message here!>>\n"
    "\n"
    "To join the \"<title>\" photo loop, click on this link:\n"
    "<link>\n"
    "\n"
    "Or enter this loop ticket in the player: <ticket>\n"
    "\n"
    "<user>\n";

// The page states its charset itself because ContentType yields a bare "text/html" without one.
const char kWelcome[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Welcome</title></head>\n"
    "<body><h1>Welcome</h1><p>Join a loop with its ticket, or make one of your own.</p>"
    "</body></html>\n";

const char kQuickHelp[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quick help</title></head>\n"
    "<body><h1>Quick help</h1><p>The player shows the loops you joined; the buttons below it "
    "make, share and manage them.</p></body></html>\n";

// The length test must come first: for a text shorter than the suffix, text.size() - n would wrap
// around and compare would throw. For "tips.xml" and ".xml" it compares the 4 characters from
// position 4.
bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// Has to list the same names that FillDefaults stores; the two are kept in step by hand.
std::vector<std::string> SupportFiles::DefaultNames() {
  return {"docs.xml",       "menus.xml",           "tips.xml",
          "invitemail.txt", "welcome/welcome.htm", "quickhelp/index.html"};
}

// Overwrites the six default names and the version text, but leaves other names added through Set
// in place. Calling it again brings back defaults that were replaced or removed.
void SupportFiles::FillDefaults(const std::string& appVersion, const std::string& secureBase) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string docs = kDocs;
  // Replaces the first placeholder only, and relies on kDocs containing it: without a match, find
  // gives npos and replace throws std::out_of_range.
  docs.replace(docs.find("@BASE@"), strlen("@BASE@"), secureBase);
  files_["docs.xml"] = docs;
  files_["menus.xml"] = kMenus;
  files_["tips.xml"] = kTips;
  files_["invitemail.txt"] = kInvite;
  files_["welcome/welcome.htm"] = kWelcome;
  files_["quickhelp/index.html"] = kQuickHelp;
  versionText_ = appVersion + "\n";
}

// Adds the name if it is new and replaces the body otherwise. The name is not checked, so one that
// no support path leads to is just never found.
void SupportFiles::Set(const std::string& name, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[name] = std::move(body);
}

// Removing a name that is not held does nothing; afterwards Answer gives 404 for it.
void SupportFiles::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(name);
}

void SupportFiles::SetVersionText(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(mutex_);
  versionText_ = std::move(text);
}

// Decides by the ending alone, case-sensitively, so "A.XML" falls through to
// application/octet-stream. Both ".htm" and ".html" are tested because neither is a suffix of the
// other.
std::string SupportFiles::ContentType(const std::string& name) {
  if (EndsWith(name, ".xml")) return "text/xml";
  if (EndsWith(name, ".txt")) return "text/plain";
  if (EndsWith(name, ".htm") || EndsWith(name, ".html")) return "text/html";
  if (EndsWith(name, ".png")) return "image/png";
  if (EndsWith(name, ".jpg")) return "image/jpeg";
  return "application/octet-stream";
}

// The lock is held for the whole lookup, since found points into the map and a concurrent Remove
// would invalidate it. Leaving by return or by exception releases it.
Reply SupportFiles::Answer(const std::string& path) {
  Reply reply;
  std::lock_guard<std::mutex> lock(mutex_);
  // The version path has no "/support/" part, so it must be answered before the general parsing,
  // which would turn it into a 404.
  if (path == kVersionPath) {
    if (!versionText_) throw ServiceError(404, Reason::kUnknownResource, "no version text");
    reply.contentType = ContentType(path);
    reply.body = *versionText_;
    return reply;
  }
  // "/client/win/<v>/support/<name>"; the routes only pass such paths.
  static constexpr char kPrefix[] = "/client/win/";
  // sizeof counts the terminating zero, so the search starts at 12, the length of the prefix. In
  // "/client/win/5/support/menus.xml" it finds 13, and the name starts at 13 + 9 = 22.
  size_t support = path.find("/support/", sizeof kPrefix - 1);
  std::string name;
  // The first slash after the prefix must be the one that opens "/support/", which keeps the
  // version to one segment: "/client/win/a/b/support/x" is not accepted. An empty version passes
  // as "/client/win//support/x", with both searches giving 12. Slashes after "/support/" stay in
  // the name, as "welcome/welcome.htm" needs.
  if (path.rfind(kPrefix, 0) == 0 && support != std::string::npos &&
      path.find('/', sizeof kPrefix - 1) == support) {
    name = path.substr(support + strlen("/support/"));
  }
  // A path that failed the test above arrives here with an empty name and normally ends in the
  // same 404 as an unknown file.
  auto found = files_.find(name);
  if (found == files_.end()) {
    throw ServiceError(404, Reason::kUnknownResource, "no support file " + path);
  }
  reply.contentType = ContentType(name);
  reply.body = found->second;
  return reply;
}

}  // namespace devservice
