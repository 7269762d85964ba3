/*
 * Gets ads for the player from the ad server over HTTP and keeps them for reuse, as picture files
 * in the ad cache folder and as rows of QV_TAB_AD_FRAME. A fresh ad runs from the request path to
 * a 302 answer, then through the picture download to a new row; when the server or the download
 * gives nothing, a stored ad is picked instead. Finding none is reported by a CServiceException,
 * not by a return value. One id list per ad kind stands for the rows, so LoadCachedAds has to run
 * before ads of earlier runs can be picked.
 */
#include "webservice/CAdManager.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/model/CUserProfile.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "foundation/FolderHelpers.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/imaging/Image.h"
#include "platform/inet/ConnectedState.h"
#include "platform/inet/UrlDownload.h"
#include "webservice/http/CHttpException.h"
#include "webservice/http/IHttpRequest.h"
#include "webservice/http/IHttpResponse.h"
#include "webservice/http/IHttpService.h"

namespace {

constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer";
constexpr char kDefaultAdServerHost[] = "ads.quorvale.com";
// The ad request carries the profile's age, postal code and gender and the
// client id: it goes over TLS only.
constexpr DWORD kDefaultAdServerPort = 443;

constexpr char kLoadSql[] = "SELECT LOCAL_ID FROM QV_TAB_AD_FRAME WHERE AD_TYPE = ?";
// GetCachedAdById reads this result by column position, so the column order of the table matters
// here.
constexpr char kReadSql[] = "SELECT * FROM QV_TAB_AD_FRAME WHERE LOCAL_ID = ?";
constexpr char kInsertSql[] =
    "INSERT INTO QV_TAB_AD_FRAME(AD_TYPE, CAPTION, CLICK_URL, AD_IMAGE_PATH) VALUES(?,?,?,?)";
constexpr char kDeleteSql[] = "DELETE FROM QV_TAB_AD_FRAME WHERE LOCAL_ID = ?";

// The order in which PickCachedAd tries a kind's ids: from the front of the list, from its back,
// or onward from a turn counter that outlasts the call.
enum class Pick { kInTurn, kOldest, kNewest };

// A kind's name is matched without regard to case; keep is the number of ids above which CacheAd
// removes the front one.
struct KindRule {
  const char* name;
  Pick pick;
  size_t keep;
};

// No list can grow past this, so partner ads are not removed to make room.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// In the order the cached ids are loaded.
constexpr KindRule kKinds[] = {
    {"thumb", Pick::kInTurn, 40},  {"zoom", Pick::kInTurn, 5}, {"org", Pick::kOldest, 10},
    {"public", Pick::kOldest, 10}, {"msg", Pick::kOldest, 10}, {"partner", Pick::kNewest, kNoLimit},
};

constexpr char kPartnerKind[] = "partner";

// Serves the thumb and the zoom ads in turn across the process.
std::atomic<size_t> g_thumbTurn{0};
std::atomic<size_t> g_zoomTurn{0};

}  // namespace

// The counters belong to the process and not to a manager, so a new CAdManager goes on where the
// last one stopped until they are reset.
void CAdManager::ResetTurnsForTesting() {
  g_thumbTurn.store(0);
  g_zoomTurn.store(0);
}

namespace {

// Returns a pointer into kKinds itself, not a copy, because ListOf and PickCachedAd work out the
// kind from its position. Null for a null or unknown kind.
const KindRule* RuleOf(const char* kind) {
  if (!kind) return nullptr;
  for (const KindRule& rule : kKinds) {
    if (strcasecmp(rule.name, kind) == 0) return &rule;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keeps only the unreserved characters of a URL; everything else is sent as
// %XX, so no value can add a path segment, a query or anything else.
std::string Escape(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, which isalnum needs and which keeps c >>
  // 4 within 0 to 15. A slash, 0x2F, comes out as %2F.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// A directory or an empty path counts as no file.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes two digits per byte, high half first: 0xA7 becomes "a7", and 16 bytes become 32
// characters.
std::string Hex(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

// Reads at most `limit` bytes of a file; false when it is larger or unreadable.
bool ReadBounded(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && bytes->size() <= limit;
}

}  // namespace

CAdManager::CAdManager() {
  RegKey uninstall;
  if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_READ)) {
    CString version = uninstall.ReadString("AppVersion", "");
    const int dot = version.ReverseFind('.');
    version_ = dot < 0 ? CString() : version.Left(dot);
  }

  CString host = kDefaultAdServerHost;
  DWORD port = kDefaultAdServerPort;
  RegKey machine;
  if (machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_READ)) {
    host = machine.ReadString("AdServerHost", kDefaultAdServerHost);
    port = machine.ReadDword("AdServerPort", kDefaultAdServerPort);
  }
  // Checked before the cast to WORD below, which would silently cut a larger number: 70000 would
  // turn into port 4464.
  if (port == 0 || port > 65535) port = kDefaultAdServerPort;
  endpoint_.user_agent = "Quorvale Player 1.0";
  // The plain and the secure settings get the same host and port, so both lead to the same server.
  endpoint_.secure_host = endpoint_.host = host.str();
  endpoint_.secure_port = endpoint_.port = static_cast<WORD>(port);
  endpoint_.connection_type = CHttpServiceConfig::kPreconfigured;
  // Made once for the manager's life; endpoint_ carries it to the code that builds the HTTP
  // service and the download options.
  endpoint_.canceller = std::make_shared<platform::RequestCanceller>();
}

void CAdManager::CancelRequests() {
  endpoint_.canceller->Cancel();
}

CAdManager::~CAdManager() = default;

ULONG CAdManager::GetClientId() const {
  // The leading :: picks the free function; without it this method would call itself without end.
  return ::GetClientId();
}

std::vector<ULONG>* CAdManager::ListOf(const char* kind) {
  const KindRule* rule = RuleOf(kind);
  if (!rule) return nullptr;
  // Must list the members in the order of kKinds, since the rule's offset in that table is the
  // index here: "org" is the third rule, so offset 2 gives org_ids_. A new kind needs an entry in
  // both places.
  std::vector<ULONG>* lists[] = {&thumb_ids_,  &zoom_ids_, &org_ids_,
                                 &public_ids_, &msg_ids_,  &partner_ids_};
  return lists[rule - kKinds];
}

void CAdManager::LoadCachedAds() {
  for (const KindRule& rule : kKinds) {
    std::vector<ULONG>& ids = *ListOf(rule.name);
    // The try is inside the loop so that a database error in one kind leaves that list as it was
    // and the remaining kinds still load.
    try {
      LoadCachedAdIds(rule.name, ids);
    } catch (const SQLException& e) {
      GetLogger()->Error("Failed to load cached ads for AdType [%s]...", rule.name);
      e.log();
    }
  }
}

void CAdManager::LoadCachedAdIds(const char* kind, std::vector<ULONG>& ids) {
  // Rows are gathered in a local list first; if the query throws halfway, the caller's list is
  // unchanged.
  std::vector<ULONG> loaded;
  {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(kLoadSql);
    statement->setString(1, kind);
    auto rows = statement->executeQuery();
    while (rows->next())
      loaded.push_back(rows->getUnsignedLong(1));
  }
  // Loading again (a new connection of the data service) replaces the list
  // instead of listing every ad twice.
  ids = std::move(loaded);
}

// Ad requests and print clicks share this path and differ in the area segment. The text values
// pass through Escape, so a keyword "a/b" is sent as "a%2Fb" and stays one segment.
std::string CAdManager::BuildAdPath(const CUserProfile& profile,
                                    const char* kind,
                                    int adSize,
                                    int loopId,
                                    int pageId,
                                    const char* keyword) const {
  const std::string site = GetPartnerCode().str();
  const std::string age = profile.GetAge().str().substr(0, 2);
  // Any value other than 1 is sent as 'f'.
  const char gender = profile.GetGender() == 1 ? 'm' : 'f';
  // The strings made by Escape live until this whole expression ends, so the c_str() pointers stay
  // valid during the call.
  return StringFormat(
      "/xserver/site=%s/area=%s/aamsz=%d/age=%s/gender=%c/zip_code=%s/pid=%d/lid=%d/pageid=%d/"
      "keyword=%s/opsys=w/version=%s",
      Escape(site).c_str(), Escape(kind ? kind : "").c_str(), adSize, Escape(age).c_str(), gender,
      Escape(profile.GetZipCode().str()).c_str(), static_cast<int>(GetClientId()), loopId, pageId,
      Escape(keyword ? keyword : "").c_str(), Escape(version_.str()).c_str());
}

// The three outputs are written only when an ad is complete, fresh or cached. With neither
// available, the CServiceException of PickCachedAd passes to the caller.
void CAdManager::GetAdImage(const CUserProfile& profile,
                            const char* kind,
                            int adSize,
                            int loopId,
                            int pageId,
                            const char* keyword,
                            CString& caption,
                            CString& clickUrl,
                            CString& imagePath) {
  if (!InternetGetConnectedState(nullptr, 0)) {
    PickCachedAd(kind, caption, clickUrl, imagePath);
    return;
  }

  std::string newCaption, newClickUrl, imageUrl;
  try {
    std::shared_ptr<IHttpResponse> response =
        SendAdRequest(BuildAdPath(profile, kind, adSize, loopId, pageId, keyword));
    // An ad arrives as a redirect whose Location is the picture and whose x-qv headers hold the
    // click address and caption. Any other status, even 200, counts as no ad.
    if (response->GetStatusCode() != 302) {
      PickCachedAd(kind, caption, clickUrl, imagePath);
      return;
    }
    newClickUrl = response->GetHeader("x-qv-clickurl");
    newCaption = response->GetHeader("x-qv-caption");
    imageUrl = response->GetHeader("Location");
  } catch (const CHttpException&) {
    PickCachedAd(kind, caption, clickUrl, imagePath);
    return;
  }

  const std::string kindText = kind ? kind : "";
  const std::string folder = GetAdCacheFolder().str();
  std::string why;
  std::string local;
  bool existed = false;
  bool fetched = false;
  if (folder.empty()) {
    why = "There is no ad cache folder.";
  } else {
    local = StoredImagePath(folder, imageUrl, kindText);
    // Has to be asked before FetchImage, which puts the file at this path; afterwards the file
    // would be there in any case and no new ad would be recorded.
    existed = FileExists(local);
    // The picture is downloaded even when the file exists, and a good download replaces it.
    fetched = FetchImage(imageUrl, local, &why);
  }
  GetLogger()->Debug("AdImageURL: %s", imageUrl.c_str());
  GetLogger()->Debug("AdClickUrl: %s", newClickUrl.c_str());

  if (!fetched) {
    if (!why.empty()) {
      const std::string text = "Download failed. " + why;
      GetLogger()->Error("AdImage %s", text.c_str());
    }
    GetLogger()->Error("AdImage Download failed");
    PickCachedAd(kind, caption, clickUrl, imagePath);
    return;
  }
  // Set before the caching step, which catches its database and service errors itself, so the
  // caller gets the ad even when it could not be recorded.
  caption = newCaption;
  clickUrl = newClickUrl;
  imagePath = local;
  // The same URL and kind give the same path, so a second row would name the same file, and
  // removing one row later would delete the picture under the other.
  if (!existed) CacheAd(kind, newCaption.c_str(), newClickUrl.c_str(), local.c_str());
}

// Returns an answer of any status and leaves the judgement to the caller: GetAdImage accepts 302,
// SetPrintClick accepts 200 to 399. A CHttpException passes through, and both callers catch it.
std::shared_ptr<IHttpResponse> CAdManager::SendAdRequest(const std::string& path) const {
  std::shared_ptr<IHttpService> service = endpoint_.CreateService(true);
  std::shared_ptr<IHttpRequest> request = service->CreateRequest();
  request->SetSecure(true);
  request->SetMaxAnswerSize(platform::kMaxJsonBodySize);
  request->SetVerb(kHttpGet);
  request->SetPath(path.c_str());
  request->SetUseCookies(true);
  return request->Send();
}

// Reports a click by sending the ad request with kPrintClickArea as its area; of the answer, just
// the status is used. There is no fallback, so each failure handled here reaches the caller as the
// same exception.
void CAdManager::SetPrintClick(const CUserProfile& profile,
                               int adSize,
                               int loopId,
                               int pageId,
                               const char* keyword) {
  const CServiceException notTaken(ServiceError::kServiceError, ServiceText::kCannotConnect);
  if (!InternetGetConnectedState(nullptr, 0)) throw notTaken;
  int status = 0;
  try {
    status = SendAdRequest(BuildAdPath(profile, kPrintClickArea, adSize, loopId, pageId, keyword))
                 ->GetStatusCode();
  } catch (const CHttpException& e) {
    GetLogger()->Error("Print click not sent: %d %s", e.GetCode(), e.GetOSErrorMessage().c_str());
    throw notTaken;
  }
  // Redirects count as accepted: 302 passes, 404 is refused.
  if (status < 200 || status > 399) {
    GetLogger()->Error("Print click refused with status %d", status);
    throw notTaken;
  }
}

std::string CAdManager::StoredImagePath(const std::string& folder,
                                        const std::string& imageUrl,
                                        const std::string& kind) {
  // Kinds are compared without regard to case, so "ZOOM" and "zoom" share
  // the file of one image.
  const std::string lowerKind = Lower(kind);
  // The line break keeps the two parts apart, so that URL "x" with kind "yz" and URL "xy" with
  // kind "z" do not form the same key.
  const std::string key = imageUrl + '\n' + lowerKind;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
  std::string suffix;
  for (char c : lowerKind) {
    // Only letters and digits of the kind, at most 16, enter the file name, so a kind cannot bring
    // in a slash or a dot.
    if (std::isalnum(static_cast<unsigned char>(c)) && suffix.size() < 16) suffix.push_back(c);
  }
  // SHA-256 gives 32 bytes, of which the first 16 are used: kind "ZOOM" yields 32 hex digits
  // followed by "_zoom".
  std::string name = Hex(digest, std::min<unsigned int>(size, 16));
  if (!suffix.empty()) name += "_" + suffix;
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// Downloads to a temporary file, checks that it decodes as a picture and only then moves it to its
// final path. On failure the temporary file is removed, an older file at that path stays as it
// was, and why holds the reason.
bool CAdManager::FetchImage(const std::string& url, const std::string& path, std::string* why) {
  const size_t slash = path.rfind('/');
  // The temporary file sits in the target's own folder because rename works only within one file
  // system.
  std::string temp = path.substr(0, slash + 1) + ".ad-XXXXXX";
  // mkostemp writes the chosen name over the X characters, hence the writable buffer, and creates
  // the file, which reserves the name.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "The ad cache folder cannot be written.";
    return false;
  }
  // The download below opens the file by name, so the descriptor is not needed.
  close(fd);

  const platform::UrlDownloadOptions options = endpoint_.DownloadOptions(kMaxAdImageSize);
  const HRESULT status = platform::DownloadUrlToFile(url, temp, options);
  if (FAILED(status)) {
    unlink(temp.c_str());
    *why = platform::UrlDownloadErrorText(status);
    return false;
  }
  std::vector<uint8_t> bytes;
  platform::Image image;
  const platform::DecodeOptions small{64, 64};
  // The decoded picture is not used further; decoding merely proves that the answer is an image
  // and not, say, an error page.
  if (!ReadBounded(temp, kMaxAdImageSize, &bytes) ||
      !image.Decode(bytes, platform::kImageUnknown, small)) {
    unlink(temp.c_str());
    *why = "The answer is not a picture.";
    return false;
  }
  // Replaces an existing file in one step, so a reader opening the path finds either the old
  // picture or the new one, not a half-written file.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    *why = "The picture cannot be stored in the ad cache folder.";
    return false;
  }
  return true;
}

void CAdManager::GetCachedAdImage(const char* kind,
                                  CString& caption,
                                  CString& clickUrl,
                                  CString& imagePath) {
  PickCachedAd(kind, caption, clickUrl, imagePath);
}

// Works the other way round from GetAdImage: the cache comes first, and the server is asked only
// when no stored partner ad can be used.
void CAdManager::GetPartnerAdImage(const CUserProfile& profile,
                                   int adSize,
                                   int loopId,
                                   int pageId,
                                   const char* keyword,
                                   CString& caption,
                                   CString& clickUrl,
                                   CString& imagePath) {
  try {
    PickCachedAd(kPartnerKind, caption, clickUrl, imagePath);
    return;
  } catch (const CServiceException&) {
    // No usable partner ad yet: ask the server for one.
  }
  // If the server has none either, this call tries the cache once more, and the exception from
  // that attempt reaches the caller.
  GetAdImage(profile, kPartnerKind, adSize, loopId, pageId, keyword, caption, clickUrl, imagePath);
}

// Tries each listed ad at most once per pass and skips those whose picture file is gone. A row
// that cannot be read ends the search at once, with the same exception as an empty list. The
// outputs change only on success.
void CAdManager::PickCachedAd(const char* kind,
                              CString& caption,
                              CString& clickUrl,
                              CString& imagePath) {
  const KindRule* rule = RuleOf(kind);
  std::vector<ULONG>* ids = ListOf(kind);
  if (!rule || !ids || ids->empty()) {
    throw CServiceException(ServiceError::kAdCacheFailure, ServiceText::kAdCacheFailure);
  }
  const size_t count = ids->size();
  for (size_t attempt = 0; attempt < count; ++attempt) {
    size_t index = 0;
    switch (rule->pick) {
      case Pick::kInTurn: {
        // Picks the counter by table position: thumb must stay the first rule, and a further kind
        // served in turn would need a counter of its own, or it would share zoom's.
        std::atomic<size_t>& turn = rule == &kKinds[0] ? g_thumbTurn : g_zoomTurn;
        index = turn.load();
        // The counter may come from a longer list, so a value past the end starts again at the
        // front.
        if (index >= count) index = 0;
        // Stored before the ad is read, so an ad with a missing file is passed over and the next
        // attempt moves on. With three ads, turn 2 picks index 2 and stores 0.
        turn.store(index + 1 >= count ? 0 : index + 1);
        break;
      }
      case Pick::kOldest:
        // Each call starts at the front again, so the same ad is returned as long as its file
        // exists.
        index = attempt;
        break;
      case Pick::kNewest:
        // With three ads the attempts go to index 2, 1 and 0.
        index = count - 1 - attempt;
        break;
    }
    CString readCaption, readClickUrl, readPath;
    if (!GetCachedAdById((*ids)[index], readCaption, readClickUrl, readPath)) {
      throw CServiceException(ServiceError::kAdCacheFailure, ServiceText::kAdCacheFailure);
    }
    if (FileExists(readPath.str())) {
      caption = readCaption;
      clickUrl = readClickUrl;
      imagePath = readPath;
      return;
    }
  }
  throw CServiceException(ServiceError::kAdCacheFailure, ServiceText::kAdCacheFailure);
}

// False means either that no such row exists or that the database failed; the error is logged here
// and not thrown.
bool CAdManager::GetCachedAdById(ULONG id,
                                 CString& caption,
                                 CString& clickUrl,
                                 CString& imagePath) {
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(kReadSql);
    statement->setUnsignedLong(1, id);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      // Positions count from 1 and follow the table's column order; a column added ahead of these
      // would shift them.
      caption = rows->getString(3);
      clickUrl = rows->getString(4);
      imagePath = rows->getString(5);
      found = true;
    }
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to get cached ad for AdId [%d]...", static_cast<int>(id));
    e.log();
    found = false;
  }
  GetLogger()->Debug("AdImageURL: %s", imagePath.GetString());
  GetLogger()->Debug("AdClickUrl: %s", clickUrl.GetString());
  return found;
}

// Records a stored picture and makes room when its kind is over the limit. Database and service
// errors are logged and go no further, because the caller already has its ad.
void CAdManager::CacheAd(const char* kind,
                         const char* caption,
                         const char* clickUrl,
                         const char* imagePath) {
  try {
    ULONG id = 0;
    {
      ScopedConnection connection;
      auto statement = connection->prepareStatement(kInsertSql);
      statement->setString(1, kind);
      statement->setString(2, caption);
      statement->setString(3, clickUrl);
      statement->setString(4, imagePath);
      if (statement->execute() == 0) {
        // The statement is let go before the connection it was prepared on, and both before the
        // log call.
        statement.reset();
        connection.Release();
        GetLogger()->Error("Failed to cache Ad Frame");
        return;
      }
      // Asked on the connection that did the insert, before the scope gives it up.
      id = connection->getLastInsertRowId();
    }
    std::vector<ULONG>* ids = ListOf(kind);
    if (!ids) return;
    ids->push_back(id);
    const KindRule* rule = RuleOf(kind);
    // With a limit of 5 for zoom, the sixth id makes the size 6 and the front ad goes. At most one
    // is removed per insert, and its id leaves the list only when DeleteCachedAd reports true;
    // otherwise the list stays over its limit.
    if (ids->size() > rule->keep && DeleteCachedAd(ids->front(), imagePath)) {
      ids->erase(ids->begin());
    }
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to cache Ad Frame, Exception:");
    e.log();
  } catch (const CServiceException& e) {
    GetLogger()->Error("Failed to cache Ad Frame, Exception:");
    e.Log();
  }
}

// False means nothing was removed and the id must stay listed. True is returned once the file has
// been dealt with, even if deleting the row failed; PickCachedAd skips such a row while its file
// is missing.
bool CAdManager::DeleteCachedAd(ULONG id, const char* keepPath) {
  CString caption, clickUrl, imagePath;
  if (!GetCachedAdById(id, caption, clickUrl, imagePath)) return false;
  // The oldest row may name the very file just stored, and deleting it would take the picture from
  // the new ad.
  if (imagePath.CompareNoCase(keepPath ? keepPath : "") == 0) return false;
  GetLogger()->Debug("Deleting AdFrame image at [%s]...", imagePath.GetString());
  if (!imagePath.IsEmpty()) unlink(imagePath);
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(kDeleteSql);
    statement->setUnsignedLong(1, id);
    statement->execute();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to delete AdFrame for ID [%d]...", static_cast<int>(id));
    e.log();
  }
  return true;
}
