#pragma once
// The profile and registration dialog (resource 812): a modal skinned form
// in which the user tells the service who they are. The registration
// layout ("Welcome to Quorvale", the first run) asks for first name,
// e-mail address, zip or post code, gender and age range; the edit layout
// ("Edit Profile") adds last name and country. OK checks the fields, writes
// them into the process's profile record and hands it to the data service,
// and ends with IDOK only when the service stored it; anything missing or
// wrong is said in a box and the dialog stays open with nothing stored.
// Cancel ends with IDCANCEL; in the first run's registration only after the
// user confirmed quitting, and then with an emptied profile handed over.
//
// Differences from the program this follows:
// - The partner area and its items and the links (quick tour, privacy
//   policy, user agreement, web site) are not built yet: the area stays
//   hidden and the dialog is always the shorter one.
// - The grey panel and the field bars are painted into the background,
//   beneath the labels, where this kit's overlay hook would paint them over
//   the labels it composes first.
#include <memory>

#include "platform/CString.h"
#include "ui/buttons/DropDownMenuButton.h"
#include "ui/buttons/SkinButton.h"
#include "ui/buttons/SkinCheckBox.h"
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/skin/SkinPicture.h"
#include "ui/text/BoldColorEdit.h"
#include "ui/text/TransparentLabel.h"

class CUserProfile;

class CUserProfileDlg : public ui::SkinnedDialogImpl<CUserProfileDlg> {
 public:
  enum { IDD = 812 };
  // Items of dialog 812.
  enum : int {
    kItemOk = 1,
    kItemCancel = 2,
    kItemClose = 693,
    kItemSeparator = 761,
    kItemIntro = 811,
    kItemPanel = 813,
    kItemFirstNameLabel = 808,
    kItemFirstName = 807,
    kItemLastNameLabel = 809,
    kItemLastName = 806,
    kItemEmailLabel = 802,
    kItemEmail = 803,
    kItemZipLabel = 805,
    kItemZip = 804,
    kItemCountryLabel = 810,
    kItemCountry = 812,
    kItemGenderLabel = 801,
    kItemMale = 799,
    kItemFemale = 800,
    kItemAgeLabel = 797,
    kItemAge = 798,
    kItemPartnerArea = 814,
    kItemPrivacy = 796,
    kItemPreviewLabel = 794,
    kItemPreview = 832,
  };
  static constexpr int kMaxFieldLength = 255;
  static constexpr const char* kRegistrationTitle = "Welcome to Quorvale";
  static constexpr const char* kEditTitle = "Edit Profile";
  // The question before a first run's registration is given up.
  static constexpr UINT kQuitQuestion = 1801;
  // "FrameAdded" from the notification center.
  static constexpr UINT kFrameAddedMsg = 0x819D;

  MSG_MAP_BEGIN(CUserProfileDlg)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
  ON_MESSAGE(kFrameAddedMsg, OnFrameAdded)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  ON_COMMAND(kItemOk, BN_CLICKED, OnOk)
  ON_COMMAND(kItemCancel, BN_CLICKED, OnCancel)
  ON_COMMAND(kItemClose, BN_CLICKED, OnCancel)
  ON_COMMAND_CODE(EN_CHANGE, OnNameChange)
  CHAIN_MSG_MAP(ui::SkinnedDialogImpl<CUserProfileDlg>)
  MSG_MAP_END()

  // The registration layout when `registration`, or whenever
  // "ShowPartnerInfoInRegDlg" asks for it; the edit layout otherwise.
  explicit CUserProfileDlg(bool registration);
  ~CUserProfileDlg() override;

  bool IsRegistrationLayout() const { return m_registration; }
  // What the name preview shows for the two names: the first name, or
  // "First L." with the last name's first character; both trimmed.
  static CString PreviewName(const char* firstName, const char* lastName);
  // The address rule of the form: one "@", a "." after it, and neither
  // "@" nor "." at either end.
  static bool IsAcceptedEmail(const char* address);

  void SetupLayout() override;
  void DrawBackground(HDC dc) override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  // The edits choose their own colours.
  LRESULT OnCtlColorEdit(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  // While the first run waits for the registration, a photo arriving
  // brings the form back to the keyboard.
  LRESULT OnFrameAdded(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOk(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnNameChange(WORD, WORD id, HWND, BOOL& handled);

  void StyleControls();
  void BringToFront();
  void UpdatePreview();
  CString ItemText(int id) const;
  // Fills the record from the fields; false (a box shown, the focus set)
  // when a field is missing, too long or wrong.
  bool ReadFields();
  bool StoreProfile();

  bool m_registration;
  bool m_openedForEditing = false;
  std::shared_ptr<CUserProfile> m_profile;
  CString m_firstName, m_lastName, m_email, m_age, m_country, m_zip;
  int m_gender = -1;

  ui::CTransparentLabel m_labels[11];
  ui::CBoldColorEdit m_edits[4];
  ui::CSkinButton m_ok, m_cancel, m_separator;
  ui::CDropDownMenuButton m_ageChoice, m_countryChoice;
  ui::CSkinCheckBox m_male, m_female;
  ui::SkinPicture m_editFrame;
};
