#pragma once
// A second member of the loops on the service stand-in, beside the data
// service of the test's own process (which is a singleton, so a second one
// cannot live here): a client registered on its own, with its own session
// and signing counter, that acts through the session classes directly.
// What it changes reaches the data service as the service's notifications.
//
//   rtest::SecondMember other(NewClient());   // in a ServiceWorldTest
//   const DWORD loop = other.Join(ticket);
//   const DWORD frame = other.AddPhoto(loop, "beach", 7);
//
// Every call opens the plain endpoint on first use and throws what the
// session classes throw; it is meant for one thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/types.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/CSessionPolicy.h"

namespace rtest {

// A new loop of the user's own, open to members: joined, captioned and
// commented by the second member.
inline std::shared_ptr<CLoopItem> NewSharedLoop() {
  auto loop = std::make_shared<CLoopItem>();
  loop->SetCaption("Shared");
  loop->SetLoopType(1);
  loop->SetNowPlaying(true);
  loop->SetMaxFrames(200);
  loop->SetCollaborative(true);
  loop->SetCommentable(true);
  loop->SetShareable(true);
  return loop;
}

class SecondMember {
 public:
  explicit SecondMember(std::shared_ptr<CSessionPolicy> policy) : policy_(std::move(policy)) {}

  DWORD ClientId() const { return policy_->GetClientId(); }
  CSessionAgent& Agent() {
    if (!agent_) {
      EXPECT_EQ(policy_->EnsureSession(), CSessionPolicy::kSessionValid);
      agent_ = std::make_unique<CSessionAgent>(policy_);
      agent_->OpenService(false);
    }
    return *agent_;
  }

  // A loop of its own; its service id.
  DWORD CreateLoop(const std::string& caption) {
    CLoopItem loop;
    loop.SetCaption(caption.c_str());
    Agent().CreateLoop(loop);
    return loop.GetLoopId();
  }
  std::string Ticket(DWORD loopId) { return Agent().GetLoopTicket(loopId); }
  // Joins the loop of the ticket; its service id (0 when refused).
  DWORD Join(const std::string& ticket) {
    const std::string id = Agent().SubscribeLoop(ticket);
    return id.empty() ? 0 : static_cast<DWORD>(std::stoul(id));
  }
  void Leave(DWORD loopId) { Agent().RemoveLoopSubscription(loopId); }

  // A new photo made from `seed`; its service id.
  DWORD AddPhoto(DWORD loopId, const std::string& caption, unsigned seed) {
    const std::string jpeg = devservice::MakeJpeg(seed, 32, 24);
    CFrameItem frame;
    frame.SetLoopId(loopId);
    frame.SetCaption(caption.c_str());
    frame.SetAuthorName("Second member");
    Agent().CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
    return frame.GetFrameId();
  }
  // The photo as the service holds it (LOOP_ID is the service's loop id).
  CFrameItem Photo(DWORD loopId, DWORD frameId) {
    CFrameArray frames;
    Agent().GetFrames(loopId, frames);
    for (int i = 0; i < frames.GetCount(); ++i) {
      if (frames.GetAt(i) && frames.GetAt(i)->GetFrameId() == frameId) {
        CFrameItem found(*frames.GetAt(i));
        found.SetLoopId(loopId);
        return found;
      }
    }
    ADD_FAILURE() << "no photo " << frameId << " in loop " << loopId;
    return CFrameItem();
  }
  void SetCaption(DWORD loopId, DWORD frameId, const std::string& caption) {
    CFrameItem frame = Photo(loopId, frameId);
    frame.SetCaption(caption.c_str());
    Agent().UpdateFrame(frame);
  }
  void ReplaceImage(DWORD loopId, DWORD frameId, unsigned seed) {
    const std::string jpeg = devservice::MakeJpeg(seed, 40, 30);
    Agent().PutFrameImage(loopId, frameId, jpeg.data(), static_cast<DWORD>(jpeg.size()));
  }
  void ReplaceThumbnail(DWORD loopId, DWORD frameId, unsigned seed) {
    const std::string jpeg = devservice::MakeJpeg(seed, 16, 12);
    Agent().PutThumbnailImage(loopId, frameId, jpeg.data(), static_cast<DWORD>(jpeg.size()));
  }
  void RemovePhoto(DWORD loopId, DWORD frameId) { Agent().RemoveFrame(loopId, frameId); }

  // A comment on the photo (frame 0: on the loop); its service id.
  DWORD Comment(DWORD loopId, DWORD frameId, const std::string& text) {
    CCommentItem comment;
    comment.SetLoopId(loopId);
    comment.SetFrameId(frameId);
    comment.SetCommentText(text.c_str());
    comment.SetAuthorName("Second member");
    Agent().CreateComment(comment);
    return comment.GetCommentId();
  }
  void RemoveComment(DWORD loopId, DWORD commentId) { Agent().RemoveComment(loopId, commentId); }

 private:
  std::shared_ptr<CSessionPolicy> policy_;
  std::unique_ptr<CSessionAgent> agent_;
};

// Settings for tests that watch the other member's news arrive: polls
// happen only when a test asks for one, every change makes a message, and
// the desktop has no secure screen saver to fetch images for.
inline void PollOnlyWhenAsked() {
  RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  machine.WriteDword("__Timeout__", 3600000);
  RegKey general(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                 true);
  general.WriteDword("NotificationInterval", 3600);
  general.WriteDword("NotifyUpdates", 1);
  RegKey desktop(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_ALL_ACCESS, true);
  desktop.WriteString("ScreenSaverIsSecure", "0");
}

}  // namespace rtest
