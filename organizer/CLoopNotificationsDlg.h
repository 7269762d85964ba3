#pragma once
// The window that lists a loop's notifications: one per program, made on
// first use.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged.
class CLoopNotificationsDlg {
 public:
  static CLoopNotificationsDlg* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

 private:
  CLoopNotificationsDlg() = default;
  ~CLoopNotificationsDlg() = default;
};
