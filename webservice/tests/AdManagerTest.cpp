/*
 * Runs CAdManager against local servers, a database and image files, and checks what it fetches,
 * what it stores and which ad it hands out when a fetch fails. A fetch takes two hops: a request
 * under /xserver/ answered by a redirect that carries caption and click URL, then the image the
 * redirect points to. The result is a file in the AdCache folder and a row in QV_TAB_AD_FRAME, so
 * tests compare folder and table. Tests that move the ad server's port do so before they build the
 * manager that must use it.
 */
#include "webservice/CAdManager.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/model/CUserProfile.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/tests/LogCapture.h"
#include "platform/imaging/Image.h"
#include "platform/inet/ConnectedState.h"
#include "testsupport/LocalService.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/ScriptedServer.h"
#include "testsupport/TestTls.h"
#include "testsupport/TextPattern.h"
#include "webservice/tests/HttpTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Holds AppVersion, from which the version part of the ad request path is made; the fixture sets
// it and the path test rewrites it for each case.
constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer";

// The three output strings of a manager call as one value, so that tests can keep and compare
// whole ads.
struct Ad {
  std::string caption;
  std::string clickUrl;
  std::string imagePath;
};

class AdManagerTest : public wstest::LoopbackTest {
 protected:
  // Registry values, certificate trust and the database must be in place before a test builds its
  // manager, so all of it happens here.
  void SetUp() override {
    wstest::LoopbackTest::SetUp();
    // The settings cache and the turn of the rotating kinds are not tied to one manager, so what
    // an earlier test left there would change the values and picks seen here.
    ResetRegistrySettingsCacheForTesting();
    CAdManager::ResetTurnsForTesting();
    RegKey user(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    ASSERT_TRUE(user.WriteDword("ClientId", 4242));
    RegKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(uninstall.WriteString("AppVersion", "3.2.1.77"));
    // Ads go over TLS only: the stand-in's secure listener serves them.
    qvtest::TrustCaFile(service.CaFile());
    PointAdServerAt(service.TlsPort());

    const fs::path db = world.DataHome() / "Quorvale/DB/Main.db";
    fs::create_directories(db.parent_path());
    ASSERT_TRUE(CDatabaseManager::Instance()->Open(db.c_str()));
    CDatabaseManager::Instance()->OpenConnection();
    // Forces the online answer, so that the tests do not depend on the network state of the
    // machine; single tests switch it to false for the offline path.
    platform::ForceConnectedStateForTesting(true);
  }

  void TearDown() override {
    CDatabaseManager::DestroyInstance();
    // An empty optional takes the forced state away again, so it does not leak into later tests.
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  // Writes the machine-wide host and port values. May be called again within a test, as long as
  // the manager under test is built afterwards.
  static void PointAdServerAt(int port) {
    RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    ASSERT_TRUE(machine.WriteString("AdServerHost", "127.0.0.1"));
    ASSERT_TRUE(machine.WriteDword("AdServerPort", static_cast<DWORD>(port)));
  }

  // The fixed numbers 144, 7 and 99 show up in the request path as aamsz=144, lid=7 and pageid=99,
  // which the path tests rely on.
  static Ad Fetch(CAdManager& manager,
                  const char* kind,
                  const CUserProfile& profile = CUserProfile(),
                  const char* keyword = "") {
    CString caption, clickUrl, imagePath;
    manager.GetAdImage(profile, kind, 144, 7, 99, keyword, caption, clickUrl, imagePath);
    return {caption.str(), clickUrl.str(), imagePath.str()};
  }

  // Asks for a stored ad directly, with no profile or keyword, so the pick rule of a kind can be
  // tested apart from fetching.
  static Ad Cached(CAdManager& manager, const char* kind) {
    CString caption, clickUrl, imagePath;
    manager.GetCachedAdImage(kind, caption, clickUrl, imagePath);
    return {caption.str(), clickUrl.str(), imagePath.str()};
  }

  // The code of the CServiceException the call raises (its text checked),
  // 0 when it raises none.
  static int CodeOf(const std::function<void()>& call) {
    // Only CServiceException is caught; an exception of another type leaves the helper and fails
    // the test instead of being taken for a result.
    try {
      call();
    } catch (const CServiceException& e) {
      EXPECT_EQ(e.GetMessage(), "Ad Cache failure");
      return e.GetCode();
    }
    return 0;
  }

  // Every row of the ad table, "kind|caption|click URL|image path".
  static std::vector<std::string> Rows() {
    // Ordered by LOCAL_ID, so that the rows compare as a list in a fixed order and the last
    // element is the row with the highest id.
    std::vector<std::string> rows;
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT AD_TYPE, CAPTION, CLICK_URL, AD_IMAGE_PATH FROM QV_TAB_AD_FRAME ORDER BY LOCAL_ID");
    auto result = statement->executeQuery();
    while (result->next()) {
      rows.push_back(result->getString(1) + "|" + result->getString(2) + "|" +
                     result->getString(3) + "|" + result->getString(4));
    }
    return rows;
  }

  fs::path AdCache() const { return world.DataHome() / "Quorvale/AdCache"; }

  // A folder that does not exist yet counts as empty; directory_iterator would throw on it.
  std::set<std::string> AdCacheNames() const {
    std::set<std::string> names;
    if (!fs::exists(AdCache())) return names;
    for (const auto& entry : fs::directory_iterator(AdCache()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // A real JPEG in the ad cache folder, as an earlier download left it.
  std::string MakeCachedImage(const std::string& name) const {
    // The file gets exactly the given name, without an extension, such as "thumb 1"; the format
    // comes from the save call, not from the name.
    fs::create_directories(AdCache());
    const std::string path = (AdCache() / name).string();
    platform::Image image;
    EXPECT_TRUE(image.Create(12, 9, 24));
    image.Fill(platform::ImageColor::Rgb(200, 40, 90));
    EXPECT_TRUE(image.Save(path, platform::kImageJpeg));
    return path;
  }

  // Caches `count` ads of the kind, named "<kind> <n>" from 1.
  std::vector<std::string> CacheMany(CAdManager& manager, const char* kind, int count) const {
    // The paths come back in caching order: index 0 is ad 1, the oldest, and the last index is the
    // newest.
    std::vector<std::string> paths;
    for (int n = 1; n <= count; ++n) {
      const std::string name = std::string(kind) + " " + std::to_string(n);
      paths.push_back(MakeCachedImage(name));
      manager.CacheAd(kind, name.c_str(), ("http://click/" + name).c_str(), paths.back().c_str());
    }
    return paths;
  }

  // Counts ad requests only, not the image downloads that follow them. The prefix comparison
  // yields 0 or 1, which is added to the count.
  int AdRequests() const {
    int count = 0;
    for (const devservice::LogEntry& entry : service.RequestLog())
      count += entry.path.rfind("/xserver/", 0) == 0;
    return count;
  }

  // Judges by the decoded content, since the cached names carry no extension to go by.
  static bool IsJpegFile(const std::string& path) {
    platform::Image image;
    return image.Load(path) && image.GetType() == platform::kImageJpeg;
  }

  qvtest::LocalService service{world};
};

// Covers the whole life of an ad: three online fetches give three files and three rows, then the
// same ads are served offline without a request.
TEST_F(AdManagerTest, NewAdsAreFetchedCachedAndServedInTurnWhenOffline) {
  CAdManager manager;
  manager.LoadCachedAds();

  std::vector<Ad> fetched;
  for (int n = 1; n <= 3; ++n) {
    fetched.push_back(Fetch(manager, "thumb"));
    const Ad& ad = fetched.back();
    EXPECT_EQ(ad.caption, "Ad thumb " + std::to_string(n));
    EXPECT_EQ(ad.clickUrl, service.TlsBase() + "/adclick/thumb_" + std::to_string(n));
    EXPECT_EQ(fs::path(ad.imagePath).parent_path(), AdCache());
    EXPECT_TRUE(IsJpegFile(ad.imagePath));
  }
  // One row per fetch, in fetch order, with the same click URL and image path that the caller
  // received.
  const std::vector<std::string> expectedRows = {
      "thumb|Ad thumb 1|" + fetched[0].clickUrl + "|" + fetched[0].imagePath,
      "thumb|Ad thumb 2|" + fetched[1].clickUrl + "|" + fetched[1].imagePath,
      "thumb|Ad thumb 3|" + fetched[2].clickUrl + "|" + fetched[2].imagePath,
  };
  EXPECT_EQ(Rows(), expectedRows);
  EXPECT_EQ(AdCacheNames().size(), 3u);

  // From here on an ad can come only from the cache. The request count is taken now, so that any
  // later contact with the server shows up.
  platform::ForceConnectedStateForTesting(false);
  const int requests = AdRequests();
  std::vector<std::string> served;
  for (int n = 0; n < 4; ++n)
    served.push_back(Fetch(manager, "thumb").imagePath);
  // Four picks over three ads run 1, 2, 3 and back to 1; the online fetches before did not move
  // the turn.
  EXPECT_EQ(served, (std::vector<std::string>{fetched[0].imagePath, fetched[1].imagePath,
                                              fetched[2].imagePath, fetched[0].imagePath}));
  EXPECT_EQ(AdRequests(), requests);
}

// The fourth fetch brings the first image again, so the file and the row of the first fetch must
// be reused instead of doubled.
TEST_F(AdManagerTest, TheSameImageServedTwiceOverwritesOneFileAndAddsNoRow) {
  CAdManager manager;
  std::vector<std::string> paths;
  // The stand-in cycles through three images per kind.
  for (int n = 0; n < 4; ++n)
    paths.push_back(Fetch(manager, "org").imagePath);
  EXPECT_EQ(paths[3], paths[0]);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(AdCacheNames().size(), 3u);

  // The stored name is the program's own: a hash and the kind.
  for (const std::string& name : AdCacheNames())
    EXPECT_TRUE(qvtest::MatchesPattern(name, "[0-9a-f]{32}_org")) << name;
}

// Each way a fetch can fail must end in the ad cached earlier, and in the cache failure only when
// the kind has none.
TEST_F(AdManagerTest, ServerFailuresGiveTheCachedAd) {
  CAdManager manager;
  // The one good fetch that seeds the cache; the failing cases below are all compared with it.
  const Ad cached = Fetch(manager, "msg");
  ASSERT_EQ(cached.caption, "Ad msg 1");

  struct Case {
    const char* name;
    devservice::FaultRule rule;
  };
  // Builds a fault for GET requests. A plain 200 gets a body but is still a failure for the ad
  // request, which is answered properly by a redirect.
  auto rule = [](const char* path, int status, bool drop = false) {
    devservice::FaultRule r;
    r.method = "GET";
    r.pathPattern = path;
    r.status = status;
    r.drop = drop;
    if (status == 200) r.body = "no ad today";
    return r;
  };
  // The first three break the ad request itself; the last lets the redirect through and breaks the
  // image download after it.
  const std::vector<Case> cases = {
      {"server error", rule("/xserver/*", 500)},
      {"answer 200", rule("/xserver/*", 200)},
      {"connection dropped", rule("/xserver/*", 0, true)},
      {"image missing", rule("/adimages/*", 404)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.InjectFault(c.rule);
    const Ad ad = Fetch(manager, "msg");
    EXPECT_EQ(ad.caption, cached.caption);
    EXPECT_EQ(ad.imagePath, cached.imagePath);
    // A failed fetch must leave no trace: still the one row and the one file of the seeding fetch.
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(AdCacheNames().size(), 1u);
  }

  // No ad of the kind cached yet: the failure reaches the caller.
  service.InjectFault("GET", "/xserver/*", 503);
  EXPECT_EQ(CodeOf([&] { Fetch(manager, "public"); }), ServiceError::kAdCacheFailure);

  // Nothing listening on the ad server's port.
  PointAdServerAt(qvtest::ClosedPort());
  // A manager of its own, which knows the "msg" ad only because it loads the stored rows.
  CAdManager unreachable;
  unreachable.LoadCachedAds();
  EXPECT_EQ(Fetch(unreachable, "msg").imagePath, cached.imagePath);

  // Offline: the server is not even asked.
  platform::ForceConnectedStateForTesting(false);
  // The count is compared again after a fetch with a cached ad and one without, so neither may
  // contact the server.
  const int requests = AdRequests();
  EXPECT_EQ(Fetch(manager, "msg").imagePath, cached.imagePath);
  EXPECT_EQ(CodeOf([&] { Fetch(manager, "public"); }), ServiceError::kAdCacheFailure);
  EXPECT_EQ(AdRequests(), requests);
}

TEST_F(AdManagerTest, AdRequestsGoOverTlsOnly) {
  RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  // With the port value gone the default applies, and both ports of the endpoint must then be 443.
  ASSERT_TRUE(machine.DeleteValue("AdServerPort"));
  EXPECT_EQ(CAdManager().GetEndpoint().secure_port, 443);
  EXPECT_EQ(CAdManager().GetEndpoint().port, 443) << "no plain port to fall back on";

  // A plain server on the named port never reads a request, let alone the
  // age, postal code or client id in its path.
  std::atomic<int> read{0};
  // Speaks plain HTTP and would answer any GET with a redirect. The manager opens with a TLS
  // handshake, which this server cannot take as a request, so the handler does not run.
  qvtest::LoopbackHttpServer plain;
  plain.Server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++read;
    res.status = 302;
  });
  plain.Start();
  PointAdServerAt(plain.Port());
  CAdManager manager;
  CUserProfile profile;
  profile.SetZipCode("90210");
  // Nothing is cached in this test, so the failed connection surfaces as the cache failure instead
  // of being hidden by a stored ad.
  EXPECT_EQ(CodeOf([&] { Fetch(manager, "msg", profile); }), ServiceError::kAdCacheFailure);
  EXPECT_EQ(read.load(), 0);
}

// Compares the raw request target, because a decoded path could not tell an encoded slash from a
// real one.
TEST_F(AdManagerTest, RequestPathCarriesEveryValuePercentEncoded) {
  const qvtest::TlsMaterial tls = qvtest::MakeTlsMaterial(world.Root() / "tls");
  qvtest::TrustCaFile(tls.ca_certificate);
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;  // target, agent
  qvtest::LoopbackHttpServer adServer(tls);
  // The handler runs on a server thread, hence the lock. It sets no redirect, so the manager gets
  // no ad and sends nothing further.
  adServer.Server().Get(".*", [&](const httplib::Request& req, httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(req.target, req.get_header_value("User-Agent"));
  });
  adServer.Start();
  PointAdServerAt(adServer.Port());
  // Returns a copy taken under the lock, so the test can look at it while the server keeps
  // running.
  auto requests = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  };
  RegKey(HKEY_CURRENT_USER, GetRegistryRoot()).WriteString("Partner", "P/Q");

  struct Case {
    const char* appVersion;
    const char* age;
    SHORT gender;
    const char* zip;
    const char* kind;
    const char* keyword;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"3.2.1.77", "345", 1, "12 34/x", "thumb", "a/b?c=d e#f",
       "/xserver/site=P%2FQ/area=thumb/aamsz=144/age=34/gender=m/zip_code=12%2034%2Fx/pid=4242/"
       "lid=7/pageid=99/keyword=a%2Fb%3Fc%3Dd%20e%23f/opsys=w/version=3.2.1"},
      {"1.0", "34", 0, "", "T.TAT", "",
       "/xserver/site=P%2FQ/area=T.TAT/aamsz=144/age=34/gender=f/zip_code=/pid=4242/lid=7/"
       "pageid=99/keyword=/opsys=w/version=1"},
      {"5", "", 2, "..", "../zoom", "%2e%2e",
       "/xserver/site=P%2FQ/area=..%2Fzoom/aamsz=144/age=/gender=f/zip_code=../pid=4242/lid=7/"
       "pageid=99/keyword=%252e%252e/opsys=w/version="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Must precede the manager, which is built anew for each case so that it works with this
    // case's version.
    RegKey(HKEY_LOCAL_MACHINE, kUninstallKey).WriteString("AppVersion", c.appVersion);
    CAdManager manager;
    CUserProfile profile;
    profile.SetAge(c.age);
    profile.SetGender(c.gender);
    profile.SetZipCode(c.zip);
    const size_t before = requests().size();
    EXPECT_EQ(CodeOf([&] { Fetch(manager, c.kind, profile, c.keyword); }),
              ServiceError::kAdCacheFailure);
    const auto after = requests();
    // Exactly one request per case, so the last entry is surely the one this case sent.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back().first, c.expected);
    // The agent text stays the same whatever AppVersion holds.
    EXPECT_EQ(after.back().second, "Quorvale Player 1.0");
  }
}

// A print click shares the path layout of an ad request with the area "printclick", but stores
// nothing and has no cached ad to fall back on, so its failures reach the caller.
TEST_F(AdManagerTest, APrintClickGoesInTheAdRequestFormAndFailuresAreRaised) {
  RegKey(HKEY_CURRENT_USER, GetRegistryRoot()).WriteString("Partner", "P1");
  CUserProfile profile;
  // Sent as 27, by the same two-character cut as in an ad request.
  profile.SetAge("271");
  profile.SetGender(1);
  profile.SetZipCode("75 01");
  CAdManager manager;
  manager.SetPrintClick(profile, 144, 7, 99, "sun set");
  const std::vector<devservice::LogEntry> log = service.RequestLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().listener, "tls");
  EXPECT_EQ(log.back().method, "GET");
  EXPECT_EQ(log.back().status, 204);
  // The stand-in logs the path decoded.
  EXPECT_EQ(log.back().path,
            "/xserver/site=P1/area=printclick/aamsz=144/age=27/gender=m/zip_code=75 01/"
            "pid=4242/lid=7/pageid=99/keyword=sun set/opsys=w/version=3.2.1");
  EXPECT_TRUE(Rows().empty()) << "a print click caches nothing";
  EXPECT_TRUE(AdCacheNames().empty());

  // Like CodeOf, but a print click raises a different message, so the fixture's helper would
  // report a text mismatch.
  auto codeOf = [&](const char* what) {
    SCOPED_TRACE(what);
    try {
      manager.SetPrintClick(profile, 144, 7, 99, "");
    } catch (const CServiceException& e) {
      EXPECT_EQ(e.GetMessage(), "Unable to connect to Quorvale server. Please try again later.");
      return e.GetCode();
    }
    return 0;
  };
  service.InjectFault("GET", "/xserver/*", 500);
  EXPECT_EQ(codeOf("server error"), ServiceError::kServiceError);
  // The redirect itself counts as success here; an ad request would go on to load an image from
  // it.
  service.InjectFault("GET", "/xserver/*", 302);
  EXPECT_EQ(codeOf("a redirect is taken, not followed"), 0);

  platform::ForceConnectedStateForTesting(false);
  const int requests = AdRequests();
  EXPECT_EQ(codeOf("offline"), ServiceError::kServiceError);
  EXPECT_EQ(AdRequests(), requests) << "offline, nothing is sent";
  // Back online, so that the last failure comes from the closed port and not from the forced
  // offline state.
  platform::ForceConnectedStateForTesting(true);

  PointAdServerAt(qvtest::ClosedPort());
  CAdManager unreachable;
  EXPECT_THROW(unreachable.SetPrintClick(profile, 0, 0, 0, ""), CServiceException);
}

// Caches one ad more than each kind may keep, so exactly the first one has to go, both its row and
// its file.
TEST_F(AdManagerTest, EachKindKeepsItsCapAndDropsTheOldestWithItsFile) {
  CAdManager manager;
  struct Case {
    const char* kind;
    int keep;
  };
  for (const Case& c :
       std::vector<Case>{{"thumb", 40}, {"zoom", 5}, {"org", 10}, {"public", 10}, {"msg", 10}}) {
    SCOPED_TRACE(c.kind);
    const std::vector<std::string> paths = CacheMany(manager, c.kind, c.keep + 1);
    EXPECT_FALSE(fs::exists(paths.front()));
    for (size_t i = 1; i < paths.size(); ++i)
      EXPECT_TRUE(fs::exists(paths[i])) << paths[i];
    int rows = 0;
    for (const std::string& row : Rows()) {
      // Rows of the kinds tested before are still in the table, so only those starting with this
      // kind and a bar are counted.
      rows += row.rfind(std::string(c.kind) + "|", 0) == 0;
      // The bars on both sides keep "thumb 1" from matching "thumb 10" and the like.
      EXPECT_EQ(row.find("|" + std::string(c.kind) + " 1|"), std::string::npos);
    }
    EXPECT_EQ(rows, c.keep);
  }

  // Partner ads are never trimmed.
  const std::vector<std::string> partner = CacheMany(manager, "partner", 45);
  for (const std::string& path : partner)
    EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Cached(manager, "partner").caption, "partner 45");
}

// Three rules are at work: "org", "public" and "msg" give the oldest ad every time, "partner" the
// newest, and "thumb" takes turns.
TEST_F(AdManagerTest, CachedAdsArePickedByTheRuleOfTheirKind) {
  CAdManager manager;
  for (const char* kind : {"org", "public", "msg", "partner", "thumb"})
    CacheMany(manager, kind, 3);

  for (const char* kind : {"org", "public", "msg"}) {
    EXPECT_EQ(Cached(manager, kind).caption, std::string(kind) + " 1");
    // Asked twice on purpose: a rotating kind would give the second ad here.
    EXPECT_EQ(Cached(manager, kind).caption, std::string(kind) + " 1");
  }
  EXPECT_EQ(Cached(manager, "partner").caption, "partner 3");
  // The kind is matched without regard to case, so "ORG" finds the ads cached as "org".
  const Ad org = Cached(manager, "ORG");
  EXPECT_EQ(org.clickUrl, "http://click/org 1");
  EXPECT_EQ(org.imagePath, (AdCache() / "org 1").string());

  // An image deleted by hand is skipped; none left is the cache failure.
  fs::remove(AdCache() / "org 1");
  EXPECT_EQ(Cached(manager, "org").caption, "org 2");
  fs::remove(AdCache() / "partner 3");
  EXPECT_EQ(Cached(manager, "partner").caption, "partner 2");
  fs::remove(AdCache() / "thumb 2");
  std::vector<std::string> turns;
  for (int n = 0; n < 3; ++n)
    turns.push_back(Cached(manager, "thumb").caption);
  // With the file of "thumb 2" gone the turn passes from 1 to 3 and then wraps to 1.
  EXPECT_EQ(turns, (std::vector<std::string>{"thumb 1", "thumb 3", "thumb 1"}));
  fs::remove(AdCache() / "org 2");
  fs::remove(AdCache() / "org 3");
  EXPECT_EQ(CodeOf([&] { Cached(manager, "org"); }), ServiceError::kAdCacheFailure);

  // "ZOOM" is the zoom list within a run; a kind without a list is stored
  // but never picked.
  CacheMany(manager, "ZOOM", 1);
  EXPECT_EQ(Cached(manager, "zoom").caption, "ZOOM 1");
  CacheMany(manager, "TNAILS", 1);
  // The row keeps the kind exactly as it was given.
  EXPECT_EQ(Rows().back(),
            "TNAILS|TNAILS 1|http://click/TNAILS 1|" + (AdCache() / "TNAILS 1").string());
  EXPECT_EQ(CodeOf([&] { Cached(manager, "TNAILS"); }), ServiceError::kAdCacheFailure);
}

// Ads cached by one manager must be available to another through the table and the files alone.
TEST_F(AdManagerTest, ANewConnectionLoadsTheAdsOfAnEarlierRun) {
  {
    CAdManager earlier;
    CacheMany(earlier, "thumb", 2);
    CacheMany(earlier, "ZOOM", 1);
    CacheMany(earlier, "partner", 2);
  }
  CAdManager manager;
  // A new manager starts with empty lists; rows in the table do not count until they are loaded.
  EXPECT_EQ(CodeOf([&] { Cached(manager, "thumb"); }), ServiceError::kAdCacheFailure);
  manager.LoadCachedAds();
  // Loading a second time must leave the picks below as they are.
  manager.LoadCachedAds();
  platform::ForceConnectedStateForTesting(false);
  std::vector<std::string> turns;
  for (int n = 0; n < 3; ++n)
    turns.push_back(Fetch(manager, "thumb").caption);
  EXPECT_EQ(turns, (std::vector<std::string>{"thumb 1", "thumb 2", "thumb 1"}));
  EXPECT_EQ(Cached(manager, "partner").caption, "partner 2");
  // Rows stored as "ZOOM" are not the zoom kind's when loaded.
  EXPECT_EQ(CodeOf([&] { Cached(manager, "zoom"); }), ServiceError::kAdCacheFailure);
}

// An ad server of our own whose redirect leads where a case needs.
class AdRedirectTest : public AdManagerTest {
 protected:
  // The base set-up comes first, as it points the ad server at the shared service; the last line
  // here replaces that port with this server's.
  void SetUp() override {
    AdManagerTest::SetUp();
    qvtest::TrustCaFile(tls_.ca_certificate);
    std::vector<uint8_t> jpeg;
    platform::Image image;
    ASSERT_TRUE(image.Create(20, 10, 24));
    ASSERT_TRUE(image.Encode(platform::kImageJpeg, &jpeg));
    goodJpeg_.assign(jpeg.begin(), jpeg.end());

    // Paths under /xserver/ give the redirect and three special paths give bad images. Any other
    // path gets the good JPEG, so odd image URLs still lead to a usable picture.
    server_.Server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path.rfind("/xserver/", 0) == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.status = 302;
        // With an empty location the redirect goes out without a Location header, which is a case
        // of its own.
        if (!location_.empty()) res.set_header("Location", location_);
        res.set_header("x-qv-caption", "Fresh");
        res.set_header("x-qv-clickurl", "http://click/fresh");
      } else if (req.path == "/huge.jpg") {
        // Starts as a real JPEG and is padded to one byte over the limit, so that size is the only
        // thing wrong with it.
        std::string body = goodJpeg_;
        body.resize(CAdManager::kMaxAdImageSize + 1, '\0');
        res.set_content(body, "image/jpeg");
      } else if (req.path == "/text.jpg") {
        // The content type claims a JPEG, so a check of the header alone would accept this.
        res.set_content("<html>no picture here</html>", "image/jpeg");
      } else if (req.path == "/fake.png") {
        // Has the 8-byte PNG signature but no image behind it, so only an attempt to decode it
        // shows the fault.
        res.set_content(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'z'), "image/png");
      } else {
        res.set_content(goodJpeg_, "image/jpeg");
      }
    });
    server_.Start();
    PointAdServerAt(server_.Port());
  }

  std::string Base() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }

  // The lock is needed because the handler reads the location on a server thread.
  void RedirectTo(const std::string& location) {
    std::lock_guard<std::mutex> lock(mutex_);
    location_ = location;
  }

  std::mutex mutex_;
  std::string location_;
  std::string goodJpeg_;
  // Declared before the server, because members are initialized in declaration order and the
  // server is built from it.
  qvtest::TlsMaterial tls_ = qvtest::MakeTlsMaterial(world.Root() / "ad-tls");
  // Last, so that it stops before what its handler reads goes away.
  qvtest::LoopbackHttpServer server_{tls_};
};

// Each bad target must yield the ad cached before, change neither folder nor table, and log one
// error.
TEST_F(AdRedirectTest, ImagesThatAreTooLargeNotPicturesOrElsewhereAreRefused) {
  CAdManager manager;
  const std::vector<std::string> seeded = CacheMany(manager, "msg", 1);
  // Folder and table as they stand before the first refused image; each case is compared with
  // these.
  const std::set<std::string> names = AdCacheNames();
  const std::vector<std::string> rows = Rows();
  qvtest::LogCapture log(world.Root() / "log/server.log");

  // Three answers with unusable content, two schemes other than https, and an empty entry that
  // makes the server leave out the Location header.
  const std::vector<std::string> locations = {
      Base() + "/huge.jpg",
      Base() + "/text.jpg",
      Base() + "/fake.png",
      "file:///etc/hosts",
      "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/good.jpg",
      "",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    RedirectTo(location);
    const Ad ad = Fetch(manager, "msg");
    EXPECT_EQ(ad.caption, "msg 1");
    EXPECT_EQ(ad.imagePath, seeded[0]);
    EXPECT_EQ(AdCacheNames(), names);
    EXPECT_EQ(Rows(), rows);
  }
  int failures = 0;
  // The level text is compared with its padding of two spaces, so "ERROR" alone would not match.
  for (const qvtest::LogEntry& entry : log.StopAndRead())
    failures += entry.level == "ERROR  " && entry.text == "AdImage Download failed";
  EXPECT_EQ(failures, static_cast<int>(locations.size()));
}

// The URLs hold encoded and plain parent steps, a path in the query, and paths without a file
// name. Each must still end as a file directly in the cache folder.
TEST_F(AdRedirectTest, PathTricksInTheImageUrlStayInsideTheAdCache) {
  CAdManager manager;
  for (const std::string& location :
       {Base() + "/x/..%2F..%2F..%2F..%2Fescape.jpg", Base() + "/a/b/../../../../up.jpg",
        Base() + "/get?name=../../evil.jpg", Base() + "/", Base() + "/.."}) {
    SCOPED_TRACE(location);
    RedirectTo(location);
    const Ad ad = Fetch(manager, "zoom");
    EXPECT_EQ(ad.caption, "Fresh");
    EXPECT_EQ(fs::path(ad.imagePath).parent_path(), AdCache());
    EXPECT_TRUE(IsJpegFile(ad.imagePath));
  }
  // All five URLs deliver the same JPEG bytes, so five files mean that the name does not depend on
  // the content alone.
  EXPECT_EQ(AdCacheNames().size(), 5u);
  for (const std::string& name : AdCacheNames())
    EXPECT_TRUE(qvtest::MatchesPattern(name, "[0-9a-f]{32}_zoom")) << name;
  EXPECT_FALSE(fs::exists(world.DataHome() / "escape.jpg"));
  EXPECT_FALSE(fs::exists(world.DataHome() / "evil.jpg"));
}

}  // namespace
