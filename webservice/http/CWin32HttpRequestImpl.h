#pragma once
// A request made by a CWin32HttpServiceImpl. Each Send opens a new transport
// request; after a failed Send the object may be sent again.
#include <memory>

#include "webservice/http/CHttpRequestBase.h"

class CWin32HttpServiceImpl;

class CWin32HttpRequestImpl : public CHttpRequestBase {
 public:
  explicit CWin32HttpRequestImpl(std::shared_ptr<CWin32HttpServiceImpl> service);

  // Sends the request with every header in ascending order of name and
  // returns the answer. Throws 14004 (version) or 14003 (verb) before
  // anything is sent, 14005 when the request cannot be opened, 14006 when
  // sending fails (refused certificate, refused header, answer larger than
  // the bound included), and what reading the status throws.
  std::shared_ptr<IHttpResponse> Send() override;

 private:
  std::shared_ptr<CWin32HttpServiceImpl> service_;
};
