#pragma once
// Answers of the web service that cannot be used, as one family of
// exceptions thrown by value and caught by type: a handler for
// CSessionException also takes every derived class. None has virtual
// operations; copies keep every field.
#include <string>

// Status of an answer or a registration that cannot be read (bad JSON, a
// value of the wrong type, an unusable resource path).
constexpr int kSessionParseError = 666;

class CSessionException {
 public:
  CSessionException(int status, const std::string& message) : status_(status), message_(message) {}

  int GetStatus() const { return status_; }
  const std::string& GetMessage() const { return message_; }

 private:
  int status_;
  std::string message_;
};

// 503 on any request but the notification request.
class CRetryException : public CSessionException {
 public:
  CRetryException(int retry_seconds, int status, const std::string& message)
      : CSessionException(status, message), retry_seconds_(retry_seconds) {}
  int GetRetrySeconds() const { return retry_seconds_; }

 private:
  int retry_seconds_;
};

// 503 on the notification request.
class CNotifRetryException : public CSessionException {
 public:
  CNotifRetryException(int retry_seconds, int status, const std::string& message)
      : CSessionException(status, message), retry_seconds_(retry_seconds) {}
  int GetRetrySeconds() const { return retry_seconds_; }

 private:
  int retry_seconds_;
};

// 400.
class CGenRetryException : public CSessionException {
 public:
  CGenRetryException(int status, const std::string& message) : CSessionException(status, message) {}
};

// 403.
class CForbiddenException : public CSessionException {
 public:
  CForbiddenException(int status, const std::string& message)
      : CSessionException(status, message) {}
};

// 409, with the serial number the service expects (its X-QV-SN header).
class CAuthException : public CSessionException {
 public:
  CAuthException(const std::string& serial_number, int status, const std::string& message)
      : CSessionException(status, message), serial_number_(serial_number) {}
  const std::string& GetSerialNumber() const { return serial_number_; }

 private:
  std::string serial_number_;
};

// Any other failure status whose body is the service's error object.
class CSessionErrorException : public CSessionException {
 public:
  CSessionErrorException(int status,
                         const std::string& message,
                         int code,
                         const std::string& reason,
                         const std::string& detail)
      : CSessionException(status, message), code_(code), reason_(reason), detail_(detail) {}
  int GetCode() const { return code_; }
  const std::string& GetReason() const { return reason_; }
  const std::string& GetDetail() const { return detail_; }

 private:
  int code_;
  std::string reason_;
  std::string detail_;
};
