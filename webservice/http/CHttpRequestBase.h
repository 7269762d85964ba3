/*
 * Holds a request's settings between the caller that fills them and the transport that reads them.
 * Setters store values unchecked, so a wrong verb or version code shows only when it is turned
 * into text.
 */
#pragma once
// The state every request shares: secure flag, verb (GET), path, version
// (HTTP/1.1), the caller's body and its length, the cookie flag and the
// headers. Sending is left to the transport.
#include <map>
#include <string>

#include "platform/inet/BodyLimits.h"
#include "webservice/http/IHttpRequest.h"

class CHttpRequestBase : public IHttpRequest {
 public:
  int GetVerb() const override { return verb_; }
  std::string GetPath() const override { return path_; }
  int GetVersion() const override { return version_; }
  const void* GetBody() const override { return body_; }
  DWORD GetBodyLength() const override { return body_length_; }
  void SetSecure(bool secure) override { secure_ = secure; }
  bool IsSecure() const override { return secure_; }
  void SetUseCookies(bool use) override { use_cookies_ = use; }
  bool GetUseCookies() const override { return use_cookies_; }
  const char* GetHeader(const char* name) const override;
  void SetVerb(int verb) override { verb_ = verb; }
  // A null path is stored as an empty one, since a string cannot be built from null.
  void SetPath(const char* path) override { path_ = path ? path : ""; }
  void SetVersion(int version) override { version_ = version; }
  // Only the pointer is kept: the caller owns the bytes, must keep them alive until the request is
  // sent, and must set the matching length separately.
  void SetBody(const void* body) override { body_ = body; }
  void SetBodyLength(DWORD length) override { body_length_ = length; }
  void SetHeader(const char* name, const char* value) override;
  void SetMaxAnswerSize(size_t bytes) override { max_answer_size_ = bytes; }
  size_t GetMaxAnswerSize() const override { return max_answer_size_; }

 protected:
  // Gives derived classes the whole header map to read; changes still go through SetHeader.
  const std::map<std::string, std::string>& Headers() const { return headers_; }

 private:
  bool secure_ = false;
  int verb_ = kHttpGet;
  std::string path_;
  int version_ = kHttp11;
  const void* body_ = nullptr;
  DWORD body_length_ = 0;
  bool use_cookies_ = false;
  size_t max_answer_size_ = platform::kMaxResponseBodySize;
  std::map<std::string, std::string> headers_;
};
