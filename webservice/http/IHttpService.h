#pragma once
// A connection to one host and port on which requests are made.
#include <memory>

class IHttpRequest;

class IHttpService {
 public:
  virtual ~IHttpService() = default;
  virtual std::shared_ptr<IHttpRequest> CreateRequest() = 0;
  // Returns true; the request goes away with its last holder.
  virtual bool ReleaseRequest(std::shared_ptr<IHttpRequest> request) = 0;
};
