#pragma once
// The class objects of the two data classes on the session bus, and the
// instances clients make through them.
//
// CreateInstance at /org/quorvale/QvPlayer/QVLoopManager (or
// QVFrameManager) makes a new QVLoopManager (QVFrameManager), exports it at
// "<class path>/<n>" (n counts from 1 per class and is never reused) and
// answers that path. The instance belongs to the caller's unique name: it
// ends on Release, when the caller leaves the bus, or when this ends. A
// call on an ended instance's path answers UnknownObject. The instance's
// connection point has one sink here, which sends each event as a signal
// from the instance's path; clients subscribe to that path.
//
// Every call is served on the thread that made this (the UI thread), whose
// thread-default context must be served (a ServedContext).
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ipc {
class BusConnection;
class ExportedObject;
}  // namespace platform::ipc

namespace app {

class DataClassObjects {
 public:
  explicit DataClassObjects(std::shared_ptr<platform::ipc::BusConnection> bus);
  ~DataClassObjects();
  DataClassObjects(const DataClassObjects&) = delete;
  DataClassObjects& operator=(const DataClassObjects&) = delete;

  // Whether both class objects were exported; else why not.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Live instances of both classes.
  size_t InstanceCount() const;

  struct Instance;

 private:
  struct Class;
  void Retire(Class& owner, unsigned number);
  static int CollectRetired(void* self);

  std::shared_ptr<platform::ipc::BusConnection> bus_;
  std::unique_ptr<Class> loops_, frames_;
  // Ended instances wait here for the next turn of the loop: one may be
  // ended from inside its own method or watcher callback.
  std::vector<std::unique_ptr<Instance>> retired_;
  void* collect_source_ = nullptr;  // GSource
  void* context_ = nullptr;         // GMainContext
  std::string error_;
};

// Exports both class objects on `bus`; null when they could not be (the
// reason is logged).
std::unique_ptr<DataClassObjects> ExportDataClassObjects(
    std::shared_ptr<platform::ipc::BusConnection> bus);

}  // namespace app
