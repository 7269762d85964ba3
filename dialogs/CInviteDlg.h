#pragma once
// The invitation dialog: one per program, made on first use, that invites
// people to a loop and keeps the count the members summary shows.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged.
class CInviteDlg {
 public:
  static CInviteDlg* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // The count that the members summary after sending shows.
  int SummaryCount() const { return m_summaryCount; }

 private:
  CInviteDlg() = default;
  ~CInviteDlg() = default;

  int m_summaryCount = 0;
};
