/*
 * Puts one CoPlayer on the session bus as a set of named methods. ExportPlayerObject pairs the
 * interface XML with the table from PlayerMethodTable, whose entries are keyed by method name. A
 * handler unpacks the call's arguments, runs the matching CoPlayer method and turns its result
 * into an empty reply.
 */
#include "app/automation/PlayerObject.h"

#include "app/automation/CoPlayer.h"
#include "app/automation/PlayerMethods.h"
#include "automation/Names.h"
#include "automation/interfaces/org.quorvale.QvPlayer.Player.xml.h"

namespace app {

namespace {

using platform::ipc::Answer;
using platform::ipc::Call;

// CoPlayer answers S_OK whatever happens; the reply carries nothing.
Answer Done(HRESULT) {
  return static_cast<GVariant*>(nullptr);
}

}  // namespace

platform::ipc::MethodTable PlayerMethodTable() {
  // Stateless: one object serves every caller.
  auto player = std::make_shared<CoPlayer>();
  // Each handler holds its own share of player, so the CoPlayer lives as long as some copy of the
  // table does.
  return {
      {"SubscribeLoop",
       [player](const Call& call) {
         const gchar* ticket = nullptr;
         // The & in the format lends a pointer into call.args instead of copying, so ticket needs
         // no g_free and is good only while the arguments live.
         g_variant_get(call.args, "(&s)", &ticket);
         return Done(player->SubscribeLoop(ticket));
       }},
      {"ShowFrame",
       [player](const Call& call) {
         guint32 loop = 0, frame = 0;
         g_variant_get(call.args, "(uu)", &loop, &frame);
         return Done(player->ShowFrame(loop, frame));
       }},
      {"ShowComments",
       [player](const Call& call) {
         guint32 loop = 0, frame = 0;
         g_variant_get(call.args, "(uu)", &loop, &frame);
         return Done(player->ShowComments(loop, frame));
       }},
      {"ShowPlayer", [player](const Call&) { return Done(player->ShowPlayer()); }},
      {"ShowLoopOptionsAndMembers",
       [player](const Call& call) {
         guint32 loop = 0;
         g_variant_get(call.args, "(u)", &loop);
         return Done(player->ShowLoopOptionsAndMembers(loop));
       }},
      {"TerminatePlayer", [player](const Call&) { return Done(player->TerminatePlayer()); }},
      {"ShowScreenSaverDlg", [player](const Call&) { return Done(player->ShowScreenSaverDlg()); }},
  };
}

std::unique_ptr<platform::ipc::ExportedObject> ExportPlayerObject(
    std::shared_ptr<platform::ipc::BusConnection> bus) {
  if (!bus) return nullptr;
  auto object = std::make_unique<platform::ipc::ExportedObject>(
      std::move(bus), automation::kPlayerObjectPath,
      automation::interfaces::org_quorvale_QvPlayer_Player, automation::kPlayerInterface,
      PlayerMethodTable());
  // An object that failed to export is destroyed here, so callers have only null to test for.
  if (!object->ok()) return nullptr;
  return object;
}

}  // namespace app
