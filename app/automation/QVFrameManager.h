#pragma once
// The frame manager automation class: reads of a loop's frames as archived
// records, the paths of their cached thumbnail and full images (fetched
// into the caches when missing and online), view counting, and the frame
// events of the screen-saver loop. It follows QVLoopManager's rules: its
// own frame table manager, out-parameters written only on S_OK, a
// CServiceException as S_FALSE with error information (source
// "CoFrameManager"), the module's m_firstFrameManager entered on creation
// when empty and emptied by the end of any instance, events to this
// instance's sinks only. Paths are UTF-8 text; a path the table manager
// could not obtain comes back empty with S_OK.
//
// Differences: GetURLFrameImage downloads only from an https address on the
// site's host ("SiteHost") or from the frame's own zoom or zoom-ad address;
// any other address gives S_OK, an empty path and one log line, and nothing
// is fetched. The path the caller passes in is never used (the table
// manager would move the file it names into the cache).
#include <string>

#include "app/automation/DataOperation.h"
#include "automation/Events.h"
#include "data/managers/FrameManagerBase.h"
#include "platform/com/Variant.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"

class QVFrameManager : public QVFrameManagerEventSource {
 public:
  QVFrameManager();
  ~QVFrameManager() override;
  QVFrameManager(const QVFrameManager&) = delete;
  QVFrameManager& operator=(const QVFrameManager&) = delete;

  // The loop's frames in display order, each with its thumbnail's path, as
  // a CFrameArray.
  HRESULT GetAllFramesForLoop(ULONG nLoopId, VARIANT* pvarFrameArray);
  HRESULT GetFrameById(ULONG nLoopId, ULONG nFrameId, VARIANT* pvarFrame);
  HRESULT GetThumbnailImage(ULONG nLoopId, ULONG nFrameId, std::string* pszFilePath);
  HRESULT GetURLFrameImage(ULONG nLoopId,
                           ULONG nFrameId,
                           const char* szRedirectImageURL,
                           std::string* pszFilePath);
  // Only bIncViewCount == 1 counts a view (VARIANT_TRUE, -1, does not).
  HRESULT GetFrameImage(ULONG nLoopId,
                        ULONG nFrameId,
                        LONG bIncViewCount,
                        std::string* pszFilePath,
                        ULONG* pViewCount);
  long OnFrameAdded(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) override;
  long OnFrameRemoved(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) override;
  long OnFrameUpdated(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) override;
  long OnFrameThumbnailUpdated(uint32_t nLoopId, uint32_t nFrameId, long bNowPlaying) override;

  automation::ConnectionPoint<automation::IQVFrameManagerEvents>& ConnectionPoint() {
    return events_;
  }

  // Whether GetURLFrameImage may fetch `url` for a frame with these zoom
  // and zoom-ad addresses, the site's host being `siteHost`.
  static bool IsAllowedImageUrl(const std::string& url,
                                const std::string& siteHost,
                                const std::string& zoomUrl,
                                const std::string& zoomAdUrl);

 private:
  CFrameManagerBase manager_;
  automation::ConnectionPoint<automation::IQVFrameManagerEvents> events_;
};
