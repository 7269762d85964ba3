/*
 * Turns calls about frames into D-Bus calls on a remote instance and hands the results back
 * through HRESULTs and out parameters. Requests pack their ids into a GVariant and go through
 * instance_, by way of ArchiveCall where the reply is an archive and PathCall where it is a file
 * path. Events come the other way: Advise subscribes to the bus signals when that has not been
 * done yet, and their handlers raise them on sinks_, the local list of sinks under cookies.
 */
#include "automation/FrameManagerProxy.h"

#include "automation/InstanceProxy.h"
#include "automation/Names.h"

namespace automation {

FrameManagerProxy::FrameManagerProxy()
    : FrameManagerProxy(platform::ipc::BusConnection::Session()) {}

FrameManagerProxy::FrameManagerProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                                     ActivationPolicy policy)
    : instance_(std::make_unique<InstanceProxy>(std::move(bus),
                                                kFrameManagerPath,
                                                kFrameManagerInterface,
                                                kFrameManagerEvents,
                                                kFrameManagerClsid,
                                                kFrameManagerSource,
                                                std::move(policy))),
      sinks_(std::make_shared<ConnectionPoint<IQVFrameManagerEvents>>()) {}

// Defined here, where InstanceProxy.h is included, because unique_ptr needs the complete type to
// delete it.
FrameManagerProxy::~FrameManagerProxy() = default;

HRESULT FrameManagerProxy::Create() {
  return instance_->Create();
}

const std::string& FrameManagerProxy::InstancePath() const {
  return instance_->path();
}

namespace {

HRESULT ArchiveCall(InstanceProxy& instance, const char* method, GVariant* args, VARIANT* out) {
  // g_variant_new returns a floating value that nobody owns yet. As no call takes it over on this
  // path, drop does and releases it; a bare return would leak it.
  if (!out) {
    platform::ipc::Variant drop(args);
    return E_POINTER;
  }
  platform::ipc::Variant reply;
  const HRESULT hr = instance.Call(method, args, "(ay)", &reply);
  if (hr != S_OK) return hr;
  return InstanceProxy::ReadArchive(reply, out);
}

HRESULT PathCall(InstanceProxy& instance, const char* method, GVariant* args, std::string* out) {
  if (!out) {
    platform::ipc::Variant drop(args);
    return E_POINTER;
  }
  platform::ipc::Variant reply;
  const HRESULT hr = instance.Call(method, args, "(s)", &reply);
  if (hr != S_OK) return hr;
  const gchar* path = nullptr;
  // "&s" lends a pointer into reply, so the text must be copied to *out before reply goes out of
  // scope.
  g_variant_get(reply.get(), "(&s)", &path);
  *out = path;
  return S_OK;
}

}  // namespace

HRESULT FrameManagerProxy::GetAllFramesForLoop(ULONG nLoopId, VARIANT* pvarFrameArray) {
  return ArchiveCall(*instance_, "GetAllFramesForLoop", g_variant_new("(u)", nLoopId),
                     pvarFrameArray);
}

HRESULT FrameManagerProxy::GetFrameById(ULONG nLoopId, ULONG nFrameId, VARIANT* pvarFrame) {
  return ArchiveCall(*instance_, "GetFrameById", g_variant_new("(uu)", nLoopId, nFrameId),
                     pvarFrame);
}

HRESULT FrameManagerProxy::GetThumbnailImage(ULONG nLoopId,
                                             ULONG nFrameId,
                                             std::string* pszFilePath) {
  return PathCall(*instance_, "GetThumbnailImage", g_variant_new("(uu)", nLoopId, nFrameId),
                  pszFilePath);
}

HRESULT FrameManagerProxy::GetURLFrameImage(ULONG nLoopId,
                                            ULONG nFrameId,
                                            const char* szRedirectImageURL,
                                            std::string* pszFilePath) {
  const char* url = szRedirectImageURL ? szRedirectImageURL : "";
  // A D-Bus string must be valid UTF-8 and not null, so both cases are settled before
  // g_variant_new sees the pointer. No arguments exist yet at this point, so there is nothing to
  // release.
  if (!g_utf8_validate(url, -1, nullptr)) return E_INVALIDARG;
  // The path goes in empty: the player does not use it.
  return PathCall(*instance_, "GetURLFrameImage",
                  g_variant_new("(uuss)", nLoopId, nFrameId, url, ""), pszFilePath);
}

HRESULT FrameManagerProxy::GetFrameImage(ULONG nLoopId,
                                         ULONG nFrameId,
                                         LONG bIncViewCount,
                                         std::string* pszFilePath,
                                         ULONG* pViewCount) {
  // Checked before the arguments are built, so unlike the helpers above this return has nothing to
  // drop. Both results are written only after the call gave S_OK; on failure the caller's
  // variables keep their values.
  if (!pszFilePath || !pViewCount) return E_POINTER;
  platform::ipc::Variant reply;
  const HRESULT hr = instance_->Call(
      "GetFrameImage", g_variant_new("(uui)", nLoopId, nFrameId, bIncViewCount), "(su)", &reply);
  if (hr != S_OK) return hr;
  const gchar* path = nullptr;
  guint32 views = 0;
  g_variant_get(reply.get(), "(&su)", &path, &views);
  *pszFilePath = path;
  *pViewCount = views;
  return S_OK;
}

// Calls the remote method of this name and raises nothing on this proxy's own sinks; those hear of
// a frame only through a signal from the bus.
HRESULT FrameManagerProxy::OnFrameAdded(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) {
  return instance_->Call("OnFrameAdded", g_variant_new("(uui)", nLoopId, nFrameId, bNowPlaying),
                         "()", nullptr);
}

HRESULT FrameManagerProxy::OnFrameRemoved(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) {
  return instance_->Call("OnFrameRemoved", g_variant_new("(uui)", nLoopId, nFrameId, bNowPlaying),
                         "()", nullptr);
}

HRESULT FrameManagerProxy::OnFrameUpdated(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) {
  return instance_->Call("OnFrameUpdated", g_variant_new("(uui)", nLoopId, nFrameId, bNowPlaying),
                         "()", nullptr);
}

HRESULT FrameManagerProxy::OnFrameThumbnailUpdated(ULONG nLoopId,
                                                   ULONG nFrameId,
                                                   LONG bNowPlaying) {
  return instance_->Call("OnFrameThumbnailUpdated",
                         g_variant_new("(uui)", nLoopId, nFrameId, bNowPlaying), "()", nullptr);
}

HRESULT FrameManagerProxy::Advise(std::shared_ptr<IQVFrameManagerEvents> sink, DWORD* pdwCookie) {
  if (!sink || !pdwCookie) return E_POINTER;
  // The bus subscriptions serve all sinks together, so a further Advise only adds to the local
  // list. If a subscription fails, the sink is not added and no cookie is set.
  if (!instance_->Subscribed()) {
    using Event = void (IQVFrameManagerEvents::*)(ULONG, ULONG, LONG);
    const std::pair<const char*, Event> events[] = {
        {"OnFrameAdded", &IQVFrameManagerEvents::OnFrameAdded},
        {"OnFrameRemoved", &IQVFrameManagerEvents::OnFrameRemoved},
        {"OnFrameUpdated", &IQVFrameManagerEvents::OnFrameUpdated},
        {"OnFrameThumbnailUpdated", &IQVFrameManagerEvents::OnFrameThumbnailUpdated},
    };
    // The handlers hold the list weakly, so a subscription does not keep it alive, and a signal
    // delivered after the proxy has gone finds nothing to lock and returns.
    std::weak_ptr<ConnectionPoint<IQVFrameManagerEvents>> sinks = sinks_;
    for (const auto& [member, event] : events) {
      const HRESULT hr = instance_->Subscribe(member, [sinks, event = event](GVariant* args) {
        auto live = sinks.lock();
        // The type is checked first because g_variant_get requires a value that fits its format.
        // An OnFrameAdded signal carrying (7, 12, 1) then becomes OnFrameAdded(7, 12, 1) on each
        // sink.
        if (!live || !g_variant_is_of_type(args, G_VARIANT_TYPE("(uui)"))) return;
        guint32 loop = 0, frame = 0;
        gint32 playing = 0;
        g_variant_get(args, "(uui)", &loop, &frame, &playing);
        live->Raise([&](IQVFrameManagerEvents& s) { (s.*event)(loop, frame, playing); });
      });
      if (hr != S_OK) return hr;
    }
  }
  return sinks_->Advise(std::move(sink), pdwCookie);
}

// Takes only the sink off the local list. The bus subscriptions stay, and a signal that comes when
// no sink is left is raised on an empty list.
HRESULT FrameManagerProxy::Unadvise(DWORD dwCookie) {
  return sinks_->Unadvise(dwCookie);
}

}  // namespace automation
