/*
 * Offers a window's popup menu to a tray host over com.canonical.dbusmenu. The Ask callback
 * supplies the menu as a snapshot; Refresh compares it with the last one and, when it differs,
 * numbers the items anew and raises the revision. The D-Bus handlers built in the constructor all
 * work on one State: laying out or opening the root refreshes the snapshot, other requests are
 * answered from it, and a click becomes a WM_COMMAND posted to the menu's owner. Entries point
 * into the snapshot, so the two are replaced together.
 */
#include "platform/desktop/NotifyIconMenu.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <vector>

#include "platform/Log.h"
#include "platform/window/Messages.h"

namespace platform::desktop {

namespace {

using platform::menu::CapturedItem;
using platform::menu::CapturedMenu;

constexpr const char* kDbusMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kDbusMenuXml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The item pointer leads into State::menu and holds only until the next new revision; children are
// ids in menu order.
struct MenuEntry {
  const CapturedItem* item = nullptr;  // null for the root
  std::vector<gint32> children;
};

std::string MenuUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

std::set<std::string> NameSet(GVariant* names) {
  std::set<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name))
    out.insert(name);
  return out;
}

}  // namespace

// Turns a Win32 menu text into a dbusmenu label, where '_' instead of '&' marks the access key:
// "&Open\tCtrl+O" becomes "_Open" and "Save && go_on" becomes "Save & go__on".
std::string DbusMenuLabel(std::string_view text) {
  // The part after a tab is the shortcut's text and is left out; without a tab the whole text
  // stays.
  text = text.substr(0, text.find('\t'));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A literal underscore is doubled, or the host would take it for an access key mark.
    if (c == '_') {
      out += "__";
    } else if (c != '&') {
      out += c;
    } else if (i + 1 < text.size()) {
      // The second '&' of a pair is skipped so that it is not read as a mark itself; a single '&'
      // at the very end marks nothing and is dropped.
      out += text[i + 1] == '&' ? '&' : '_';
      if (text[i + 1] == '&') ++i;
    }
  }
  return out;
}

struct NotifyIconMenu::State {
  std::shared_ptr<ipc::BusConnection> bus;
  std::string path;
  Ask ask;
  // Makes the first Refresh count as a new revision even when the menu is empty.
  bool asked = false;
  CapturedMenu menu;
  guint32 revision = 0;
  // Runs on across revisions: three items numbered 1 to 3 are followed by 4 and up, so a late
  // click from an old layout finds no entry rather than a different item.
  gint32 next_id = 1;
  // Id 0 is the root, present before the window was ever asked and after each Refresh.
  std::map<gint32, MenuEntry> entries{{0, MenuEntry{}}};
  std::unique_ptr<ipc::ExportedObject> object;
  std::unique_ptr<ipc::SignalEmitter> emitter;

  // Numbers depth first, each item before its children: File with Open and Exit, then Help, become
  // 1, 2, 3 and 4. Pointers to entries stay valid while more are added, because a std::map does
  // not move its nodes.
  void Number(const std::vector<CapturedItem>& items, MenuEntry* parent) {
    for (const CapturedItem& item : items) {
      if (next_id == INT_MAX) next_id = 1;
      const gint32 id = next_id++;
      parent->children.push_back(id);
      MenuEntry& entry = entries[id];
      entry.item = &item;
      Number(item.children, &entries[id]);
    }
  }

  // Asks the window for its menu again; true when it is a new revision.
  bool Refresh() {
    // No callback or no captured menu counts as an empty menu, so the old items are not kept.
    std::optional<CapturedMenu> fresh = ask ? ask() : std::nullopt;
    CapturedMenu now = fresh ? std::move(*fresh) : CapturedMenu{};
    // An equal menu keeps its ids and revision, so the host's layout stays good.
    if (asked && now == menu) return false;
    asked = true;
    // The old entries point into the menu replaced here, so they are all rebuilt before anything
    // reads them.
    menu = std::move(now);
    ++revision;
    entries.clear();
    entries[0] = MenuEntry{};
    Number(menu.items, &entries[0]);
    return true;
  }

  const MenuEntry* Find(gint32 id) const {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
  }

  // An empty `wanted` means every property the item has.
  GVariant* Properties(const MenuEntry& entry, const std::set<std::string>& wanted) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
      if (wanted.empty() || wanted.count(name)) {
        g_variant_builder_add(&builder, "{sv}", name, value);
      } else {
        // The value was created before the name was checked and still floats; taking the reference
        // and dropping it frees it.
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    const CapturedItem* item = entry.item;
    if (!item) {
      add("children-display", g_variant_new_string("submenu"));
    } else if (item->separator) {
      add("type", g_variant_new_string("separator"));
      add("visible", g_variant_new_boolean(TRUE));
    } else {
      add("type", g_variant_new_string("standard"));
      add("label", g_variant_new_string(MenuUtf8(DbusMenuLabel(item->text)).c_str()));
      add("enabled", g_variant_new_boolean(item->enabled));
      add("visible", g_variant_new_boolean(TRUE));
      // An unchecked item has no toggle properties, so GetProperty answers an error for them.
      if (item->checked) {
        add("toggle-type", g_variant_new_string(item->radio ? "radio" : "checkmark"));
        add("toggle-state", g_variant_new_int32(1));
      }
      if (item->submenu) add("children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }

  // (ia{sv}av), children `depth` levels down (-1: all).
  GVariant* Layout(gint32 id, int depth, const std::set<std::string>& wanted) const {
    // The id must exist: the GetLayout handler checks it first, and child ids come from the same
    // entries.
    const MenuEntry& entry = *Find(id);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // With depth 1 the direct children come with empty child lists of their own; a negative depth
    // is passed on as -1 and so never runs out.
    if (depth != 0) {
      for (gint32 child : entry.children)
        g_variant_builder_add(&children, "v", Layout(child, depth < 0 ? -1 : depth - 1, wanted));
    }
    return g_variant_new("(i@a{sv}av)", id, Properties(entry, wanted), &children);
  }

  // Whether the id is known.
  bool OnEvent(gint32 id, const std::string& event) {
    const MenuEntry* entry = Find(id);
    if (!entry) {
      platform::LogWarning("tray", "menu event %s for item %d, which is not in revision %u",
                           event.c_str(), id, revision);
      return false;
    }
    // Other events, such as "opened", and a click on the root need no action, but the id is known.
    if (event != "clicked" || !entry->item) return true;
    const CapturedItem& item = *entry->item;
    if (item.separator || item.submenu || !item.enabled) return true;
    // The same message a chosen Win32 menu item gives: the command in the low word, 0 in the high
    // word for a menu. It is posted, so the reply does not wait for the command to run.
    if (IsWindow(menu.owner))
      PostMessage(menu.owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(item.id), 0), 0);
    return true;
  }

  ipc::DbusError Unknown(gint32 id) const {
    return ipc::DbusError{ipc::kInvalidArgs, "no menu item " + std::to_string(id) +
                                                 " in revision " + std::to_string(revision)};
  }

  // Parent 0 means the whole tree, as a new revision renumbers the items.
  void Announce() { emitter->Emit("LayoutUpdated", g_variant_new("(ui)", revision, 0)); }
};

NotifyIconMenu::NotifyIconMenu(std::shared_ptr<ipc::BusConnection> bus, std::string path, Ask ask)
    : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->bus = bus;
  s->path = std::move(path);
  s->ask = std::move(ask);
  ipc::MethodTable methods{
      {"GetLayout",
       [s](const ipc::Call& call) -> ipc::Answer {
         gint32 parent = 0, depth = -1;
         GVariant* names = nullptr;
         g_variant_get(call.args, "(ii@as)", &parent, &depth, &names);
         ipc::Variant hold = ipc::Variant::Take(names);
         // Asking for the root fetches the menu anew. A submenu is answered from the snapshot: a
         // refresh could renumber the items and make the requested parent unknown.
         if (parent == 0) s->Refresh();
         if (!s->Find(parent)) return s->Unknown(parent);
         return g_variant_new("(u@(ia{sv}av))", s->revision,
                              s->Layout(parent, depth, NameSet(names)));
       }},
      {"GetGroupProperties",
       [s](const ipc::Call& call) -> ipc::Answer {
         GVariant *ids = nullptr, *names = nullptr;
         g_variant_get(call.args, "(@ai@as)", &ids, &names);
         ipc::Variant hold_ids = ipc::Variant::Take(ids), hold_names = ipc::Variant::Take(names);
         const std::set<std::string> wanted = NameSet(names);
         std::vector<gint32> list;
         gsize count = 0;
         const auto* raw =
             static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
         list.assign(raw, raw + count);
         // No ids asks for every item, the root included.
         if (list.empty()) {
           for (const auto& [id, entry] : s->entries)
             list.push_back(id);
         }
         GVariantBuilder builder;
         g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
         // Ids not in this revision are left out of the answer, not reported.
         for (gint32 id : list) {
           if (const MenuEntry* entry = s->Find(id))
             g_variant_builder_add(&builder, "(i@a{sv})", id, s->Properties(*entry, wanted));
         }
         return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder));
       }},
      {"GetProperty",
       [s](const ipc::Call& call) -> ipc::Answer {
         gint32 id = 0;
         const gchar* name = nullptr;
         g_variant_get(call.args, "(i&s)", &id, &name);
         const MenuEntry* entry = s->Find(id);
         if (!entry) return s->Unknown(id);
         // Builds just the one property asked for, so the lookup misses when the item does not
         // have it.
         ipc::Variant all = ipc::Variant::Take(s->Properties(*entry, {name}));
         GVariant* value = g_variant_lookup_value(all.get(), name, nullptr);
         if (!value)
           return ipc::DbusError{ipc::kInvalidArgs, std::string("menu item ") + std::to_string(id) +
                                                        " has no " + name};
         return g_variant_new("(v)", ipc::Variant::Take(value).get());
       }},
      {"Event",
       [s](const ipc::Call& call) -> ipc::Answer {
         gint32 id = 0;
         const gchar* event = nullptr;
         g_variant_get(call.args, "(i&svu)", &id, &event, nullptr, nullptr);
         s->OnEvent(id, event);
         return nullptr;
       }},
      {"EventGroup",
       [s](const ipc::Call& call) -> ipc::Answer {
         GVariantIter* iter = nullptr;
         g_variant_get(call.args, "(a(isvu))", &iter);
         GVariantBuilder errors;
         g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
         gint32 id = 0;
         const gchar* event = nullptr;
         while (g_variant_iter_next(iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
           // One unknown id does not stop the others; the unknown ones go back as errors.
           if (!s->OnEvent(id, event)) g_variant_builder_add(&errors, "i", id);
         }
         g_variant_iter_free(iter);
         return g_variant_new("(@ai)", g_variant_builder_end(&errors));
       }},
      {"AboutToShow",
       [s](const ipc::Call& call) -> ipc::Answer {
         gint32 id = 0;
         g_variant_get(call.args, "(i)", &id);
         bool changed = false;
         // Only the root asks the window again; for any other known id the answer is false, since
         // its items came with the snapshot.
         if (id == 0 && (changed = s->Refresh())) s->Announce();
         if (!s->Find(id)) return s->Unknown(id);
         return g_variant_new("(b)", changed);
       }},
      {"AboutToShowGroup",
       [s](const ipc::Call& call) -> ipc::Answer {
         GVariant* ids = nullptr;
         g_variant_get(call.args, "(@ai)", &ids);
         ipc::Variant hold = ipc::Variant::Take(ids);
         gsize count = 0;
         const auto* raw =
             static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
         const std::vector<gint32> list(raw, raw + count);
         GVariantBuilder updates, errors;
         g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
         g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
         // Refreshes once, however many ids there are, and before they are checked. With ids 0 and
         // 2 and a changed menu, 0 is reported as updated and 2, numbered in the old revision, as
         // an error.
         if (std::find(list.begin(), list.end(), 0) != list.end() && s->Refresh()) {
           s->Announce();
           g_variant_builder_add(&updates, "i", 0);
         }
         for (gint32 id : list) {
           if (!s->Find(id)) g_variant_builder_add(&errors, "i", id);
         }
         return g_variant_new("(@ai@ai)", g_variant_builder_end(&updates),
                              g_variant_builder_end(&errors));
       }},
  };
  // Made before the object, since a handler may announce a new layout as soon as calls can arrive.
  s->emitter = std::make_unique<ipc::SignalEmitter>(bus, s->path, kDbusMenuInterface);
  s->object = std::make_unique<ipc::ExportedObject>(bus, s->path, kDbusMenuXml, kDbusMenuInterface,
                                                    std::move(methods),
                                                    [](const std::string& name) -> GVariant* {
                                                      if (name == "Version")
                                                        return g_variant_new_uint32(3);
                                                      if (name == "TextDirection")
                                                        return g_variant_new_string("ltr");
                                                      if (name == "Status")
                                                        return g_variant_new_string("normal");
                                                      if (name == "IconThemePath")
                                                        return g_variant_new_strv(nullptr, 0);
                                                      return nullptr;
                                                    });
}

NotifyIconMenu::~NotifyIconMenu() {
  // The object goes before the state its handlers use.
  if (state_) state_->object.reset();
}

bool NotifyIconMenu::ok() const {
  return state_->object->ok();
}

const std::string& NotifyIconMenu::path() const {
  return state_->path;
}

}  // namespace platform::desktop
