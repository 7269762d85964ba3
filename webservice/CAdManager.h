#pragma once
// CAdManager fetches ad images from the ad server and keeps the ads it got in
// a cache (the AdCache folder and the table QV_TAB_AD_FRAME of Main.db),
// bounded per kind, from which an ad is given whenever the server cannot be
// reached or does not answer with one.
//
// Guarantees: the ad request goes over TLS with certificate checks (port 443
// unless "AdServerPort" names another); every value put into it is
// percent-encoded; the
// image is fetched only over http or https, bounded in size, and kept only
// when it decodes as a picture; it is stored under a name the manager makes
// from a hash of the image URL and the kind (never from the URL's own name),
// so the same image of the same kind overwrites one file and adds no second
// row; a failed fetch leaves nothing in the AdCache folder. Transport
// failures never reach the caller: they turn into a cached ad, and only
// "no usable cached ad" is raised (CServiceException 1063, text 302).
//
// Not thread-safe: the ads are requested on one thread, and the cached ids
// are loaded before the first request. The database lock is held for each
// statement only.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"
#include "webservice/http/CHttpServiceConfig.h"

class CUserProfile;
class IHttpResponse;

class CAdManager {
 public:
  // The largest ad image accepted.
  static constexpr size_t kMaxAdImageSize = size_t{4} << 20;

  // Reads the installed version and the ad server's host and port ("AdServerHost",
  // "AdServerPort" of the machine's settings); the lists start empty.
  CAdManager();
  virtual ~CAdManager();
  CAdManager(const CAdManager&) = delete;
  CAdManager& operator=(const CAdManager&) = delete;

  // Loads the ids of the cached ads of every kind, oldest first; a kind that
  // fails is logged and the next one loaded.
  void LoadCachedAds();
  // The thumb and zoom turns are the process's; a test that counts turns
  // starts them again, since other tests may run before it in one process.
  static void ResetTurnsForTesting();

  // A new ad from the server, else a cached one of the kind.
  void GetAdImage(const CUserProfile& profile,
                  const char* kind,
                  int adSize,
                  int loopId,
                  int pageId,
                  const char* keyword,
                  CString& caption,
                  CString& clickUrl,
                  CString& imagePath);
  // A cached ad of the kind.
  void GetCachedAdImage(const char* kind, CString& caption, CString& clickUrl, CString& imagePath);
  // The newest cached partner ad, else a new one from the server.
  void GetPartnerAdImage(const CUserProfile& profile,
                         int adSize,
                         int loopId,
                         int pageId,
                         const char* keyword,
                         CString& caption,
                         CString& clickUrl,
                         CString& imagePath);

  // Tells the ad server that the user followed the print offer of an ad
  // placement. The server knows no request of its own for it, so the click
  // goes in the ad request's own form, to the ad server, with the area
  // kPrintClickArea in place of an ad kind:
  //   GET /xserver/site=<partner>/area=printclick/aamsz=<adSize>/age=<age>/
  //       gender=<m|f>/zip_code=<zip>/pid=<client id>/lid=<loopId>/
  //       pageid=<pageId>/keyword=<keyword>/opsys=w/version=<version>
  // over TLS as every ad request (it carries the same profile values), each
  // value percent-encoded: the server counts the click against the
  // placement and the person it served, with no form of its own to parse.
  // An answer from 200 to 399 means the click was taken; it is not followed
  // (a redirect would only name an ad image) and nothing is cached.
  // Raises CServiceException 1131 (text 360) without a connection, when the
  // request fails, and for any other answer.
  static constexpr char kPrintClickArea[] = "printclick";
  void SetPrintClick(const CUserProfile& profile,
                     int adSize,
                     int loopId,
                     int pageId,
                     const char* keyword);

  // Stores an ad and trims the kind's list to its cap.
  void CacheAd(const char* kind, const char* caption, const char* clickUrl, const char* imagePath);
  // Deletes a cached ad with its image file, unless the file is `keepPath`
  // (letter case ignored). True when the ad was read and its deletion tried.
  bool DeleteCachedAd(ULONG id, const char* keepPath);
  bool GetCachedAdById(ULONG id, CString& caption, CString& clickUrl, CString& imagePath);

  // "ClientId" of the user's settings (0 when missing); sent as "pid".
  ULONG GetClientId() const;
  // Where the ad requests go.
  const CHttpServiceConfig& GetEndpoint() const { return endpoint_; }
  // Ends the ad requests and image downloads in flight, and every later
  // one, from any thread.
  void CancelRequests();

 private:
  // The ad request path for these values, every value percent-encoded.
  std::string BuildAdPath(const CUserProfile& profile,
                          const char* kind,
                          int adSize,
                          int loopId,
                          int pageId,
                          const char* keyword) const;
  // Sends a GET of `path` to the ad server over TLS, cookies allowed.
  std::shared_ptr<IHttpResponse> SendAdRequest(const std::string& path) const;
  // The file an image of this URL and kind is stored in, inside `folder`.
  static std::string StoredImagePath(const std::string& folder,
                                     const std::string& imageUrl,
                                     const std::string& kind);
  // The id list of a kind (letter case ignored); null for other kinds.
  std::vector<ULONG>* ListOf(const char* kind);
  void LoadCachedAdIds(const char* kind, std::vector<ULONG>& ids);
  void PickCachedAd(const char* kind, CString& caption, CString& clickUrl, CString& imagePath);
  // Downloads the image into `path` through a temporary file; false with
  // the reason when it is not kept.
  bool FetchImage(const std::string& url, const std::string& path, std::string* why);

  CString version_;
  CHttpServiceConfig endpoint_;
  std::vector<ULONG> thumb_ids_;
  std::vector<ULONG> zoom_ids_;
  std::vector<ULONG> org_ids_;
  std::vector<ULONG> public_ids_;
  std::vector<ULONG> msg_ids_;
  std::vector<ULONG> partner_ids_;
};
