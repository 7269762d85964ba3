/*
 * Tests the functions through which a program reaches its data service and hears its
 * notifications. Without a service, the queries must answer false and the accessors must throw the
 * offline error. The other tests install a listener with SetNotificationListener, post events as
 * key and value pairs closed by "end", and compare what the listener received, directly or through
 * nested CDeferredNotifications scopes. The listener is state that outlives a test body, so the
 * fixture clears it after each one.
 */
#include "data/ReplicationLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/ServiceException.h"
#include "foundation/NotificationNames.h"
#include "testsupport/PrivateWorld.h"

namespace {

class ReplicationLinkTest : public qvtest::PrivateWorldTest {
 protected:
  // The listeners capture locals of the test body by reference, so one left installed would touch
  // dead variables when a later test posts.
  void TearDown() override { SetNotificationListener(nullptr); }
};

TEST_F(ReplicationLinkTest, WithoutTheDataServiceNothingPretendsToWork) {
  EXPECT_FALSE(CanAcceptRequest());
  EXPECT_FALSE(HasPendingRequestsForLoop(7));
  // A call that returns normally runs into ADD_FAILURE, and an exception of another type passes
  // the catch and fails the test.
  auto expect_offline_error = [](const auto& call) {
    try {
      call();
      ADD_FAILURE() << "expected the offline error";
    } catch (const CServiceException& e) {
      EXPECT_EQ(e.GetCode(), 1110);
      EXPECT_EQ(e.GetMessage(),
                "This action cannot be performed offline. Make sure you are connected to the "
                "Internet.");
    }
  };
  expect_offline_error([] { GetReplicationQueue(); });
  expect_offline_error([] { GetLocalReplicator(); });
  bool ran = false;
  expect_offline_error([&] { ProcessRemoteRequest([&](IRemoteReplicator&) { ran = true; }); });
  EXPECT_FALSE(ran) << "a service call is never taken for answered";
}

TEST_F(ReplicationLinkTest, PostedValuesAreCopiedIntoTheBagTheListenerSees) {
  struct Seen {
    std::string event;
    std::vector<std::string> values;
  };
  std::vector<Seen> seen;
  SetNotificationListener([&](const CString& event, CPropertyBag* bag) {
    Seen one{event.str(), {}};
    for (const char* key : {QVBagKey::LoopId, QVBagKey::IsPlaying, QVBagKey::MesgStr}) {
      // A key that was not posted gives null and is recorded as "-", so every values vector has
      // three entries in the order of the key list.
      void* value = bag->GetValue(key);
      if (!value) {
        one.values.push_back("-");
      } else if (std::string(key) == QVBagKey::MesgStr) {
        one.values.push_back(static_cast<CString*>(value)->str());
      } else {
        // The bag hands out untyped pointers, so the cast must fit the stored type: the posted
        // true is read back as a DWORD and becomes "1".
        one.values.push_back(std::to_string(*static_cast<DWORD*>(value)));
      }
    }
    seen.push_back(one);
  });

  const std::string text = "gone";
  EXPECT_TRUE(PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, 7u, QVBagKey::IsPlaying,
                               true, QVBagKey::MesgStr, text, "end"));
  // The pair after "end" is not read, yet the event itself still goes out and the listener sees it
  // with an empty bag.
  PostNotification(QVEvent::Error, "end", QVBagKey::LoopId, 9u);
  PostNotification(QVEvent::Error, QVBagKey::LoopId, 1, QVBagKey::LoopId, 2, "end");
  PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, 4, "end", QVBagKey::IsPlaying, 1);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].event, "FrameRemoved");
  EXPECT_EQ(seen[0].values, (std::vector<std::string>{"7", "1", "gone"}));
  EXPECT_EQ(seen[1].values, (std::vector<std::string>{"-", "-", "-"})) << "'end' first: empty";
  EXPECT_EQ(seen[2].values, (std::vector<std::string>{"1", "-", "-"})) << "the first value stays";
  EXPECT_EQ(seen[3].values, (std::vector<std::string>{"4", "-", "-"})) << "nothing after 'end'";
}

TEST_F(ReplicationLinkTest, DeferredEventsGoOutInOrderOnlyWhenPostedAll) {
  std::vector<std::string> seen;
  SetNotificationListener([&](const CString& event, CPropertyBag* bag) {
    auto* id = static_cast<DWORD*>(bag->GetValue(QVBagKey::LoopId));
    seen.push_back(event.str() + " " + std::to_string(id ? *id : 0));
  });

  {
    // Goes out of scope without PostAll, which is what drops the event.
    CDeferredNotifications rolledBack;
    PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, 1, "end");
    EXPECT_EQ(rolledBack.GetCount(), 1u);
  }
  EXPECT_TRUE(seen.empty()) << "kept back and dropped with the scope";

  {
    CDeferredNotifications outer;
    PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, 2, "end");
    {
      CDeferredNotifications inner;
      PostNotification(QVEvent::FrameUpdated, QVBagKey::LoopId, 3, "end");
      // Moves event 3 behind event 2 in the outer scope, so the listener later gets 2 before 3.
      inner.PostAll();
    }
    EXPECT_TRUE(seen.empty()) << "an inner scope hands its events to the outer one";
    outer.PostAll();
    // Queued anew after PostAll and never posted, so FrameAdded 4 is absent from the final list.
    PostNotification(QVEvent::FrameAdded, QVBagKey::LoopId, 4, "end");
    EXPECT_EQ(outer.GetCount(), 1u) << "the scope still keeps what comes after";
  }
  PostNotification(QVEvent::FrameCreated, QVBagKey::LoopId, 5, "end");
  EXPECT_EQ(seen, (std::vector<std::string>{"LoopUpdated 2", "FrameUpdated 3", "FrameCreated 5"}));
}

TEST_F(ReplicationLinkTest, ARemovedListenerIsNoLongerRunningWhenRemovalReturns) {
  // The flags are atomic because the poster, the releaser and the test thread all use them.
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  SetNotificationListener([&](const CString&, CPropertyBag*) {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished = true;
  });
  std::thread poster([] { PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, 1, "end"); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Releasing has to happen on a thread of its own, because the test thread blocks in the removal
  // below until the listener has finished.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  SetNotificationListener(nullptr);
  EXPECT_TRUE(finished) << "returned while the old listener still ran";
  poster.join();
  releaser.join();

  // A listener may remove itself from inside its own call.
  bool removed = false;
  SetNotificationListener([&](const CString&, CPropertyBag*) {
    // The removal must not wait for the very call it is made from, or the post would never return.
    SetNotificationListener(nullptr);
    removed = true;
  });
  PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, 1, "end");
  EXPECT_TRUE(removed);
}

}  // namespace
