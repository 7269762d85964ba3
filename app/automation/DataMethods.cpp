/*
 * Turns D-Bus calls into calls on the loop and frame managers and their results into replies. An
 * entry unpacks the argument tuple, calls the object, and passes the HRESULT with any output to a
 * helper that builds either a GVariant or a DbusError. With wraps these bodies and checks first
 * that the object still lives. Success means exactly S_OK throughout, because S_FALSE carries a
 * service error here.
 */
#include "app/automation/DataMethods.h"

#include <string>
#include <vector>

#include "app/automation/QVFrameManager.h"
#include "app/automation/QVLoopManager.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ipc/ArchiveBytes.h"

namespace app {

namespace {

using platform::ipc::Answer;
using platform::ipc::Call;
using platform::ipc::DbusError;

DbusError Ended() {
  return {platform::ipc::kUnknownObject, "the instance has ended"};
}

// S_FALSE travels as the service error with the code and the text the
// operation left as this thread's error information.
Answer Failure(HRESULT hr) {
  // S_FALSE is not negative, so a FAILED test would let it pass as success; callers therefore
  // compare with S_OK before coming here. An error information with help context 7 and description
  // "no loop" becomes the message "7: no loop".
  if (hr == S_FALSE) {
    const std::optional<platform::ErrorInfo> info = platform::GetErrorInfo();
    // Cleared once copied, so a later S_FALSE on this thread does not report this text again.
    platform::ClearErrorInfo();
    if (info) {
      return DbusError{platform::ipc::kServiceError,
                       std::to_string(info->helpContext) + ": " + info->description};
    }
    // Without error information the message keeps the same form, with code 0 and an empty text.
    return DbusError{platform::ipc::kServiceError, "0: "};
  }
  return platform::ipc::DbusErrorFromHResult(hr);
}

// The archive as "(ay)"; the VARIANT is cleared either way.
Answer ArchiveAnswer(HRESULT hr, VARIANT& archive) {
  if (hr != S_OK) {
    VariantClear(&archive);
    return Failure(hr);
  }
  std::vector<uint8_t> bytes;
  const HRESULT written = platform::ArchiveToBytes(archive, &bytes);
  // The bytes are in their own vector by now, so the VARIANT can go before the result is tested,
  // and both paths below are covered.
  VariantClear(&archive);
  if (written != S_OK)
    return platform::ipc::DbusErrorFromHResult(written, "the record does not fit an archive");
  // GLib copies the bytes, so the vector may end with this function. The "@ay" below places this
  // ready-made array in the tuple, which takes over its floating reference.
  GVariant* array = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  return g_variant_new("(@ay)", array);
}

bool IsText(const std::string& text) {
  // D-Bus strings must be UTF-8. With the length given, GLib also rejects a zero byte inside the
  // text, so a path that passes is not cut short by c_str(). An empty path passes.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

Answer PathAnswer(HRESULT hr, const std::string& path) {
  if (hr != S_OK) return Failure(hr);
  // Checked before the variant is built, since "s" requires valid UTF-8.
  if (!IsText(path)) return platform::ipc::DbusErrorFromHResult(E_FAIL, "the path is not UTF-8");
  return g_variant_new("(s)", path.c_str());
}

Answer Done(HRESULT hr) {
  if (hr != S_OK) return Failure(hr);
  // A null GVariant is the reply of a method without results. The cast gives the null pointer that
  // type.
  return static_cast<GVariant*>(nullptr);
}

// Runs `body` with the object while the instance lives.
template <class Object, class Body>
platform::ipc::Method With(const std::shared_ptr<Object>& object, Body body) {
  // The table must not own the object: the instance ends when its owner drops the reference, and a
  // shared pointer captured here would keep it alive as long as the table.
  std::weak_ptr<Object> weak = object;
  return [weak, body](const Call& call) -> Answer {
    // Held for the whole call, so the object stays valid in body even if its owner lets go
    // meanwhile.
    std::shared_ptr<Object> live = weak.lock();
    if (!live) return Ended();
    return body(*live, call.args);
  };
}

}  // namespace

platform::ipc::MethodTable LoopManagerMethodTable(const std::shared_ptr<QVLoopManager>& object) {
  using Loops = QVLoopManager;
  // In these entries the format string and the variables have to agree in type and width: "n"
  // writes 16 bits, "u" and "i" write 32. A change of the interface XML needs the same change
  // here.
  return {
      {"GetLoopsByType", With(object,
                              [](Loops& loops, GVariant* args) {
                                gint16 type = 0;
                                g_variant_get(args, "(n)", &type);
                                VARIANT archive;
                                // Initialised before the call, because ArchiveAnswer clears it
                                // even when the method fails without having set it.
                                VariantInit(&archive);
                                const HRESULT hr = loops.GetLoopsByType(type, &archive);
                                return ArchiveAnswer(hr, archive);
                              })},
      {"GetNowPlayingLoops", With(object,
                                  [](Loops& loops, GVariant*) {
                                    VARIANT archive;
                                    VariantInit(&archive);
                                    const HRESULT hr = loops.GetNowPlayingLoops(&archive);
                                    return ArchiveAnswer(hr, archive);
                                  })},
      {"GetLoopById", With(object,
                           [](Loops& loops, GVariant* args) {
                             guint32 id = 0;
                             g_variant_get(args, "(u)", &id);
                             VARIANT archive;
                             VariantInit(&archive);
                             const HRESULT hr = loops.GetLoopById(id, &archive);
                             return ArchiveAnswer(hr, archive);
                           })},
      {"GetNowPlayingLoopsCount", With(object,
                                       [](Loops& loops, GVariant*) -> Answer {
                                         ULONG count = 0;
                                         const HRESULT hr = loops.GetNowPlayingLoopsCount(&count);
                                         if (hr != S_OK) return Failure(hr);
                                         // "u" reads a 32-bit value from the variadic arguments,
                                         // so the type of count has to stay that wide.
                                         return g_variant_new("(u)", count);
                                       })},
      {"OnRemoteLoopRemoved",
       With(object,
            [](Loops& loops, GVariant* args) {
              guint32 id = 0;
              gint32 playing = 0;
              g_variant_get(args, "(ui)", &id, &playing);
              // The operation's result is read as an HRESULT, so any value but S_OK is answered as
              // an error.
              return Done(static_cast<HRESULT>(loops.OnRemoteLoopRemoved(id, playing)));
            })},
  };
}

platform::ipc::MethodTable FrameManagerMethodTable(const std::shared_ptr<QVFrameManager>& object) {
  using Frames = QVFrameManager;
  // The four On methods differ only in the operation they raise.
  using Raise = long (Frames::*)(uint32_t, uint32_t, long);
  // Capturing object by reference is enough because event is used just while this table is built.
  // What goes into the table is the weak pointer from With and a copy of the member pointer.
  const auto event = [&object](Raise raise) {
    return With(object, [raise](Frames& frames, GVariant* args) {
      guint32 loop = 0, frame = 0;
      gint32 playing = 0;
      g_variant_get(args, "(uui)", &loop, &frame, &playing);
      return Done(static_cast<HRESULT>((frames.*raise)(loop, frame, playing)));
    });
  };
  return {
      {"GetAllFramesForLoop", With(object,
                                   [](Frames& frames, GVariant* args) {
                                     guint32 loop = 0;
                                     g_variant_get(args, "(u)", &loop);
                                     VARIANT archive;
                                     VariantInit(&archive);
                                     const HRESULT hr = frames.GetAllFramesForLoop(loop, &archive);
                                     return ArchiveAnswer(hr, archive);
                                   })},
      {"GetFrameById", With(object,
                            [](Frames& frames, GVariant* args) {
                              guint32 loop = 0, frame = 0;
                              g_variant_get(args, "(uu)", &loop, &frame);
                              VARIANT archive;
                              VariantInit(&archive);
                              const HRESULT hr = frames.GetFrameById(loop, frame, &archive);
                              return ArchiveAnswer(hr, archive);
                            })},
      {"GetThumbnailImage", With(object,
                                 [](Frames& frames, GVariant* args) {
                                   guint32 loop = 0, frame = 0;
                                   g_variant_get(args, "(uu)", &loop, &frame);
                                   std::string path;
                                   const HRESULT hr = frames.GetThumbnailImage(loop, frame, &path);
                                   return PathAnswer(hr, path);
                                 })},
      {"GetURLFrameImage", With(object,
                                [](Frames& frames, GVariant* args) {
                                  guint32 loop = 0, frame = 0;
                                  const gchar* url = nullptr;
                                  const gchar* ignored = nullptr;
                                  // "&s" borrows the strings from args, so they must not be freed
                                  // or kept after the call. The fourth argument is not used, but
                                  // the format has to cover the whole tuple.
                                  g_variant_get(args, "(uu&s&s)", &loop, &frame, &url, &ignored);
                                  std::string path;
                                  const HRESULT hr =
                                      frames.GetURLFrameImage(loop, frame, url, &path);
                                  return PathAnswer(hr, path);
                                })},
      {"GetFrameImage",
       With(object,
            [](Frames& frames, GVariant* args) -> Answer {
              guint32 loop = 0, frame = 0;
              gint32 count_view = 0;
              g_variant_get(args, "(uui)", &loop, &frame, &count_view);
              std::string path;
              ULONG views = 0;
              const HRESULT hr = frames.GetFrameImage(loop, frame, count_view, &path, &views);
              // PathAnswer does not fit here, since the reply carries the view count beside the
              // path; its two checks are repeated in the same order.
              if (hr != S_OK) return Failure(hr);
              if (!IsText(path))
                return platform::ipc::DbusErrorFromHResult(E_FAIL, "the path is not UTF-8");
              return g_variant_new("(su)", path.c_str(), views);
            })},
      {"OnFrameAdded", event(&Frames::OnFrameAdded)},
      {"OnFrameRemoved", event(&Frames::OnFrameRemoved)},
      {"OnFrameUpdated", event(&Frames::OnFrameUpdated)},
      {"OnFrameThumbnailUpdated", event(&Frames::OnFrameThumbnailUpdated)},
  };
}

}  // namespace app
