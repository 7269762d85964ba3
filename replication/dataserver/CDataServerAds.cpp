// The facade's ad operations and the ad source it offers the ad image
// thread.
#include <exception>
#include <memory>
#include <mutex>

#include "data/ServiceException.h"
#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
#include "replication/dataserver/CDataServer.h"
#include "webservice/AdImageSource.h"
#include "webservice/CAdManager.h"

// Forwards the ad image thread's fetches to the facade until the facade
// detaches it; Detach waits for a fetch in progress, so no call reaches a
// facade that is shutting down or gone.
class CDataServerAdSource : public IAdImageSource {
 public:
  // The source keeps only a plain pointer and does not own the facade, so the facade has to call
  // Detach before it is destroyed.
  explicit CDataServerAdSource(CDataServer* server) : server_(server) {}

  // The mutex is held for the whole fetch, not just while the pointer is read; this is what makes
  // Detach wait. The order of locks is this mutex first, then the facade's ad_mutex_. Once
  // detached, it answers false and leaves the output strings untouched.
  bool GetAdImage(const char* kind,
                  int adSize,
                  int loopId,
                  int pageId,
                  const char* keyword,
                  CString& caption,
                  CString& clickUrl,
                  CString& imagePath) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_ &&
           server_->GetAdImage(kind, adSize, loopId, pageId, keyword, caption, clickUrl, imagePath);
  }

  bool GetCachedAdImage(const char* kind,
                        CString& caption,
                        CString& clickUrl,
                        CString& imagePath) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_ && server_->GetCachedAdImage(kind, caption, clickUrl, imagePath);
  }

  // Must not be called from within a fetch on the same thread: the mutex is not recursive and is
  // already held there.
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    server_ = nullptr;
  }

 private:
  std::mutex mutex_;
  // Null after Detach; read and written only under mutex_ once constructed.
  CDataServer* server_;
};

namespace {

// Turns a missing ad client into a CServiceException, so callers need no separate null check. Call
// it with ad_mutex_ held and keep the lock for as long as the returned reference is used.
CAdManager& Require(const std::unique_ptr<CAdManager>& manager) {
  if (!manager)
    throw CServiceException(ServiceError::kAdCacheFailure, ServiceText::kAdCacheFailure);
  return *manager;
}

}  // namespace

void CDataServer::InstallAdImageSource() {
  ad_source_ = std::make_shared<CDataServerAdSource>(this);
  SetAdImageSource(ad_source_);
}

void CDataServer::RemoveAdImageSource() {
  // Nothing was installed or it was already removed, so a repeated call is harmless.
  if (!ad_source_) return;
  // Withdraws the source only if it is still this facade's own; one installed later by someone
  // else stays in place.
  if (GetAdImageSource() == ad_source_) SetAdImageSource(nullptr);
  // Withdrawing alone is not enough: a thread that obtained the source earlier may still hold it.
  // After this its calls find a null pointer.
  ad_source_->Detach();
  ad_source_.reset();
}

bool CDataServer::GetAdImage(const char* kind,
                             int adSize,
                             int loopId,
                             int pageId,
                             const char* keyword,
                             CString& caption,
                             CString& clickUrl,
                             CString& imagePath) {
  GetLogger()->Info("***** Processing GetAdImage *****");
  // Taken before waiting for the ad client. SetUserProfile installs a new object instead of
  // editing the old one, so a profile replaced meanwhile takes effect with the next call.
  std::shared_ptr<CUserProfile> profile = GetProfile();
  // Handled here instead of through RunOperation because any other standard exception must also
  // end as a logged false, without a last error.
  try {
    std::lock_guard<std::mutex> ads(ad_mutex_);
    Require(ad_manager_)
        .GetAdImage(profile ? *profile : CUserProfile(), kind, adSize, loopId, pageId, keyword,
                    caption, clickUrl, imagePath);
    return true;
  } catch (const CServiceException& e) {
    RecordError(e);
  } catch (const std::exception& e) {
    GetLogger()->Error("GetAdImage failed: %s", e.what());
  }
  return false;
}

bool CDataServer::GetCachedAdImage(const char* kind,
                                   CString& caption,
                                   CString& clickUrl,
                                   CString& imagePath) {
  GetLogger()->Info("***** Processing GetCachedAdImage *****");
  return RunOperation([&] {
    std::lock_guard<std::mutex> ads(ad_mutex_);
    Require(ad_manager_).GetCachedAdImage(kind, caption, clickUrl, imagePath);
  });
}

bool CDataServer::GetPartnerAdImage(int adSize,
                                    int loopId,
                                    int pageId,
                                    const char* keyword,
                                    CString& caption,
                                    CString& clickUrl,
                                    CString& imagePath) {
  std::shared_ptr<CUserProfile> profile = GetProfile();
  try {
    std::lock_guard<std::mutex> ads(ad_mutex_);
    Require(ad_manager_)
        .GetPartnerAdImage(profile ? *profile : CUserProfile(), adSize, loopId, pageId, keyword,
                           caption, clickUrl, imagePath);
    return true;
  } catch (const CServiceException& e) {
    RecordError(e);
  } catch (const std::exception& e) {
    GetLogger()->Error("GetPartnerAdImage failed: %s", e.what());
  }
  return false;
}

bool CDataServer::SetPrintClick(int adSize, int loopId, int pageId, const char* keyword) {
  std::shared_ptr<CUserProfile> profile = GetProfile();
  return RunOperation([&] {
    std::lock_guard<std::mutex> ads(ad_mutex_);
    Require(ad_manager_)
        .SetPrintClick(profile ? *profile : CUserProfile(), adSize, loopId, pageId, keyword);
  });
}
