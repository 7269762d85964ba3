/*
 * Puts two class objects on the bus whose CreateInstance makes numbered instances, one object path
 * each. An instance joins the automation object, its exported interfaces and a watcher on the
 * caller's bus name; events the object raises reach the bus through a sink that emits signals from
 * that path. Release and the watcher both lead to Retire, which ends the object at once and parks
 * the rest in retired_. CollectRetired destroys what is parked from an idle callback, outside the
 * handler that asked for it.
 */
#include "app/automation/DataObjects.h"

#include <functional>
#include <string>
#include <utility>

#include "app/automation/DataMethods.h"
#include "app/automation/QVFrameManager.h"
#include "app/automation/QVLoopManager.h"
#include "automation/Names.h"
#include "automation/interfaces/org.quorvale.QvPlayer.ClassObject.xml.h"
#include "automation/interfaces/org.quorvale.QvPlayer.QVFrameManager.xml.h"
#include "automation/interfaces/org.quorvale.QvPlayer.QVLoopManager.xml.h"
#include "foundation/log/Logger.h"
#include "platform/ipc/Bus.h"

namespace app {

using platform::ipc::Answer;
using platform::ipc::BusConnection;
using platform::ipc::Call;
using platform::ipc::ExportedObject;
using platform::ipc::MethodTable;
using platform::ipc::NameWatcher;

// Once retired, object is null while exported and watcher still exist. The void pointer keeps the
// real type's deleter, so one struct serves both classes.
struct DataClassObjects::Instance {
  std::shared_ptr<void> object;
  std::vector<std::unique_ptr<ExportedObject>> exported;
  std::unique_ptr<NameWatcher> watcher;
};

struct DataClassObjects::Class {
  std::string path;
  const char* xml = nullptr;
  std::string interface, events;
  // The object for an instance at `path`, and its method table.
  std::function<std::pair<std::shared_ptr<void>, MethodTable>(const std::string& path)> make;
  // Counts up and is not lowered when an instance ends, so the path of an ended instance is not
  // handed to the next one.
  unsigned last = 0;
  std::map<unsigned, std::unique_ptr<Instance>> live;
  std::unique_ptr<ExportedObject> classObject;
};

namespace {

// The one sink of an instance's connection point: every event goes out as
// a signal from the instance's path, and the server never waits for the
// clients that listen.
class LoopBusSink : public automation::IQVLoopManagerEvents {
 public:
  LoopBusSink(std::shared_ptr<BusConnection> bus, const std::string& path)
      : emitter_(std::move(bus), path, automation::kLoopManagerEvents) {}
  void OnRemoteLoopRemoved(ULONG nLoopId, LONG bNowPlaying) override {
    emitter_.Emit("OnRemoteLoopRemoved", g_variant_new("(ui)", nLoopId, bNowPlaying));
  }

 private:
  platform::ipc::SignalEmitter emitter_;
};

class FrameBusSink : public automation::IQVFrameManagerEvents {
 public:
  FrameBusSink(std::shared_ptr<BusConnection> bus, const std::string& path)
      : emitter_(std::move(bus), path, automation::kFrameManagerEvents) {}
  void OnFrameAdded(ULONG loop, ULONG frame, LONG playing) override {
    Emit("OnFrameAdded", loop, frame, playing);
  }
  void OnFrameRemoved(ULONG loop, ULONG frame, LONG playing) override {
    Emit("OnFrameRemoved", loop, frame, playing);
  }
  void OnFrameUpdated(ULONG loop, ULONG frame, LONG playing) override {
    Emit("OnFrameUpdated", loop, frame, playing);
  }
  void OnFrameThumbnailUpdated(ULONG loop, ULONG frame, LONG playing) override {
    Emit("OnFrameThumbnailUpdated", loop, frame, playing);
  }

 private:
  // The four frame events have the same argument tuple and differ in the signal name alone.
  void Emit(const char* member, ULONG loop, ULONG frame, LONG playing) {
    emitter_.Emit(member, g_variant_new("(uui)", loop, frame, playing));
  }
  platform::ipc::SignalEmitter emitter_;
};

}  // namespace

DataClassObjects::DataClassObjects(std::shared_ptr<BusConnection> bus)
    : bus_(std::move(bus)), loops_(std::make_unique<Class>()), frames_(std::make_unique<Class>()) {
  // Holds a reference to the main context of the constructing thread. Retire attaches its idle
  // source to this one, so the clean-up runs on that loop whichever context is current later.
  context_ = g_main_context_ref_thread_default();

  loops_->path = automation::kLoopManagerPath;
  loops_->xml = automation::interfaces::org_quorvale_QvPlayer_QVLoopManager;
  loops_->interface = automation::kLoopManagerInterface;
  loops_->events = automation::kLoopManagerEvents;
  // Captures the bus and not this; the path comes in as an argument because the sink needs it
  // before the instance is exported.
  loops_->make = [bus = bus_](const std::string& path) {
    auto object = std::make_shared<QVLoopManager>();
    // The cookie is dropped because the sink is not disconnected separately.
    DWORD cookie = 0;
    (void)object->ConnectionPoint().Advise(std::make_shared<LoopBusSink>(bus, path), &cookie);
    MethodTable methods = LoopManagerMethodTable(object);
    // The method table holds the object weakly, so the pointer returned here is what keeps it
    // alive once it is stored in the Instance.
    return std::make_pair(std::shared_ptr<void>(object), std::move(methods));
  };
  frames_->path = automation::kFrameManagerPath;
  frames_->xml = automation::interfaces::org_quorvale_QvPlayer_QVFrameManager;
  frames_->interface = automation::kFrameManagerInterface;
  frames_->events = automation::kFrameManagerEvents;
  frames_->make = [bus = bus_](const std::string& path) {
    auto object = std::make_shared<QVFrameManager>();
    DWORD cookie = 0;
    (void)object->ConnectionPoint().Advise(std::make_shared<FrameBusSink>(bus, path), &cookie);
    MethodTable methods = FrameManagerMethodTable(object);
    return std::make_pair(std::shared_ptr<void>(object), std::move(methods));
  };

  // The handlers capture cls as a raw pointer. That holds because both Class records are heap
  // objects owned by this one, and their addresses do not change.
  for (Class* cls : {loops_.get(), frames_.get()}) {
    MethodTable table{{"CreateInstance", [this, cls](const Call& call) -> Answer {
                         // The first call gives number 1 and a path ending in /1. An attempt that
                         // fails below uses up its number too.
                         const unsigned number = ++cls->last;
                         const std::string path = cls->path + "/" + std::to_string(number);
                         auto instance = std::make_unique<Instance>();
                         auto [object, methods] = cls->make(path);
                         instance->object = std::move(object);
                         instance->exported.push_back(std::make_unique<ExportedObject>(
                             bus_, path, cls->xml, cls->interface, std::move(methods)));
                         instance->exported.push_back(std::make_unique<ExportedObject>(
                             bus_, path, cls->xml, automation::kInstanceInterface,
                             MethodTable{{"Release", [this, cls, number](const Call&) -> Answer {
                                            // This handler belongs to an export of the very
                                            // instance it ends, which is why Retire must not
                                            // destroy the exports itself. It captures the number
                                            // and not a pointer, so a second Release finds nothing
                                            // and still succeeds.
                                            Retire(*cls, number);
                                            return static_cast<GVariant*>(nullptr);
                                          }}}));
                         // Signals only: so that introspection shows them.
                         instance->exported.push_back(std::make_unique<ExportedObject>(
                             bus_, path, cls->xml, cls->events, MethodTable{}));
                         // The instance is not in live yet, so returning here destroys it along
                         // with the exports that did succeed.
                         for (const auto& exported : instance->exported) {
                           if (!exported->ok())
                             return platform::ipc::DbusErrorFromHResult(E_FAIL, exported->error());
                         }
                         GetLogger()->Info("%s made for %s", path.c_str(), call.sender.c_str());
                         // Ends the instance as Release would, so a client that leaves the bus
                         // without calling Release does not leave it behind.
                         instance->watcher = std::make_unique<NameWatcher>(
                             bus_, call.sender, nullptr,
                             [this, cls, number] { Retire(*cls, number); });
                         cls->live[number] = std::move(instance);
                         return g_variant_new("(o)", path.c_str());
                       }}};
    cls->classObject = std::make_unique<ExportedObject>(
        bus_, cls->path, automation::interfaces::org_quorvale_QvPlayer_ClassObject,
        automation::kClassObjectInterface, std::move(table));
    // The first error is kept, and the second class is still tried.
    if (!cls->classObject->ok() && error_.empty()) error_ = cls->classObject->error();
  }
}

DataClassObjects::~DataClassObjects() {
  // A pending idle source holds a raw pointer to this object, so it is destroyed before anything
  // else. The unref gives back the reference Retire kept.
  if (collect_source_) {
    GSource* source = static_cast<GSource*>(collect_source_);
    g_source_destroy(source);
    g_source_unref(source);
  }
  for (Class* cls : {loops_.get(), frames_.get()}) {
    // The class object goes before its instances, so no new one can be made while they are
    // cleared.
    cls->classObject.reset();
    cls->live.clear();
  }
  retired_.clear();
  g_main_context_unref(static_cast<GMainContext*>(context_));
}

size_t DataClassObjects::InstanceCount() const {
  // Counts live instances; retired ones waiting for the idle callback are left out.
  return loops_->live.size() + frames_->live.size();
}

void DataClassObjects::Retire(Class& cls, unsigned number) {
  auto it = cls.live.find(number);
  // Release and the watcher can both ask for the same instance; the later request finds no entry
  // and does nothing.
  if (it == cls.live.end()) return;
  std::unique_ptr<Instance> instance = std::move(it->second);
  // Taken out of live before the object ends, so code that runs during its destruction no longer
  // finds it there.
  cls.live.erase(it);
  GetLogger()->Info("%s/%u ends", cls.path.c_str(), number);
  // The object ends now (the module's event source with it); its paths go
  // on the next turn, answering UnknownObject meanwhile.
  instance->object.reset();
  retired_.push_back(std::move(instance));
  // One source serves all instances retired before it runs: three releases in a row schedule one
  // clean-up. The reference from g_idle_source_new is kept so the destructor can cancel it.
  if (!collect_source_) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, &DataClassObjects::CollectRetired, this, nullptr);
    g_source_attach(source, static_cast<GMainContext*>(context_));
    collect_source_ = source;
  }
}

int DataClassObjects::CollectRetired(void* data) {
  auto* self = static_cast<DataClassObjects*>(data);
  GSource* source = static_cast<GSource*>(self->collect_source_);
  // Reset before the instances are destroyed, so a Retire during their destruction schedules a new
  // source. The swap serves the same end: such an instance goes into retired_, not into the vector
  // being cleared.
  self->collect_source_ = nullptr;
  std::vector<std::unique_ptr<Instance>> ended;
  ended.swap(self->retired_);
  ended.clear();
  // Drops the reference Retire kept; the main loop holds its own during the dispatch, and the
  // return value below removes the source.
  g_source_unref(source);
  return G_SOURCE_REMOVE;
}

std::unique_ptr<DataClassObjects> ExportDataClassObjects(std::shared_ptr<BusConnection> bus) {
  if (!bus) return nullptr;
  auto objects = std::make_unique<DataClassObjects>(std::move(bus));
  if (!objects->ok()) {
    platform::LogWarning("automation", "the data classes are not on the bus: %s",
                         objects->error().c_str());
    // Returning null also destroys the half-made object, and with it a class object that did get
    // exported.
    return nullptr;
  }
  return objects;
}

}  // namespace app
