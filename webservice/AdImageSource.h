#pragma once
// Where the ad image thread gets its ads: the data service above this layer
// installs its ad operations here when it starts and removes them when it
// shuts down. Without an installed source every fetch fails, which the ad
// image thread treats like any failed fetch (silently). Installing and
// reading are safe from any thread; a caller keeps what it got alive while a
// shutdown removes it.
#include <memory>

#include "platform/CString.h"

class IAdImageSource {
 public:
  virtual ~IAdImageSource() = default;
  // A new ad of the kind from the ad server, else a cached one; false when
  // there is neither.
  virtual bool GetAdImage(const char* kind,
                          int adSize,
                          int loopId,
                          int pageId,
                          const char* keyword,
                          CString& caption,
                          CString& clickUrl,
                          CString& imagePath) = 0;
  // A cached ad of the kind; false when there is none.
  virtual bool GetCachedAdImage(const char* kind,
                                CString& caption,
                                CString& clickUrl,
                                CString& imagePath) = 0;
};

void SetAdImageSource(std::shared_ptr<IAdImageSource> source);
std::shared_ptr<IAdImageSource> GetAdImageSource();
