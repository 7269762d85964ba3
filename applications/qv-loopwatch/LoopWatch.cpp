// qv-loopwatch [--loop <local id>] [--wait <seconds>]
//
// Lists the frames of a loop of the running player (the first loop that
// plays when no id is given), prints the path of the first frame's
// thumbnail, then waits up to --wait seconds (default 60) for the player to
// report a frame added to its screen-saver loop. Exit codes: 0 an added
// frame was reported, 1 a call failed, 2 nothing was added in time, 3 bad
// arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "automation/EventContext.h"
#include "automation/FrameManagerProxy.h"
#include "automation/LoopManagerProxy.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "platform/com/ErrorInfo.h"

namespace {

// What a failed call left for this thread.
int Fail(const char* call, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X", call, static_cast<unsigned>(hr));
  if (const auto info = platform::GetErrorInfo()) {
    std::fprintf(stderr, " (%s %u: %s)", info->source.c_str(),
                 static_cast<unsigned>(info->helpContext), info->description.c_str());
  }
  std::fprintf(stderr, "\n");
  return 1;
}

struct AddedFrames : automation::IQVFrameManagerEvents {
  void OnFrameAdded(ULONG nLoopId, ULONG nFrameId, LONG) override {
    std::printf("added frame %u to loop %u\n", static_cast<unsigned>(nFrameId),
                static_cast<unsigned>(nLoopId));
    std::fflush(stdout);
    seen = true;
  }
  void OnFrameRemoved(ULONG, ULONG, LONG) override {}
  void OnFrameUpdated(ULONG, ULONG, LONG) override {}
  void OnFrameThumbnailUpdated(ULONG, ULONG, LONG) override {}
  bool seen = false;
};

}  // namespace

int main(int argc, char** argv) {
  ULONG loopId = 0;
  long waitSeconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--loop") && i + 1 < argc) {
      loopId = static_cast<ULONG>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--wait") && i + 1 < argc) {
      waitSeconds = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: qv-loopwatch [--loop <local id>] [--wait <seconds>]\n");
      return 3;
    }
  }

  // Before the proxies: the events of this thread are delivered here.
  automation::EventContext events;
  automation::LoopManagerProxy loops;
  automation::FrameManagerProxy frames;

  VARIANT archive;
  VariantInit(&archive);
  if (loopId == 0) {
    if (HRESULT hr = loops.GetNowPlayingLoops(&archive); hr != S_OK)
      return Fail("GetNowPlayingLoops", hr);
    CLoopArray playing;
    playing.ReloadFromArray(&archive);
    VariantClear(&archive);
    if (playing.GetCount() == 0) {
      std::fprintf(stderr, "no loop plays\n");
      return 1;
    }
    loopId = playing[0]->GetLocalId();
  }
  if (HRESULT hr = loops.GetLoopById(loopId, &archive); hr != S_OK) return Fail("GetLoopById", hr);
  CLoopItem loop;
  loop.LoadFromVariant(&archive);
  VariantClear(&archive);

  if (HRESULT hr = frames.GetAllFramesForLoop(loopId, &archive); hr != S_OK)
    return Fail("GetAllFramesForLoop", hr);
  CFrameArray all;
  all.ReloadFromArray(&archive);
  VariantClear(&archive);
  std::printf("loop %u \"%s\": %d frames\n", static_cast<unsigned>(loopId),
              loop.GetCaption().GetString(), all.GetCount());
  for (int i = 0; i < all.GetCount(); ++i) {
    const CFrameItem* frame = all[i];
    std::printf("frame %u \"%s\"\n", static_cast<unsigned>(frame->GetLocalId()),
                frame->GetCaption().GetString());
  }
  if (all.GetCount() > 0) {
    std::string thumbnail;
    const ULONG first = all[0]->GetLocalId();
    if (HRESULT hr = frames.GetThumbnailImage(loopId, first, &thumbnail); hr != S_OK)
      return Fail("GetThumbnailImage", hr);
    std::printf("thumbnail %s\n", thumbnail.empty() ? "(none)" : thumbnail.c_str());
  }

  auto added = std::make_shared<AddedFrames>();
  DWORD cookie = 0;
  if (HRESULT hr = frames.Advise(added, &cookie); hr != S_OK) return Fail("Advise", hr);
  std::printf("waiting for a frame added to the screen-saver loop\n");
  std::fflush(stdout);
  const bool seen = events.Pump([&] { return added->seen; }, std::chrono::seconds(waitSeconds));
  frames.Unadvise(cookie);
  return seen ? 0 : 2;
}
