/*
 * Checks how events carry reference-counted property bags to subscribed windows. Post queues one
 * message per subscriber with the bag in wParam, and each message owns a reference that its
 * receiver must release. The publisher drops its own reference when its CPropertyBagPtr leaves
 * scope, so the last of them frees the bag and the Tracked value inside, which raises g_freed.
 * Delivery waits until a test pumps its queue or another thread's window handles the message. The
 * center is one shared instance, so subscriptions have to be removed after each test.
 */
#include "foundation/NotificationCenter.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/NotificationNames.h"
#include "platform/threading/KernelObjects.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
using qvtest::WindowThread;

// Atomic because the last release, and with it the destructor, may run on a window's own thread
// while the test thread reads the count.
std::atomic<int> g_freed{0};

// A bag value that counts its destruction, so a test sees the bag freed.
struct Tracked {
  ~Tracked() { ++g_freed; }
};

constexpr UINT kLoopMessage = WM_APP + 1;
constexpr UINT kOtherMessage = WM_APP + 2;

class NotificationCenterTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { g_freed = 0; }
  void TearDown() override {
    // The center outlives the fixture, so a subscription left behind would stay for later tests.
    // Unsubscribing comes first and also covers windows a test has already destroyed, which is why
    // only the destruction is guarded by IsWindow.
    for (HWND hwnd : windows_) {
      center->UnsubscribeWindow(hwnd);
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
  }

  // A window of this thread whose handler releases every bag it gets; its
  // log lives as long as the fixture, past the window.
  HWND MakeReleasingWindow(MessageLog** log_out) {
    // A list keeps its elements in place as it grows. The window and the caller both hold this
    // address, which a growing vector could make invalid.
    MessageLog* log = &logs_.emplace_back();
    *log_out = log;
    log->handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      // Below WM_APP, wParam holds other system data, so only messages from there upward are
      // treated as carrying a bag. Zero means that a null bag was posted.
      if (message >= WM_APP && wParam) reinterpret_cast<CPropertyBag*>(wParam)->Release();
      return std::nullopt;
    };
    HWND hwnd = qvtest::MakeRecordingWindow(log);
    windows_.push_back(hwnd);
    return hwnd;
  }

  // Fills the bag and returns a borrowed pointer: no reference is added, so it is valid only while
  // the CPropertyBagPtr or a queued message still holds one. The bag takes over the values made
  // with new and destroys them with itself.
  static CPropertyBag* NewTrackedBag(CPropertyBagPtr& bag) {
    bag->SetValue(new Tracked, "tracked");
    bag->SetValue(new UINT(42), QVBagKey::LoopId);
    return bag.Get();
  }

  static void Pump() {
    MSG msg;
    // The null window filter takes messages for every window of the calling thread, so one call
    // serves all subscribers made by MakeReleasingWindow.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessage(&msg);
  }

  NotificationCenter* center = NotificationCenter::Instance();
  std::list<MessageLog> logs_;
  std::vector<HWND> windows_;
};

TEST_F(NotificationCenterTest, ASecondSubscriptionReplacesTheMessageNumber) {
  MessageLog* log;
  HWND hwnd = MakeReleasingWindow(&log);
  center->Subscribe(hwnd, kLoopMessage, QVEvent::LoopUpdated);
  // Window and event together identify a subscription, so this changes the message number instead
  // of adding a second delivery.
  center->Subscribe(hwnd, kOtherMessage, QVEvent::LoopUpdated);
  {
    // The braces end the publisher's reference before the queue is pumped. The handler's release
    // is then the last one, and a count of 1 proves that nothing else kept the bag.
    CPropertyBagPtr bag(1);
    EXPECT_TRUE(center->Post(QVEvent::LoopUpdated, NewTrackedBag(bag)));
  }
  Pump();
  EXPECT_EQ(log->Count(kLoopMessage), 0u);
  ASSERT_EQ(log->Count(kOtherMessage), 1u);
  EXPECT_EQ(log->Only(kOtherMessage)[0].lParam, 0);
  EXPECT_EQ(g_freed, 1);
}

TEST_F(NotificationCenterTest, UnsubscribedWindowsGetNothingUntilTheySubscribeAgain) {
  MessageLog* log;
  HWND hwnd = MakeReleasingWindow(&log);
  center->Subscribe(hwnd, kLoopMessage, QVEvent::FrameCreated);
  center->Unsubscribe(hwnd, QVEvent::FrameCreated);
  center->Unsubscribe(hwnd, QVEvent::FrameCreated);  // nothing left: no effect
  {
    CPropertyBagPtr bag(1);
    EXPECT_TRUE(center->Post(QVEvent::FrameCreated, NewTrackedBag(bag)));
  }
  EXPECT_EQ(g_freed, 1) << "nobody subscribed: the publisher's release frees it";
  Pump();
  EXPECT_EQ(log->Count(kLoopMessage), 0u);

  center->Subscribe(hwnd, kLoopMessage, QVEvent::FrameCreated);
  {
    CPropertyBagPtr bag(1);
    center->Post(QVEvent::FrameCreated, NewTrackedBag(bag));
  }
  Pump();
  EXPECT_EQ(log->Count(kLoopMessage), 1u);
  EXPECT_EQ(g_freed, 2);
}

TEST_F(NotificationCenterTest, UnsubscribeWindowLeavesOtherSubscribersAlone) {
  MessageLog *leaving_log, *staying_log;
  HWND leaving = MakeReleasingWindow(&leaving_log);
  HWND staying = MakeReleasingWindow(&staying_log);
  const char* events[] = {QVEvent::LoopCreated, QVEvent::LoopRemoved, QVEvent::NewMessage};
  for (const char* event : events)
    center->Subscribe(leaving, kLoopMessage, event);
  center->Subscribe(staying, kLoopMessage, QVEvent::LoopRemoved);
  // Afterwards two of the three events have no subscriber, so those bags are freed by the
  // publisher's release alone. The LoopRemoved bag waits for the window that stayed, which brings
  // the total to 3 after the pump.
  center->UnsubscribeWindow(leaving);
  for (const char* event : events) {
    CPropertyBagPtr bag(1);
    center->Post(event, NewTrackedBag(bag));
  }
  Pump();
  EXPECT_EQ(leaving_log->Count(kLoopMessage), 0u);
  EXPECT_EQ(staying_log->Count(kLoopMessage), 1u);
  EXPECT_EQ(g_freed, 3);
}

TEST_F(NotificationCenterTest, OneReferencePerMessageAndDeadWindowsAreSkipped) {
  MessageLog *first_log, *dead_log, *second_log, *zero_log;
  HWND first = MakeReleasingWindow(&first_log);
  HWND dead = MakeReleasingWindow(&dead_log);
  HWND second = MakeReleasingWindow(&second_log);
  HWND zero = MakeReleasingWindow(&zero_log);
  center->Subscribe(first, kLoopMessage, QVEvent::LoopUpdated);
  center->Subscribe(dead, kLoopMessage, QVEvent::LoopUpdated);
  center->Subscribe(second, kOtherMessage, QVEvent::LoopUpdated);
  // Message number 0 marks a subscriber that gets nothing: no message is posted and no reference
  // is taken for it.
  center->Subscribe(zero, 0, QVEvent::LoopUpdated);
  DestroyWindow(dead);  // died without unsubscribing

  CPropertyBag* raw;
  {
    CPropertyBagPtr bag(1);
    raw = NewTrackedBag(bag);
    center->Post(QVEvent::LoopUpdated, raw);
    // AddRef returns the new count: one for the publisher, one each for first and second, and one
    // for this call. The dead window and the one with message 0 add none. The Release that follows
    // undoes the probe.
    EXPECT_EQ(raw->AddRef(), 4) << "the publisher's reference and one per message";
    raw->Release();
  }
  EXPECT_EQ(g_freed, 0) << "the two windows still hold it";
  MSG msg;
  // The first message is taken by hand, so its window and bag can be checked before dispatch.
  // After it one reference remains, and the bag is freed only when second handles its message in
  // Pump.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, first) << "subscribers are served in the order they came";
  EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(raw));
  DispatchMessage(&msg);
  EXPECT_EQ(g_freed, 0);
  Pump();
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(second_log->Count(kOtherMessage), 1u);
  // WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE.
  EXPECT_EQ(zero_log->All().size(), 5u) << "only its creation messages";
}

TEST_F(NotificationCenterTest, ANullBagPostsWParamZero) {
  MessageLog* log;
  HWND hwnd = MakeReleasingWindow(&log);
  center->Subscribe(hwnd, kLoopMessage, QVEvent::NewMessage);
  EXPECT_TRUE(center->Post(QVEvent::NewMessage, nullptr));
  EXPECT_TRUE(center->Post("NobodyListens", nullptr));
  Pump();
  auto got = log->Only(kLoopMessage);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, 0u);
}

TEST_F(NotificationCenterTest, AReferenceWhosePostFailsIsReleased) {
  MessageLog* log;
  HWND hwnd = MakeReleasingWindow(&log);
  center->Subscribe(hwnd, kLoopMessage, QVEvent::FrameUpdated);
  // A full queue refuses the post, as a window dying after the IsWindow
  // test would.
  int queued = 0;
  // Fills the queue until it refuses more. Post has then taken a reference for a message that
  // cannot be queued and must give it back.
  while (PostMessage(hwnd, WM_USER, 0, 0))
    ++queued;
  ASSERT_GT(queued, 0);
  {
    CPropertyBagPtr bag(1);
    center->Post(QVEvent::FrameUpdated, NewTrackedBag(bag));
  }
  // Checked before pumping, so the release cannot have come from the window's handler.
  EXPECT_EQ(g_freed, 1);
  Pump();
  EXPECT_EQ(log->Count(kLoopMessage), 0u);
}

TEST_F(NotificationCenterTest, BagsQueuedForAWindowThatDiesAreReleased) {
  MessageLog* log;
  HWND hwnd = MakeReleasingWindow(&log);
  center->Subscribe(hwnd, kLoopMessage, QVEvent::FrameRemoved);
  for (int i = 0; i < 3; ++i) {
    CPropertyBagPtr bag(1);
    center->Post(QVEvent::FrameRemoved, NewTrackedBag(bag));
  }
  EXPECT_EQ(g_freed, 0);
  // Nothing is pumped between posting and this call, so the three bags have to be released by the
  // removal of the queued messages.
  DestroyWindow(hwnd);
  EXPECT_EQ(g_freed, 3);

  // And those of a window whose thread ends before it pumps them.
  MessageLog busy_log;
  // A manual-reset event that starts unset. It holds the other thread inside its WM_USER handler,
  // so everything posted in the meantime stays queued.
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  busy_log.handler = [go](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) WaitForSingleObject(go, INFINITE);
    return std::nullopt;
  };
  WindowThread owner(&busy_log);
  center->Subscribe(owner.window(), kLoopMessage, QVEvent::FrameRemoved);
  PostMessage(owner.window(), WM_USER, 0, 0);
  // Queued while the thread is held up, so that its loop ends once the handler returns, with the
  // bags posted below still undelivered.
  PostThreadMessage(owner.thread_id(), WM_QUIT, 0, 0);
  for (int i = 0; i < 2; ++i) {
    CPropertyBagPtr bag(1);
    center->Post(QVEvent::FrameRemoved, NewTrackedBag(bag));
  }
  SetEvent(go);
  owner.Stop();
  EXPECT_EQ(busy_log.Count(kLoopMessage), 0u);
  // Three bags from the destroyed window and two from the ended thread, none of the latter having
  // reached a handler.
  EXPECT_EQ(g_freed, 5);
  // This window was not made by MakeReleasingWindow, so TearDown does not know it and the
  // subscription is removed here.
  center->UnsubscribeWindow(owner.window());
  CloseHandle(go);
}

// Three publishers post to four windows owned by two threads: every window
// gets every bag once, each publisher's bags in the order it posted them,
// and every bag is freed after its last release.
TEST_F(NotificationCenterTest, ManyPublishersToWindowsOfOtherThreads) {
  constexpr int kPublishers = 3;
  constexpr UINT kPerPublisher = 400;
  struct Received {
    // Guards by_window, which the handlers of both window threads fill at the same time.
    std::mutex mu;
    std::map<HWND, std::vector<std::pair<UINT, UINT>>> by_window;  // (publisher, seq)
  } received;
  MessageLog logs[2];
  for (auto& log : logs) {
    log.handler = [&received](HWND hwnd, UINT message, WPARAM wParam,
                              LPARAM) -> std::optional<LRESULT> {
      if (message != kLoopMessage) return std::nullopt;
      auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
      UINT publisher = *static_cast<UINT*>(bag->GetValue(QVBagKey::LoopId));
      UINT seq = *static_cast<UINT*>(bag->GetValue(QVBagKey::FrameId));
      {
        std::lock_guard<std::mutex> lock(received.mu);
        received.by_window[hwnd].push_back({publisher, seq});
      }
      // The values were copied out first, because this release may be the last and would destroy
      // them along with the bag.
      bag->Release();
      return 0;
    };
  }
  // Declared after received and logs, so these are destroyed before the objects their handlers
  // use. Each thread owns two windows that share one log and handler.
  WindowThread owner_a(&logs[0], 2);
  WindowThread owner_b(&logs[1], 2);
  std::vector<HWND> targets = {owner_a.window(0), owner_a.window(1), owner_b.window(0),
                               owner_b.window(1)};
  for (HWND hwnd : targets)
    center->Subscribe(hwnd, kLoopMessage, QVEvent::FrameCreated);

  std::vector<std::thread> publishers;
  for (UINT p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([this, p] {
      for (UINT seq = 0; seq < kPerPublisher; ++seq) {
        CPropertyBagPtr bag(1);
        bag->SetValue(new UINT(p), QVBagKey::LoopId);
        bag->SetValue(new UINT(seq), QVBagKey::FrameId);
        bag->SetValue(new Tracked, "tracked");
        center->Post(QVEvent::FrameCreated, bag.Get());
      }
    });
  }
  for (auto& t : publishers)
    t.join();
  constexpr int kTotal = kPublishers * kPerPublisher;
  // Joining the publishers shows only that everything was posted, while delivery may still be
  // going on. A handler records its entry before releasing, so once all 1200 bags are freed, every
  // entry is in the map.
  ASSERT_TRUE(qvtest::WaitFor([&] { return g_freed == kTotal; }))
      << "freed " << g_freed << " of " << kTotal;

  std::lock_guard<std::mutex> lock(received.mu);
  for (HWND hwnd : targets) {
    const auto& got = received.by_window[hwnd];
    ASSERT_EQ(got.size(), static_cast<size_t>(kTotal));
    // Holds the next expected number for each publisher. Bags of different publishers may mix
    // freely: (0,0), (1,0), (0,1) passes, but (0,1) ahead of (0,0) fails, as does a lost or
    // repeated bag.
    std::vector<UINT> next(kPublishers, 0);
    for (auto [publisher, seq] : got) {
      ASSERT_LT(publisher, static_cast<UINT>(kPublishers));
      EXPECT_EQ(seq, next[publisher]) << "publisher " << publisher;
      next[publisher] = seq + 1;
    }
  }
  for (HWND hwnd : targets)
    center->UnsubscribeWindow(hwnd);
}

}  // namespace
