/*
 * Bundles both exports in one struct behind a shared_ptr<void>, so the caller controls their
 * lifetime through a single opaque pointer; the player is exported first, and its failure skips
 * the data classes.
 */
#include "app/automation/ClassObjects.h"

#include "app/automation/DataObjects.h"
#include "app/automation/PlayerObject.h"
#include "platform/ipc/Bus.h"

namespace app {

namespace {

struct Exported {
  std::unique_ptr<platform::ipc::ExportedObject> player;
  std::unique_ptr<DataClassObjects> data;
};

}  // namespace

std::shared_ptr<void> ExportClassObjects(std::shared_ptr<platform::ipc::BusConnection> bus) {
  auto exported = std::make_shared<Exported>();
  exported->player = ExportPlayerObject(bus);
  if (!exported->player) return nullptr;
  exported->data = ExportDataClassObjects(std::move(bus));
  return exported;
}

}  // namespace app
