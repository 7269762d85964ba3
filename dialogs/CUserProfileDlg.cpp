#include "dialogs/CUserProfileDlg.h"

#include <iterator>
#include <string>
#include <string_view>

#include "data/model/CUserProfile.h"
#include "foundation/MessageBox.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/WindowGeometry.h"
#include "foundation/log/Logger.h"
#include "platform/controls/CommonControls.h"
#include "platform/dialog/Dialog.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "ui/dialog/BoxChrome.h"

namespace {

constexpr const char* kFace = "Arial";
constexpr COLORREF kPanelColor = 0xA0A0A0;
constexpr COLORREF kDialogColor = 0x4E4E4E;
constexpr COLORREF kNoteColor = 0xC9C9C9;
constexpr COLORREF kFieldLabelColor = 0x3C3C3C;
constexpr COLORREF kEditTextColor = 0x5D5D5D;
constexpr COLORREF kEditColor = 0x00E4FF;
constexpr UINT kEditFramePng = 817;
constexpr UINT kSeparatorPng = 490;
constexpr int kMinWidth = 408;
constexpr int kMinHeight = 572;
constexpr const char* kPleaseSelect = "Please Select...";
constexpr const char* kAgeRanges[] = {"13-17", "18-24", "25-34", "35-49", "50-64", "65+"};

// The four edits, in the order of m_edits.
constexpr int kEditIds[] = {CUserProfileDlg::kItemFirstName, CUserProfileDlg::kItemLastName,
                            CUserProfileDlg::kItemEmail, CUserProfileDlg::kItemZip};
// The labels, in the order of m_labels.
constexpr int kLabelIds[] = {
    CUserProfileDlg::kItemFirstNameLabel, CUserProfileDlg::kItemLastNameLabel,
    CUserProfileDlg::kItemEmailLabel,     CUserProfileDlg::kItemAgeLabel,
    CUserProfileDlg::kItemZipLabel,       CUserProfileDlg::kItemGenderLabel,
    CUserProfileDlg::kItemPreview,        CUserProfileDlg::kItemIntro,
    CUserProfileDlg::kItemPreviewLabel,   CUserProfileDlg::kItemPrivacy,
    CUserProfileDlg::kItemCountryLabel,
};

std::string_view Trimmed(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The first character of UTF-8 text, whole.
std::string_view FirstCharacter(std::string_view text) {
  size_t length = text.empty() ? 0 : 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    ++length;
  return text.substr(0, length);
}

bool ShowPartnerInfoInRegistration() {
  RegKey key;
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, false)) return false;
  return key.ReadInt("ShowPartnerInfoInRegDlg", 0) != 0;
}

CDataServer* DataServer() {
  CPlayerModule* module = CPlayerModule::Instance();
  if (module && module->m_dataServer) return module->m_dataServer;
  return CDataServer::Instance();
}

}  // namespace

CUserProfileDlg::CUserProfileDlg(bool registration) : m_registration(registration) {
  if (ShowPartnerInfoInRegistration()) {
    m_openedForEditing = !registration;
    m_registration = true;
  }
  m_minWidth = kMinWidth;
  m_minHeight = kMinHeight;
  // The caption close asks as Cancel does: the map takes it first.
  m_closeId = kItemClose;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  m_resizeFlags = 0;
  CPlayerModule* module = CPlayerModule::Instance();
  m_profile = module ? module->GetUserProfile() : nullptr;
  if (!m_profile) {
    GetLogger()->Warning("The profile dialog runs without the program's profile record");
    m_profile = std::make_shared<CUserProfile>();
  }
}

CUserProfileDlg::~CUserProfileDlg() = default;

CString CUserProfileDlg::PreviewName(const char* firstName, const char* lastName) {
  const std::string_view first = Trimmed(firstName ? firstName : "");
  const std::string_view last = Trimmed(lastName ? lastName : "");
  std::string name(first);
  if (!last.empty()) name += " " + std::string(FirstCharacter(last)) + ".";
  return CString(name.c_str());
}

bool CUserProfileDlg::IsAcceptedEmail(const char* address) {
  const std::string_view text = address ? address : "";
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  if (text.find('.', at + 1) == std::string_view::npos) return false;
  if (text.find('@', at + 1) != std::string_view::npos) return false;
  auto edge = [](char c) { return c == '@' || c == '.'; };
  return !edge(text.front()) && !edge(text.back());
}

LRESULT CUserProfileDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CSkinnedDialogBase::OnInitDialog();
  const char* title = m_registration ? kRegistrationTitle : kEditTitle;
  SetWindowText(title);
  SetTitle(title);
  ui::SetProgramIcons(m_hWnd);
  m_editFrame = ui::LoadSkinPng(kEditFramePng);

  m_firstName = m_profile->GetFirstName();
  m_lastName = m_profile->GetLastName();
  m_email = m_profile->GetEmail();
  m_age = m_profile->GetAge();
  m_country = m_profile->GetCountry();
  m_zip = m_profile->GetZipCode();
  const int gender = m_profile->GetGender();
  m_gender = gender == 1 ? 0 : gender == 2 ? 1 : -1;
  ::CheckDlgButton(m_hWnd, kItemMale, m_gender == 0 ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, kItemFemale, m_gender == 1 ? BST_CHECKED : BST_UNCHECKED);
  ::SetDlgItemText(m_hWnd, kItemFirstName, m_firstName);
  ::SetDlgItemText(m_hWnd, kItemLastName, m_lastName);
  ::SetDlgItemText(m_hWnd, kItemEmail, m_email);
  ::SetDlgItemText(m_hWnd, kItemZip, m_zip);

  StyleControls();
  // The frames only mark where the panels are painted.
  ::ShowWindow(GetDlgItem(kItemPanel), SW_HIDE);
  ::ShowWindow(GetDlgItem(kItemPartnerArea), SW_HIDE);

  if (!m_registration) {
    for (int id : {kItemLastNameLabel, kItemLastName, kItemCountryLabel, kItemCountry})
      ::ShowWindow(GetDlgItem(id), SW_SHOW);
    ui::FillCountryCombo(m_countryChoice);
    if (m_country.IsEmpty() || m_countryChoice.SelectByText(m_country) < 0)
      m_countryChoice.SetText(kPleaseSelect);
  }
  for (const char* range : kAgeRanges)
    m_ageChoice.AddItem(range);
  if (m_age.IsEmpty() || m_ageChoice.SelectByText(m_age) < 0) m_ageChoice.SetText(kPleaseSelect);

  // Without partner items the registration needs 135 pixels less than the
  // resource, the edit layout 100.
  RECT window;
  GetWindowRect(&window);
  const int shrink = m_registration ? 35 + 100 : 100;
  m_minHeight -= shrink;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top - shrink,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindowOnMonitor(m_hWnd, ::GetWindow(m_hWnd, GW_OWNER));
  SetupLayout();
  UpdatePreview();
  NotificationCenter::Instance()->Subscribe(m_hWnd, kFrameAddedMsg, QVEvent::FrameAdded);
  // Last, so whoever waits for the form's activation finds it filled in.
  if (m_registration) BringToFront();
  ::SetFocus(GetDlgItem(kItemFirstName));
  return FALSE;
}

void CUserProfileDlg::StyleControls() {
  for (size_t i = 0; i < std::size(kLabelIds); ++i) {
    const int id = kLabelIds[i];
    ui::CTransparentLabel& label = m_labels[i];
    label.SubclassWindow(GetDlgItem(id));
    const bool onDialog =
        id == kItemIntro || id == kItemPrivacy || id == kItemPreviewLabel || id == kItemPreview;
    const COLORREF text = id == kItemPreview ? kEditColor
                          : onDialog         ? kNoteColor
                                             : kFieldLabelColor;
    label.SetStyle(text, onDialog ? kDialogColor : kPanelColor, kFace, 12);
    label.SetBold(true);
    label.m_extraDrawFlags |= DT_NOPREFIX;
    AddTransparentChild(&label);
  }
  for (size_t i = 0; i < std::size(kEditIds); ++i) {
    m_edits[i].SubclassWindow(GetDlgItem(kEditIds[i]));
    m_edits[i].SetColorsAndFont(kEditTextColor, kEditColor, kFace, 14);
  }
  for (ui::CDropDownMenuButton* choice : {&m_ageChoice, &m_countryChoice}) {
    choice->SubclassWindow(GetDlgItem(choice == &m_ageChoice ? kItemAge : kItemCountry));
    choice->SetStyle(kEditTextColor, kEditColor, kFace, 14);
    choice->SetBold(true);
    AddTransparentChild(choice);
  }
  const UINT ok = m_registration ? 820 : 485;
  const UINT cancel = m_registration ? 819 : 480;
  m_ok.SubclassWithPng(GetDlgItem(kItemOk), ok, 4);
  m_cancel.SubclassWithPng(GetDlgItem(kItemCancel), cancel, 4);
  m_separator.SubclassWithPng(GetDlgItem(kItemSeparator), kSeparatorPng, 1);
  for (ui::CSkinButton* button : {&m_ok, &m_cancel, &m_separator})
    AddTransparentChild(button);

  const struct {
    ui::CSkinCheckBox* box;
    int id;
    UINT checkedCaption, uncheckedCaption;
  } radios[] = {{&m_male, kItemMale, 814, 837}, {&m_female, kItemFemale, 815, 836}};
  for (const auto& radio : radios) {
    if (radio.box->SubclassWithPictures(GetDlgItem(radio.id), 822, 824, 4, radio.checkedCaption,
                                        radio.uncheckedCaption, ui::CSkinCheckBox::kRadioMode) != 0)
      GetLogger()->Warning("Profile dialog: the pictures of the gender choices are missing");
    radio.box->SetFont(kFieldLabelColor, kPanelColor, kFace, 12, false);
    radio.box->SetRadioGroup(kItemMale, kItemFemale);
    AddTransparentChild(radio.box);
  }
}

void CUserProfileDlg::BringToFront() {
  const HWND front = ::GetForegroundWindow();
  const DWORD self = GetCurrentThreadId();
  const DWORD other = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  const bool attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
  ::SetForegroundWindow(m_hWnd);
  ::SetFocus(m_hWnd);
  if (attached) AttachThreadInput(self, other, FALSE);
}

void CUserProfileDlg::SetupLayout() {
  CSkinnedDialogBase::SetupLayout();
  using namespace ui;
  CDialogLayoutManager& layout = LayoutManager;
  layout.SetAnchor(kItemCancel, kSideRight, kAnchorSameEdge, -10);
  layout.SetAnchor(kItemCancel, kSideBottom, kAnchorSameEdge, -1);
  layout.SetAnchor(kItemSeparator, kSideRight, kAnchorOppositeEdge, -10, kItemCancel);
  layout.SetAnchor(kItemSeparator, kSideBottom, kAnchorSameEdge, -1);
  layout.SetAnchor(kItemOk, kSideRight, kAnchorOppositeEdge, -10, kItemSeparator);
  layout.SetAnchor(kItemOk, kSideBottom, kAnchorSameEdge, -1);
  layout.SetAnchor(kItemIntro, kSideTop, kAnchorSameEdge, CaptionHeight() + 15);
  layout.SetAnchor(kItemPanel, kSideTop, kAnchorOppositeEdge, 15, kItemIntro);
  layout.SetAnchor(kItemPanel, kSideLeft, kAnchorSameEdge, 10);
  layout.SetAnchor(kItemPanel, kSideRight, kAnchorSameEdge, -10);
  layout.SetAnchor(kItemPanel, kSideBottom, kAnchorSameEdge, 15, kItemAgeLabel);
  layout.SetAnchor(kItemFirstNameLabel, kSideTop, kAnchorSameEdge, 15, kItemPanel);
  // Rows, each 14 below the one above; the edit layout has two more.
  int above = kItemFirstNameLabel;
  const int rows[] = {kItemLastNameLabel, kItemEmailLabel, kItemZipLabel, kItemCountryLabel};
  for (int row : rows) {
    const bool shown = !m_registration || (row != kItemLastNameLabel && row != kItemCountryLabel);
    if (!shown) continue;
    layout.SetAnchor(row, kSideTop, kAnchorOppositeEdge, 14, above);
    above = row;
  }
  const struct {
    int field, label;
  } fields[] = {{kItemFirstName, kItemFirstNameLabel}, {kItemLastName, kItemLastNameLabel},
                {kItemEmail, kItemEmailLabel},         {kItemZip, kItemZipLabel},
                {kItemCountry, kItemCountryLabel},     {kItemAge, kItemAgeLabel}};
  for (const auto& f : fields)
    layout.SetAnchor(f.field, kSideTop, kAnchorSameEdge, -3, f.label);
  // The gender pictures follow the last row.
  const int lastField = m_registration ? kItemZip : kItemCountry;
  layout.SetAnchor(kItemMale, kSideTop, kAnchorOppositeEdge, 10, lastField);
  layout.SetAnchor(kItemFemale, kSideTop, kAnchorOppositeEdge, 10, lastField);
  layout.SetAnchor(kItemGenderLabel, kSideTop, kAnchorSameEdge, 24, kItemMale);
  layout.SetAnchor(kItemAgeLabel, kSideTop, kAnchorOppositeEdge, 14, kItemMale);
  layout.SetAnchor(kItemPrivacy, kSideTop, kAnchorOppositeEdge, 10, kItemPanel);
  layout.SetAnchor(kItemPreviewLabel, kSideTop, kAnchorOppositeEdge, 10, kItemPrivacy);
  layout.SetAnchor(kItemPreview, kSideTop, kAnchorOppositeEdge, 10, kItemPrivacy);
  layout.Relayout();
  ResetCachedBackground();
}

void CUserProfileDlg::DrawBackground(HDC dc) {
  CSkinnedDialogBase::DrawBackground(dc);
  auto rectOf = [this](int id) {
    RECT rect{};
    HWND item = GetDlgItem(id);
    ::GetWindowRect(item, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const RECT panel = rectOf(kItemPanel);
  HBRUSH fill = ::CreateSolidBrush(kPanelColor);
  HGDIOBJ oldBrush = ::SelectObject(dc, fill);
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  ::RoundRect(dc, panel.left, panel.top, panel.right + 1, panel.bottom + 1, 4, 4);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(fill);
  if (!ui::IsValidPicture(m_editFrame)) return;
  for (int id : {kItemFirstName, kItemLastName, kItemEmail, kItemZip, kItemCountry, kItemAge}) {
    if (!::IsWindowVisible(GetDlgItem(id))) continue;
    const RECT field = rectOf(id);
    platform::DrawImage(dc, *m_editFrame, field.left - 3, field.top - 4);
  }
}

LRESULT CUserProfileDlg::OnCtlColorEdit(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  return ::SendMessage(reinterpret_cast<HWND>(lParam), OCM__BASE + message, wParam, lParam);
}

LRESULT CUserProfileDlg::OnFrameAdded(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam) reinterpret_cast<CPropertyBag*>(wParam)->Release();
  CPlayerModule* module = CPlayerModule::Instance();
  if (module && module->m_firstRunPending) ::SetFocus(m_hWnd);
  return 0;
}

LRESULT CUserProfileDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  NotificationCenter::Instance()->UnsubscribeWindow(m_hWnd);
  handled = FALSE;
  return 0;
}

LRESULT CUserProfileDlg::OnNameChange(WORD, WORD id, HWND, BOOL& handled) {
  if (id != kItemFirstName && id != kItemLastName) {
    handled = FALSE;
    return 0;
  }
  UpdatePreview();
  return 0;
}

void CUserProfileDlg::UpdatePreview() {
  const CString last = m_registration ? CString() : ItemText(kItemLastName);
  const CString name = PreviewName(ItemText(kItemFirstName), last);
  const int show = name.IsEmpty() ? SW_HIDE : SW_SHOW;
  ::ShowWindow(GetDlgItem(kItemPreviewLabel), show);
  ::ShowWindow(GetDlgItem(kItemPreview), show);
  if (!name.IsEmpty()) ::SetDlgItemText(m_hWnd, kItemPreview, name);
  Invalidate(FALSE);
}

CString CUserProfileDlg::ItemText(int id) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  const int length = ::GetWindowTextLength(item);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  ::GetWindowText(item, text.data(), static_cast<int>(text.size()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  return CString(text.c_str());
}

bool CUserProfileDlg::ReadFields() {
  CString* fields[] = {&m_firstName, &m_lastName, &m_email, &m_zip};
  for (size_t i = 0; i < std::size(kEditIds); ++i) {
    CString text = ItemText(kEditIds[i]);
    if (text.GetLength() > kMaxFieldLength) {
      CString message;
      message.Format("Text exceeds maximum limit of %d characters", kMaxFieldLength);
      ShowMessageBox(message, MB_OK | MB_ICONINFORMATION, "", m_hWnd);
      ::SetFocus(GetDlgItem(kEditIds[i]));
      return false;
    }
    *fields[i] = CString(std::string(Trimmed(text.str())).c_str());
  }
  if (::IsDlgButtonChecked(m_hWnd, kItemMale) == BST_CHECKED)
    m_gender = 0;
  else if (::IsDlgButtonChecked(m_hWnd, kItemFemale) == BST_CHECKED)
    m_gender = 1;
  if (!m_registration) {
    const CString country = ItemText(kItemCountry);
    m_country = country == kPleaseSelect ? CString() : country;
  }

  std::string missing;
  int focus = 0;
  auto need = [&](bool absent, const char* name, int edit) {
    if (!absent) return;
    if (!missing.empty()) missing += "\n     - ";
    missing += name;
    if (edit) focus = edit;
  };
  const CString age = ItemText(kItemAge);
  need(m_firstName.IsEmpty(), "First Name", kItemFirstName);
  need(m_email.IsEmpty(), "Email Address", kItemEmail);
  need(m_zip.IsEmpty(), "Home Zip or Post Code", kItemZip);
  need(m_gender < 0, "Gender", 0);
  need(age.IsEmpty() || age == kPleaseSelect, "Age Range", 0);
  if (!missing.empty()) {
    CString message;
    message.Format(
        "Please enter valid value for the following field(s):\n     - %s.\nAll fields are "
        "mandatory.",
        missing.c_str());
    ShowMessageBox(message, MB_OK | MB_ICONEXCLAMATION, "", m_hWnd);
    if (focus) ::SetFocus(GetDlgItem(focus));
    return false;
  }
  if (!IsAcceptedEmail(m_email)) {
    CString message;
    message.Format(platform::LoadString(140).c_str(), m_email.GetString());
    ShowMessageBox(message, MB_OK | MB_ICONEXCLAMATION, "", m_hWnd);
    ::SetFocus(GetDlgItem(kItemEmail));
    return false;
  }
  m_age = age;
  return true;
}

bool CUserProfileDlg::StoreProfile() {
  m_profile->SetFirstName(m_firstName);
  m_profile->SetLastName(m_lastName);
  m_profile->SetEmail(m_email);
  m_profile->SetAge(m_age);
  m_profile->SetCountry(m_country);
  m_profile->SetZipCode(m_zip);
  m_profile->SetGender(static_cast<SHORT>(m_gender == 0 ? 1 : 2));
  CDataServer* server = DataServer();
  m_profile->SetOpaqueInfo(server->GetClientUrlParams());
  auto copy = std::make_shared<CUserProfile>();
  copy->CopyFrom(*m_profile);
  return server->SetUserProfile(copy);
}

LRESULT CUserProfileDlg::OnOk(WORD, WORD, HWND, BOOL&) {
  if (!ReadFields()) return 0;
  if (!StoreProfile()) {
    ShowServerErrorMessage(MB_OK | MB_ICONEXCLAMATION, "");
    return 0;
  }
  EndDialog(IDOK);
  return 0;
}

LRESULT CUserProfileDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  if (!m_registration || m_openedForEditing) {
    EndDialog(IDCANCEL);
    return 0;
  }
  if (ShowMessageBox(platform::LoadString(kQuitQuestion).c_str(), MB_YESNO | MB_ICONQUESTION,
                     kRegistrationTitle, m_hWnd) != IDYES)
    return 0;
  // The service learns that this user left the registration.
  m_profile->SetFirstName("");
  m_profile->SetLastName("");
  m_profile->SetEmail("");
  m_profile->SetAge("");
  m_profile->SetCountry("");
  m_profile->SetZipCode("");
  m_profile->SetGender(0);
  CDataServer* server = DataServer();
  m_profile->SetOpaqueInfo(server->GetClientUrlParams());
  auto copy = std::make_shared<CUserProfile>();
  copy->CopyFrom(*m_profile);
  if (!server->SetUserProfile(copy))
    GetLogger()->Warning("The emptied profile of a left registration was not stored");
  EndDialog(IDCANCEL);
  return 0;
}
