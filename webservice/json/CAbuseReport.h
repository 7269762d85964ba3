#pragma once
// A report of abuse against a loop or photo: four reasons and a message.
// The reasons start cleared here (they are always set with SetReasons before
// use).
#include <string>

class CAbuseReport {
 public:
  void SetReasons(bool adult, bool offensive, bool copyright, bool other) {
    adult_ = adult;
    offensive_ = offensive;
    copyright_ = copyright;
    other_ = other;
  }
  void SetMessage(const std::string& message) { message_ = message; }

  bool IsAdult() const { return adult_; }
  bool IsOffensive() const { return offensive_; }
  bool IsCopyright() const { return copyright_; }
  bool IsOther() const { return other_; }
  std::string GetMessage() const { return message_; }

 private:
  bool adult_ = false;
  bool offensive_ = false;
  bool copyright_ = false;
  bool other_ = false;
  std::string message_;
};
