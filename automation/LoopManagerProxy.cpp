/*
 * Turns the loop manager's methods into calls on one InstanceProxy and hands its events to local
 * sinks. Queries that answer with a record go through ArchiveCall, which unpacks the reply's bytes
 * into the caller's VARIANT. Events take another path: the first Advise subscribes once on the
 * instance, and that one handler raises each event on all sinks held in sinks_.
 */
#include "automation/LoopManagerProxy.h"

#include "automation/InstanceProxy.h"
#include "automation/Names.h"

namespace automation {

LoopManagerProxy::LoopManagerProxy() : LoopManagerProxy(platform::ipc::BusConnection::Session()) {}

LoopManagerProxy::LoopManagerProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                                   ActivationPolicy policy)
    : instance_(std::make_unique<InstanceProxy>(std::move(bus),
                                                kLoopManagerPath,
                                                kLoopManagerInterface,
                                                kLoopManagerEvents,
                                                kLoopManagerClsid,
                                                kLoopManagerSource,
                                                std::move(policy))),
      sinks_(std::make_shared<ConnectionPoint<IQVLoopManagerEvents>>()) {}

// Defined here because the header only declares InstanceProxy, and unique_ptr needs the complete
// type to delete it.
LoopManagerProxy::~LoopManagerProxy() = default;

HRESULT LoopManagerProxy::Create() {
  return instance_->Create();
}

const std::string& LoopManagerProxy::InstancePath() const {
  return instance_->path();
}

namespace {

HRESULT ArchiveCall(InstanceProxy& instance, const char* method, GVariant* args, VARIANT* out) {
  if (!out) {
    // Nothing is sent without an out-parameter, but the arguments were already built by the
    // caller, so they are taken over here to be freed.
    platform::ipc::Variant drop(args);
    return E_POINTER;
  }
  platform::ipc::Variant reply;
  const HRESULT hr = instance.Call(method, args, "(ay)", &reply);
  if (hr != S_OK) return hr;
  return InstanceProxy::ReadArchive(reply, out);
}

}  // namespace

HRESULT LoopManagerProxy::GetLoopsByType(SHORT nLoopType, VARIANT* pvarLoopArray) {
  return ArchiveCall(*instance_, "GetLoopsByType", g_variant_new("(n)", nLoopType), pvarLoopArray);
}

HRESULT LoopManagerProxy::GetNowPlayingLoops(VARIANT* pvarLoopArray) {
  return ArchiveCall(*instance_, "GetNowPlayingLoops", nullptr, pvarLoopArray);
}

HRESULT LoopManagerProxy::GetLoopById(ULONG nLoopId, VARIANT* pvarLoop) {
  return ArchiveCall(*instance_, "GetLoopById", g_variant_new("(u)", nLoopId), pvarLoop);
}

HRESULT LoopManagerProxy::GetNowPlayingLoopsCount(ULONG* pCount) {
  if (!pCount) return E_POINTER;
  platform::ipc::Variant reply;
  const HRESULT hr = instance_->Call("GetNowPlayingLoopsCount", nullptr, "(u)", &reply);
  if (hr != S_OK) return hr;
  // g_variant_get writes exactly a guint32, so the value goes through a local of that type.
  guint32 count = 0;
  g_variant_get(reply.get(), "(u)", &count);
  *pCount = count;
  return S_OK;
}

HRESULT LoopManagerProxy::OnRemoteLoopRemoved(ULONG nLoopId, LONG bNowPlaying) {
  // Does not touch sinks_ directly: this proxy's sinks hear of it only when the event comes back
  // over the bus.
  return instance_->Call("OnRemoteLoopRemoved", g_variant_new("(ui)", nLoopId, bNowPlaying), "()",
                         nullptr);
}

HRESULT LoopManagerProxy::Advise(std::shared_ptr<IQVLoopManagerEvents> sink, DWORD* pdwCookie) {
  if (!sink || !pdwCookie) return E_POINTER;
  // One subscription serves all sinks and stays after Unadvise, so a second one here would raise
  // each event twice.
  if (!instance_->Subscribed()) {
    // Held weakly so that the handler does not prolong the life of the sinks; once the proxy is
    // gone, lock gives null and the event is dropped.
    std::weak_ptr<ConnectionPoint<IQVLoopManagerEvents>> sinks = sinks_;
    const HRESULT hr = instance_->Subscribe("OnRemoteLoopRemoved", [sinks](GVariant* args) {
      auto live = sinks.lock();
      // g_variant_get requires a matching type, so arguments of another shape are ignored before
      // they are unpacked.
      if (!live || !g_variant_is_of_type(args, G_VARIANT_TYPE("(ui)"))) return;
      guint32 loop = 0;
      gint32 playing = 0;
      g_variant_get(args, "(ui)", &loop, &playing);
      live->Raise([&](IQVLoopManagerEvents& s) { s.OnRemoteLoopRemoved(loop, playing); });
    });
    if (hr != S_OK) return hr;
  }
  return sinks_->Advise(std::move(sink), pdwCookie);
}

HRESULT LoopManagerProxy::Unadvise(DWORD dwCookie) {
  return sinks_->Unadvise(dwCookie);
}

}  // namespace automation
