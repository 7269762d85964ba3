/*
 * Answers clients' reads of frames by running them against the table manager and turning what it
 * throws into an HRESULT. A read checks its out-pointers first, collects results in locals inside
 * RunFrameOperation and copies them out as the last step. Requests for an image by address also
 * pass IsAllowedImageUrl, fed from the registry and the stored frame. In the other direction,
 * frame changes reported by the player go to the sinks on events_.
 */
#include "app/automation/QVFrameManager.h"

#include <memory>
#include <string_view>

#include "automation/Names.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

HRESULT RunFrameOperation(auto&& operation) {
  return app::RunDataOperation(automation::kFrameManagerClsid, automation::kFrameManagerSource,
                               operation);
}

// Folds only A to Z, so the result does not depend on the locale and non-ASCII bytes must match
// exactly.
bool SameAsciiTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Empty when the key cannot be opened; IsAllowedImageUrl then refuses everything but the frame's
// own two addresses.
std::string ConfiguredSiteHost() {
  RegKey machine;
  if (!machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS)) return {};
  return machine.ReadString("SiteHost", "").str();
}

}  // namespace

QVFrameManager::QVFrameManager() {
  if (CPlayerModule* module = CPlayerModule::Instance()) {
    if (!module->m_firstFrameManager) module->m_firstFrameManager = this;
  }
}

QVFrameManager::~QVFrameManager() {
  if (CPlayerModule* module = CPlayerModule::Instance()) module->m_firstFrameManager = nullptr;
}

HRESULT QVFrameManager::GetAllFramesForLoop(ULONG nLoopId, VARIANT* pvarFrameArray) {
  if (!pvarFrameArray) return E_POINTER;
  return RunFrameOperation([&] {
    auto frames = std::make_shared<CFrameArray>();
    manager_.GetAllFramesForLoop(nLoopId, frames);
    app::ArchiveInto(*frames, pvarFrameArray);
  });
}

HRESULT QVFrameManager::GetFrameById(ULONG nLoopId, ULONG nFrameId, VARIANT* pvarFrame) {
  if (!pvarFrame) return E_POINTER;
  return RunFrameOperation([&] {
    auto frame = std::make_shared<CFrameItem>();
    manager_.GetFrameById(nLoopId, nFrameId, frame);
    app::ArchiveInto(*frame, pvarFrame);
  });
}

HRESULT QVFrameManager::GetThumbnailImage(ULONG nLoopId, ULONG nFrameId, std::string* pszFilePath) {
  if (!pszFilePath) return E_POINTER;
  return RunFrameOperation([&] {
    CString path;
    manager_.GetThumbnailImage(nLoopId, nFrameId, path);
    *pszFilePath = path.str();
  });
}

// With siteHost "site", the text "Site:8080/a.png" after the scheme gives authority "Site:8080",
// port "8080" and host "Site", which matches. "site.other/a.png" gives host "site.other", which
// does not, as the whole host is compared and not a prefix.
bool QVFrameManager::IsAllowedImageUrl(const std::string& url,
                                       const std::string& siteHost,
                                       const std::string& zoomUrl,
                                       const std::string& zoomAdUrl) {
  // Must come before the next comparison: if a frame's zoom address is empty, an empty url would
  // equal it and be allowed.
  if (url.empty()) return false;
  if (url == zoomUrl || url == zoomAdUrl) return true;
  constexpr std::string_view kScheme = "https://";
  // An empty siteHost is refused here, or an address whose host is empty too, with a slash right
  // after the scheme, would match it.
  if (siteHost.empty() || url.size() <= kScheme.size() ||
      !SameAsciiTextIgnoringCase(std::string_view(url).substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  const std::string_view rest = std::string_view(url).substr(kScheme.size());
  // A backslash ends the authority too, because some address parsers read it as a slash and would
  // otherwise see a different host than the one checked here. When none of the four characters
  // occurs, find_first_of gives npos and all of rest is the authority.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // "https://site@elsewhere/" goes to elsewhere.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  // The last colon starts the port, which must be digits only: "site:" and "site:80x" are refused.
  // A bare IPv6 literal such as [::1] fails here as well, since "1]" follows its last colon.
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    host = authority.substr(0, colon);
  }
  return SameAsciiTextIgnoringCase(host, siteHost);
}

HRESULT QVFrameManager::GetURLFrameImage(ULONG nLoopId,
                                         ULONG nFrameId,
                                         const char* szRedirectImageURL,
                                         std::string* pszFilePath) {
  if (!pszFilePath) return E_POINTER;
  // A null address becomes the empty string, which IsAllowedImageUrl refuses, so it ends as a
  // refused address and not as an error.
  const std::string url = szRedirectImageURL ? szRedirectImageURL : "";
  return RunFrameOperation([&] {
    auto frame = std::make_shared<CFrameItem>();
    // Needed even for an address on the site, since the frame's two zoom addresses are inputs to
    // the check. An exception from this read ends the call before anything is fetched.
    manager_.GetFrameById(nLoopId, nFrameId, frame);
    if (!IsAllowedImageUrl(url, ConfiguredSiteHost(), frame->GetZoomImageUrl().str(),
                           frame->GetZoomAdUrl().str())) {
      GetLogger()->Warning(
          "GetURLFrameImage: %s is neither on the site nor the frame's own image address; frame "
          "%u of loop %u gets no image",
          url.c_str(), static_cast<unsigned>(nFrameId), static_cast<unsigned>(nLoopId));
      pszFilePath->clear();
      return;
    }
    CString path;  // never the caller's: a path here would be moved into the cache
    manager_.GetURLFrameImage(nLoopId, nFrameId, url.c_str(), path);
    *pszFilePath = path.str();
  });
}

HRESULT QVFrameManager::GetFrameImage(ULONG nLoopId,
                                      ULONG nFrameId,
                                      LONG bIncViewCount,
                                      std::string* pszFilePath,
                                      ULONG* pViewCount) {
  if (!pszFilePath || !pViewCount) return E_POINTER;
  return RunFrameOperation([&] {
    CString path;
    std::string work;
    DWORD viewCount = 0;
    manager_.GetFrameImage(nLoopId, nFrameId, bIncViewCount == 1, path, work, viewCount);
    *pszFilePath = path.str();
    *pViewCount = viewCount;
  });
}

long QVFrameManager::OnFrameAdded(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) {
  // The flag goes out as the number it came in as, not reduced to 0 or 1, and no result from the
  // sinks is looked at.
  events_.Raise([&](automation::IQVFrameManagerEvents& sink) {
    sink.OnFrameAdded(nLoopId, nFrameId, static_cast<LONG>(bNowPlaying));
  });
  return S_OK;
}

long QVFrameManager::OnFrameRemoved(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) {
  events_.Raise([&](automation::IQVFrameManagerEvents& sink) {
    sink.OnFrameRemoved(nLoopId, nFrameId, static_cast<LONG>(bNowPlaying));
  });
  return S_OK;
}

long QVFrameManager::OnFrameUpdated(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) {
  events_.Raise([&](automation::IQVFrameManagerEvents& sink) {
    sink.OnFrameUpdated(nLoopId, nFrameId, static_cast<LONG>(bNowPlaying));
  });
  return S_OK;
}

long QVFrameManager::OnFrameThumbnailUpdated(uint32_t nLoopId,
                                             uint32_t nFrameId,
                                             long bNowPlaying) {
  events_.Raise([&](automation::IQVFrameManagerEvents& sink) {
    sink.OnFrameThumbnailUpdated(nLoopId, nFrameId, static_cast<LONG>(bNowPlaying));
  });
  return S_OK;
}
