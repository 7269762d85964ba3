// The data service's ad operations against the stand-in's ad server: new
// ads, the cache when the server fails, the cached ads of a later start, the
// last error, and the partner ad.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "data/ServiceException.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/tests/AdTestSupport.h"

namespace {

namespace fs = std::filesystem;
using adtest::Ad;

class DataServerAdsTest : public adtest::AdWorldTest {
 protected:
  // The three results are copied into the ad even when the call fails, so read it only after true.
  // The fixed arguments turn up in the request path: 144 as aamsz, 7 as lid, 99 as pageid.
  static bool GetAd(const char* kind, Ad& ad, int loopId = 7, const char* keyword = "") {
    CString caption, clickUrl, imagePath;
    const bool ok = CDataServer::Instance()->GetAdImage(kind, 144, loopId, 99, keyword, caption,
                                                        clickUrl, imagePath);
    ad = {caption.str(), clickUrl.str(), imagePath.str()};
    return ok;
  }
  static bool GetCached(const char* kind, Ad& ad) {
    CString caption, clickUrl, imagePath;
    const bool ok = CDataServer::Instance()->GetCachedAdImage(kind, caption, clickUrl, imagePath);
    ad = {caption.str(), clickUrl.str(), imagePath.str()};
    return ok;
  }
  static bool GetPartner(Ad& ad) {
    CString caption, clickUrl, imagePath;
    const bool ok =
        CDataServer::Instance()->GetPartnerAdImage(144, 7, 99, "", caption, clickUrl, imagePath);
    ad = {caption.str(), clickUrl.str(), imagePath.str()};
    return ok;
  }
  // The last error is kept per thread, so call this on the thread that made the failing call.
  static void ExpectAdCacheFailure() {
    const CDataServerError error = CDataServer::Instance()->GetLastError();
    EXPECT_EQ(error.code, ServiceError::kAdCacheFailure);
    EXPECT_EQ(error.text, "Ad Cache failure");
  }
  // Stopping the service is what leaves the finished log in server_copy.log, so the instance is
  // destroyed before the read. Call this last in a session: a later use of the server needs a new
  // start.
  std::string FinalLog() const {
    CDataServer::DestroyInstance();
    return qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server_copy.log");
  }
};

TEST_F(DataServerAdsTest, ANewAdComesFromTheAdServerIntoTheAdCache) {
  StartServer();
  Ad ad;
  ASSERT_TRUE(GetAd("thumb", ad, 7, "sunset"));

  // The test cannot foretell the image's file name, so it is taken from the result for the
  // comparison and then checked by its folder and its presence on disk.
  Ad expected = StandInAd("thumb", 1);
  expected.imagePath = ad.imagePath;
  EXPECT_EQ(ad, expected);
  EXPECT_EQ(fs::path(ad.imagePath).parent_path(), AdCache());
  EXPECT_TRUE(fs::is_regular_file(ad.imagePath));

  const std::vector<std::string> paths = AdRequestPaths();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NE(paths[0].find("/area=thumb/aamsz=144/"), std::string::npos) << paths[0];
  EXPECT_NE(paths[0].find("/lid=7/pageid=99/keyword=sunset/"), std::string::npos) << paths[0];
  EXPECT_NE(FinalLog().find("***** Processing GetAdImage *****"), std::string::npos);
}

TEST_F(DataServerAdsTest, WhenTheAdServerFailsACachedAdIsGivenOrTheLastErrorIsSet) {
  StartServer();
  devservice::FaultRule failing = Fault("GET", "/xserver/*", 500, 100);

  // Nothing cached yet.
  service.InjectFault(failing);
  Ad ad;
  EXPECT_FALSE(GetAd("org", ad));
  ExpectAdCacheFailure();
  service.ClearFaults();

  // With the faults cleared one ad gets through and is cached. The next calls run against a
  // failing server again, so an equal ad can only be the stored one.
  Ad fetched;
  ASSERT_TRUE(GetAd("org", fetched));
  service.InjectFault(failing);
  ASSERT_TRUE(GetAd("org", ad));
  EXPECT_EQ(ad, fetched);
  ASSERT_TRUE(GetCached("org", ad));
  EXPECT_EQ(ad, fetched);

  // The cached ad's file went away: nothing usable is left.
  fs::remove(fetched.imagePath);
  // Without this the code left by the first failure could pass for the one expected here.
  CDataServer::Instance()->ClearLastError();
  EXPECT_FALSE(GetAd("org", ad));
  ExpectAdCacheFailure();
}

TEST_F(DataServerAdsTest, ShutdownEndsAnAdImageDownloadInFlight) {
  StartServer();
  // The image is answered a byte every 100 ms, for ever: neither the time-out
  // on silence nor, for a long while, the deadline ends it.
  devservice::FaultRule drip = Fault("GET", "/adimages/*", 0, 1000);
  drip.dripMs = 100;
  service.InjectFault(drip);
  // The call blocks until its download ends, so it runs on a second thread while this one shuts
  // the service down.
  auto getting = std::async(std::launch::async, [] {
    Ad ad;
    return GetAd("thumb", ad);
  });
  // Shutdown must meet a download already under way. Once the image request is in the log, the ad
  // itself has been answered and only the picture is outstanding.
  ASSERT_TRUE(qvtest::WaitFor([&] {
    for (const devservice::LogEntry& entry : service.RequestLog()) {
      if (entry.path.rfind("/adimages/", 0) == 0) return true;
    }
    return false;
  }));

  // The clock starts before Shutdown, so the 3 second limit covers the shutdown and the ending of
  // the call together. The 20 seconds below only bound the wait.
  const auto start = std::chrono::steady_clock::now();
  CDataServer::Instance()->Shutdown();
  ASSERT_EQ(getting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(getting.get()) << "no ad without its image";
}

// Both cases first fetch an ad online, so the cache is filled either way and only the mode of the
// second start differs. Offline, the ad stored by the earlier session is not given.
TEST_F(DataServerAdsTest, ALaterStartServesTheCachedAdsUnlessItRunsOffline) {
  struct Case {
    bool offline;
    bool served;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.offline ? "offline" : "online");
    StartServer();
    Ad fetched;
    ASSERT_TRUE(GetAd("msg", fetched));
    CDataServer::DestroyInstance();

    StartServer(c.offline);
    Ad ad;
    EXPECT_EQ(GetCached("msg", ad), c.served);
    if (c.served) {
      EXPECT_EQ(ad, fetched);
    } else {
      ExpectAdCacheFailure();
    }
    // FinalLog also stops the service, which lets the next case begin with a fresh start.
    EXPECT_NE(FinalLog().find("***** Processing GetCachedAdImage *****"), std::string::npos);
  }
}

// The instance exists but Initialize was never called. The error is cleared between calls so that
// each operation has to set it itself, and the empty request list shows that none of them reached
// the server.
TEST_F(DataServerAdsTest, BeforeTheStartEveryAdOperationFailsWithTheAdCacheError) {
  Ad ad;
  EXPECT_FALSE(GetAd("thumb", ad));
  ExpectAdCacheFailure();
  CDataServer::Instance()->ClearLastError();
  EXPECT_FALSE(GetCached("thumb", ad));
  ExpectAdCacheFailure();
  CDataServer::Instance()->ClearLastError();
  EXPECT_FALSE(GetPartner(ad));
  ExpectAdCacheFailure();
  CDataServer::Instance()->ClearLastError();
  EXPECT_FALSE(CDataServer::Instance()->SetPrintClick(144, 7, 99, ""));
  ExpectAdCacheFailure();
  EXPECT_TRUE(AdRequestPaths().empty());
}

// A print click has no cached answer to fall back on, so once the service runs a failure is
// reported as a service error, not as the ad cache failure seen before the start.
TEST_F(DataServerAdsTest, APrintClickCarriesTheProfileAndAFailureIsTheLastError) {
  RegKey profile;
  ASSERT_TRUE(profile.Open(HKEY_CURRENT_USER,
                           (std::string(GetRegistryRoot()) + "\\UserProfile").c_str(),
                           KEY_ALL_ACCESS, true));
  ASSERT_TRUE(profile.WriteString("ZipCode", "90210"));
  ASSERT_TRUE(profile.WriteString("Age", "41"));
  ASSERT_TRUE(profile.WriteDword("Gender", 1));
  StartServer();
  ASSERT_TRUE(CDataServer::Instance()->SetPrintClick(144, 7, 99, "sea"));
  ASSERT_EQ(AdRequestPaths().size(), 1u);
  const std::string path = AdRequestPaths()[0];
  // Searching backwards from position 0 can only match at the start, so this pins the order of the
  // leading fields. The stored Gender 1 is sent as gender=m. The prefix ends at pid=, whose value
  // the test does not fix.
  EXPECT_EQ(path.rfind("/xserver/site=QV/area=printclick/aamsz=144/age=41/gender=m/"
                       "zip_code=90210/pid=",
                       0),
            0u)
      << path;
  EXPECT_NE(path.find("/lid=7/pageid=99/keyword=sea/opsys=w/version="), std::string::npos) << path;

  service.InjectFault(Fault("GET", "/xserver/*", 500, 1));
  CDataServer::Instance()->ClearLastError();
  EXPECT_FALSE(CDataServer::Instance()->SetPrintClick(144, 7, 99, "sea"));
  const CDataServerError error = CDataServer::Instance()->GetLastError();
  EXPECT_EQ(error.code, ServiceError::kServiceError);
  EXPECT_EQ(error.text, "Unable to connect to Quorvale server. Please try again later.");
}

// The order is the reverse of GetAdImage's fallback: the cache is looked at first, so the second
// call gives the same ad and the request count stays at 1.
TEST_F(DataServerAdsTest, APartnerAdIsAskedOfTheServerOnlyWhileNoneIsCached) {
  StartServer();
  Ad first;
  ASSERT_TRUE(GetPartner(first));
  EXPECT_EQ(first.caption, "Ad partner 1");
  ASSERT_EQ(AdRequestPaths().size(), 1u);
  EXPECT_NE(AdRequestPaths()[0].find("/area=partner/"), std::string::npos);

  Ad again;
  ASSERT_TRUE(GetPartner(again));
  EXPECT_EQ(again, first);
  EXPECT_EQ(AdRequestPaths().size(), 1u);
}

}  // namespace
