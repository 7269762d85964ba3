#pragma once
// One request on a service: verb, path, version, headers and a body the
// caller owns, sent by Send, and the largest answer body it accepts (by
// default platform::kMaxResponseBodySize; a larger answer fails Send as
// ERROR_FILE_TOO_LARGE before more is kept). Headers are kept one value per name, names
// compared byte by byte, and go out in ascending order of name.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/types.h"

class IHttpResponse;

enum EHttpVerb { kHttpHead = 0, kHttpGet = 1, kHttpPut = 2, kHttpPost = 3, kHttpDelete = 4 };
enum EHttpVersion { kHttp10 = 0, kHttp11 = 1 };

// "HEAD", "GET", "PUT", "POST", "DELETE"; null for another code.
const char* HttpVerbText(int verb);
// "HTTP/1.0", "HTTP/1.1"; null for another code.
const char* HttpVersionText(int version);

class IHttpRequest {
 public:
  virtual ~IHttpRequest() = default;
  virtual int GetVerb() const = 0;
  virtual std::string GetPath() const = 0;
  virtual int GetVersion() const = 0;
  virtual const void* GetBody() const = 0;
  virtual DWORD GetBodyLength() const = 0;
  virtual void SetSecure(bool secure) = 0;
  virtual bool IsSecure() const = 0;
  virtual void SetUseCookies(bool use) = 0;
  virtual bool GetUseCookies() const = 0;
  // The value, or null when the name is null or not set. Valid until the
  // header is set again.
  virtual const char* GetHeader(const char* name) const = 0;
  virtual void SetVerb(int verb) = 0;
  virtual void SetPath(const char* path) = 0;
  virtual void SetVersion(int version) = 0;
  // The bytes are not copied: they must stay alive until Send returns.
  virtual void SetBody(const void* body) = 0;
  virtual void SetBodyLength(DWORD length) = 0;
  // A null name does nothing; a null value removes the header.
  virtual void SetHeader(const char* name, const char* value) = 0;
  virtual void SetMaxAnswerSize(size_t bytes) = 0;
  virtual size_t GetMaxAnswerSize() const = 0;
  virtual std::shared_ptr<IHttpResponse> Send() = 0;
};
