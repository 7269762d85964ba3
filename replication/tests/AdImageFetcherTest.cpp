// The ad image thread with the data service on the stand-in: windows on
// threads of their own get their ads by message and take them, the cache
// stands in when the server fails, registrations start and stop the worker,
// requests of windows that went away are dropped, and registrations from
// several threads at once stay clean.
#include "webservice/CAdImageFetcher.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "replication/tests/AdTestSupport.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using adtest::Ad;

constexpr UINT kReady = CAdImageFetcher::kAdImageReady;

struct Taken {
  HWND hwnd;
  CAdImageResult ad;
  DWORD thread;
};

// Headless windows on a thread of their own that pumps its queue. With
// `take`, each window answers the ready message by taking its ad, as the
// program's windows do.
class AdWindows {
 public:
  explicit AdWindows(int count, bool take = true) {
    log_.handler = [this, take](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == kReady && take) {
        CAdImageResult ad = CAdImageFetcher::Instance()->TakeAdImage(hwnd);
        std::lock_guard<std::mutex> lock(mutex_);
        taken_.push_back({hwnd, ad, GetCurrentThreadId()});
      }
      return std::nullopt;
    };
    thread_ = std::make_unique<qvtest::WindowThread>(&log_, count);
  }

  HWND window(int i = 0) const { return thread_->window(i); }
  DWORD thread_id() const { return thread_->thread_id(); }

  // Ready messages that reached the window.
  size_t Told(HWND hwnd) {
    size_t count = 0;
    for (const qvtest::Seen& seen : log_.Only(kReady))
      count += seen.hwnd == hwnd ? 1 : 0;
    return count;
  }
  std::vector<Taken> TakenBy(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Taken> found;
    for (const Taken& taken : taken_) {
      if (taken.hwnd == hwnd) found.push_back(taken);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<Taken> taken_;
  qvtest::MessageLog log_;
  std::unique_ptr<qvtest::WindowThread> thread_;
};

Ad AdOf(const CAdImageResult& result) {
  return {result.caption.str(), result.clickUrl.str(), result.imagePath.str()};
}

bool IsEmpty(const CAdImageResult& result) {
  return result.caption.IsEmpty() && result.clickUrl.IsEmpty() && result.imagePath.IsEmpty();
}

class AdImageFetcherTest : public adtest::AdWorldTest {
 protected:
  CAdImageFetcher* fetcher() { return CAdImageFetcher::Instance(); }
};

TEST_F(AdImageFetcherTest, ARegisteredWindowIsToldOnItsOwnThreadAndTakesItsAd) {
  StartServer();
  AdWindows windows(1);
  const HWND window = windows.window();
  fetcher()->RegisterWindow(window, "thumb");
  fetcher()->RequestAdImage(window, 7, 3, "sunset");

  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(window).size() == 1; }));
  const Taken taken = windows.TakenBy(window)[0];
  EXPECT_EQ(taken.thread, windows.thread_id());
  Ad expected = StandInAd("thumb", 1);
  expected.imagePath = taken.ad.imagePath.str();
  EXPECT_EQ(AdOf(taken.ad), expected);
  EXPECT_EQ(fs::path(expected.imagePath).parent_path(), AdCache());
  EXPECT_TRUE(fs::is_regular_file(expected.imagePath));
  EXPECT_EQ(taken.ad.loopIndex, 3);

  const std::vector<std::string> paths = AdRequestPaths();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NE(paths[0].find("/area=thumb/aamsz=144/"), std::string::npos) << paths[0];
  EXPECT_NE(paths[0].find("/lid=7/"), std::string::npos) << paths[0];
  EXPECT_NE(paths[0].find("/keyword=sunset/"), std::string::npos) << paths[0];
  // Taking empties the slot.
  EXPECT_TRUE(IsEmpty(fetcher()->TakeAdImage(window)));
}

TEST_F(AdImageFetcherTest, WhenTheAdServerFailsTheWindowGetsACachedAd) {
  StartServer();
  AdWindows windows(1);
  const HWND window = windows.window();
  fetcher()->RegisterWindow(window, "zoom");
  fetcher()->RequestAdImage(window, 1, 0, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(window).size() == 1; }));
  const Ad fetched = AdOf(windows.TakenBy(window)[0].ad);

  service.InjectFault(Fault("GET", "/xserver/*", 503, 100));
  fetcher()->RequestAdImage(window, 1, 0, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(window).size() == 2; }));
  EXPECT_EQ(AdOf(windows.TakenBy(window)[1].ad), fetched);
  EXPECT_EQ(AdRequestPaths().size(), 2u);

  // From the cache only: the ad server is not asked, and the caller's two
  // numbers come back with the ad.
  service.ClearFaults();
  fetcher()->RequestFrameAdImage(window, 1, 4, 9, true, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(window).size() == 3; }));
  const CAdImageResult cached = windows.TakenBy(window)[2].ad;
  EXPECT_EQ(AdOf(cached), fetched);
  EXPECT_EQ(cached.loopIndex, 4);
  EXPECT_EQ(cached.frameIndex, 9);
  EXPECT_EQ(AdRequestPaths().size(), 2u);
}

TEST_F(AdImageFetcherTest, AFailedFetchTellsTheWindowNothing) {
  StartServer();
  AdWindows windows(2);
  const HWND failing = windows.window(0);
  const HWND served = windows.window(1);
  // A kind without a cache list has no ad to fall back on.
  fetcher()->RegisterWindow(failing, "TNAILS");
  fetcher()->RegisterWindow(served, "thumb");
  service.InjectFault(Fault("GET", "/xserver/*", 500, 1));
  fetcher()->RequestAdImage(failing, 1, 0, "");
  fetcher()->RequestAdImage(served, 1, 0, "");

  // Requests are served in order: once the second is answered, the first
  // has had its turn.
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(served).size() == 1; }));
  EXPECT_EQ(windows.Told(failing), 0u);
  EXPECT_EQ(AdRequestPaths().size(), 2u);
}

TEST_F(AdImageFetcherTest, RegistrationsStartAndStopTheWorker) {
  StartServer();
  AdWindows windows(2);
  const HWND a = windows.window(0);
  const HWND b = windows.window(1);
  EXPECT_FALSE(fetcher()->IsWorkerRunning());

  fetcher()->RegisterWindow(a, "thumb");
  EXPECT_TRUE(fetcher()->IsWorkerRunning());
  fetcher()->RegisterWindow(b, "org");
  // A second registration only changes the kind.
  fetcher()->RegisterWindow(a, "msg");
  fetcher()->UnregisterWindow(a);
  EXPECT_TRUE(fetcher()->IsWorkerRunning());
  // Not registered any more: b still holds the worker.
  fetcher()->UnregisterWindow(a);
  EXPECT_TRUE(fetcher()->IsWorkerRunning());
  fetcher()->UnregisterWindow(b);
  EXPECT_FALSE(fetcher()->IsWorkerRunning());

  // Without a registration a request is not even queued; a new
  // registration starts a new worker that serves the window's new kind.
  fetcher()->RequestAdImage(a, 1, 0, "");
  fetcher()->RegisterWindow(a, "public");
  EXPECT_TRUE(fetcher()->IsWorkerRunning());
  fetcher()->RequestAdImage(a, 1, 0, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(a).size() == 1; }));
  EXPECT_EQ(windows.TakenBy(a)[0].ad.caption, "Ad public 1");
  ASSERT_EQ(AdRequestPaths().size(), 1u);
  EXPECT_NE(AdRequestPaths()[0].find("/area=public/"), std::string::npos);
}

TEST_F(AdImageFetcherTest, WindowsOfOneKindShareOneSlot) {
  StartServer();
  AdWindows windows(2, /*take=*/false);
  const HWND a = windows.window(0);
  const HWND b = windows.window(1);
  fetcher()->RegisterWindow(a, "thumb");
  fetcher()->RegisterWindow(b, "thumb");
  fetcher()->RequestAdImage(a, 1, 0, "");
  fetcher()->RequestAdImage(b, 1, 0, "");

  // Both are told; the second ad found the slot full and was dropped.
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.Told(a) == 1 && windows.Told(b) == 1; }));
  EXPECT_EQ(AdRequestPaths().size(), 2u);
  EXPECT_EQ(fetcher()->TakeAdImage(b).caption, "Ad thumb 1");
  EXPECT_TRUE(IsEmpty(fetcher()->TakeAdImage(a)));
}

class HeldAdImageFetcherTest : public AdImageFetcherTest {
 protected:
  void SetUp() override {
    AdImageFetcherTest::SetUp();
    held.Trust();
    PointAdServerAt(held.Port());
    StartServer();
  }
  // A test that stopped early must not leave the worker held.
  void TearDown() override {
    held.Open();
    AdImageFetcherTest::TearDown();
  }
  adtest::HeldAdServer held{world.Root() / "held-ad-tls", service.CaFile()};
};

TEST_F(HeldAdImageFetcherTest, ARepeatedRequestIsNotQueuedBehindTheOneBeingServed) {
  AdWindows windows(2);
  const HWND a = windows.window(0);
  const HWND other = windows.window(1);
  fetcher()->RegisterWindow(a, "thumb");
  fetcher()->RegisterWindow(other, "org");
  fetcher()->RequestAdImage(a, 1, 0, "");
  ASSERT_TRUE(held.WaitForAdRequests(1));

  fetcher()->RequestAdImage(a, 1, 0, "");
  fetcher()->RequestAdImage(a, 1, 0, "");
  // A frame request is queued without that test.
  fetcher()->RequestFrameAdImage(a, 1, 2, 5, false, "");
  fetcher()->RequestAdImage(other, 1, 0, "");
  held.Open();

  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.Told(other) == 1; }));
  EXPECT_EQ(windows.Told(a), 2u);
  EXPECT_EQ(held.AdRequests(), 3);
}

TEST_F(HeldAdImageFetcherTest, AWindowThatUnregistersDuringItsFetchGetsNothing) {
  AdWindows windows(2, /*take=*/false);
  const HWND leaving = windows.window(0);
  const HWND staying = windows.window(1);
  fetcher()->RegisterWindow(leaving, "thumb");
  fetcher()->RegisterWindow(staying, "thumb");
  fetcher()->RequestAdImage(leaving, 1, 0, "");
  ASSERT_TRUE(held.WaitForAdRequests(1));

  // Returns at once: the other window keeps the worker.
  fetcher()->UnregisterWindow(leaving);
  held.Open();
  fetcher()->RequestAdImage(staying, 1, 0, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.Told(staying) == 1; }));

  EXPECT_EQ(windows.Told(leaving), 0u);
  // Had the first ad been kept, it would still fill the kind's slot.
  EXPECT_EQ(fetcher()->TakeAdImage(staying).caption, "Held 2");
  EXPECT_EQ(held.AdRequests(), 2);
}

TEST_F(HeldAdImageFetcherTest, TheLastUnregistrationWaitsForTheFetchInProgress) {
  AdWindows windows(1);
  const HWND window = windows.window();
  fetcher()->RegisterWindow(window, "thumb");
  fetcher()->RequestAdImage(window, 1, 0, "");
  ASSERT_TRUE(held.WaitForAdRequests(1));

  auto unregistered = std::async(std::launch::async, [&] { fetcher()->UnregisterWindow(window); });
  held.Open();
  ASSERT_EQ(unregistered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(fetcher()->IsWorkerRunning());
  EXPECT_TRUE(IsEmpty(fetcher()->TakeAdImage(window)));
}

TEST_F(HeldAdImageFetcherTest, TheDataServiceMayShutDownDuringAFetch) {
  AdWindows windows(1);
  const HWND window = windows.window();
  fetcher()->RegisterWindow(window, "thumb");
  fetcher()->RequestAdImage(window, 1, 0, "");
  ASSERT_TRUE(held.WaitForAdRequests(1));

  // The shutdown waits for the fetch, and no later fetch reaches the
  // facade it leaves behind.
  auto destroyed = std::async(std::launch::async, [] { CDataServer::DestroyInstance(); });
  held.Open();
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  fetcher()->RequestFrameAdImage(window, 1, 0, 0, false, "");
  fetcher()->UnregisterWindow(window);
  EXPECT_FALSE(fetcher()->IsWorkerRunning());
  EXPECT_EQ(held.AdRequests(), 1);
}

TEST_F(AdImageFetcherTest, RegistrationsFromSeveralThreadsAtOnceStayClean) {
  StartServer();
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  const char* const kinds[] = {"thumb", "org", "msg"};
  qvtest::MessageLog log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const HWND window = qvtest::MakeRecordingWindow(&log);
        fetcher()->RegisterWindow(window, kinds[(t + round) % 3]);
        if (round % 2) {
          fetcher()->RequestAdImage(window, t, round, "");
        } else {
          fetcher()->RequestFrameAdImage(window, t, round, 0, true, "");
        }
        (void)fetcher()->TakeAdImage(window);
        fetcher()->UnregisterWindow(window);
        DestroyWindow(window);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_FALSE(fetcher()->IsWorkerRunning());

  AdWindows windows(1);
  fetcher()->RegisterWindow(windows.window(), "zoom");
  fetcher()->RequestAdImage(windows.window(), 1, 0, "");
  ASSERT_TRUE(qvtest::WaitFor([&] { return windows.TakenBy(windows.window()).size() == 1; }));
  EXPECT_FALSE(windows.TakenBy(windows.window())[0].ad.imagePath.IsEmpty());
}

}  // namespace
