/*
 * Fills a two-column list view with activity rows and draws their cells itself. AddMessage filters
 * a message, asks the source for a picture path and stores a heap-allocated Row in the item's
 * lParam, where painting and hit tests find it again. The items hold the only pointers to these
 * records, so the records are freed before the items are deleted. Messages whose source call
 * failed wait in set_aside_ until DiscardFailedMessages has them removed. Setup must run before
 * rows are added, because it creates the columns, fonts and icons.
 */
#include "ui/controls/ActivityList.h"

#include <cmath>
#include <cstdio>

#include "foundation/log/Logger.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/ImageList.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"

namespace ui {
namespace {

// In order of message kind: DrawNameCell uses entry kind - 1, so the order must not change.
constexpr UINT kKindIcons[] = {466, 464, 469, 470, 465, 467};
constexpr UINT kLoopDeletedPicture = 471;
constexpr UINT kNoPicture = 841;
constexpr int kRowHeight = 36;
constexpr int kIconX = 45;
constexpr int kTextX = 80;
constexpr int kTimeInset = 9;
constexpr UINT kCellText = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

int64_t SystemNow() {
  return static_cast<int64_t>(std::time(nullptr));
}

uint32_t AgeOf(int64_t now, int32_t timeStamp) {
  // Unsigned arithmetic wraps, so the age is never negative. A stamp one second ahead of now gives
  // 4294967295, which is above every limit of the age filter.
  return static_cast<uint32_t>(now) - static_cast<uint32_t>(timeStamp);
}

std::string Format(const char* pattern, long long value) {
  char buffer[48];
  std::snprintf(buffer, sizeof(buffer), pattern, value);
  return buffer;
}

HFONT MakeFont(bool underline) {
  LOGFONT lf{};
  // Both fonts start from the same stock font and differ only in the underline, so the text keeps
  // its size when a row becomes selected.
  GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "Tahoma");
  lf.lfWeight = 400;
  lf.lfUnderline = underline ? 1 : 0;
  return CreateFontIndirect(&lf);
}

}  // namespace

std::string RelativeTimeText(int64_t now, int32_t timeStamp) {
  const uint32_t age = AgeOf(now, timeStamp);
  if (age <= 3600) {
    // Minutes are rounded up and are at least 1: an age of 0 gives 1, 61 gives 2 and 3600 gives
    // 60.
    const long long minutes = std::max<long long>(1, (age + 59) / 60);
    return Format("%lld min.", minutes);
  }
  if (age <= 86400) {
    // Everything from 3601 to 7199 seconds reads as one hour. From there on hours are rounded up,
    // so 7200 gives 2 hours and 7201 gives 3.
    if (age / 3600 < 2) return "1 hour";
    return Format("%lld hours", (static_cast<long long>(age) + 3599) / 3600);
  }
  if (age / 86400 < 2) return "1 day";
  // Rounded up like the hours: 172800 gives 2 days and 172801 gives 3. The wider type keeps the
  // addition from wrapping for ages near the 32-bit limit.
  return Format("%lld days", (static_cast<long long>(age) + 86399) / 86400);
}

bool PassesKindFilter(const ActivityMessage& message, int kindFilter) {
  // Filters 1 and 2 test the loop type, 3 to 6 the kind. Kind 4 has no filter of its own, and an
  // unknown filter value lets nothing through.
  switch (kindFilter) {
    case 0: return true;
    case 1: return message.loopType == 1;
    case 2: return message.loopType == 2;
    case 3: return message.kind == 2;
    case 4: return message.kind == 3;
    case 5: return message.kind == 1;
    case 6: return message.kind == 6;
    default: return false;
  }
}

bool PassesAgeFilter(int64_t now, int32_t timeStamp, int ageFilter) {
  static constexpr uint32_t kLimits[] = {900, 1800, 3600, 18000, 43200, 86400, 172800, 259200, 604800};
  if (ageFilter == 9) return true;
  // Guards the table index below. The limits are inclusive: filter 0 passes an age of 900 seconds
  // but not 901.
  if (ageFilter < 0 || ageFilter > 8) return false;
  return AgeOf(now, timeStamp) <= kLimits[ageFilter];
}

CActivityList::CActivityList(IActivitySource* source) : source_(source), clock_(&SystemNow) {}

CActivityList::~CActivityList() {
  if (font_) DeleteObject(font_);
  if (underlined_font_) DeleteObject(underlined_font_);
  // The list view must not keep drawing with an image list we free.
  if (row_images_ && m_hWnd && ::IsWindow(m_hWnd))
    ::SendMessage(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  if (row_images_) ImageList_Destroy(static_cast<HIMAGELIST>(row_images_));
}

// Runs while the window still has its items, which DeleteAllItems needs in order to read the
// record pointers back.
LRESULT CActivityList::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A dialog that closes without emptying the list still frees the records.
  DeleteAllItems();
  // The row-height list is ours: a list view frees the lists it holds when
  // it goes, unless they are shared.
  ::SendMessage(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  handled = FALSE;
  return 0;
}

// Call it once per window: the fonts and the row image list are reused when they exist, but each
// call inserts two more columns.
void CActivityList::Setup() {
  if (!font_) font_ = MakeFont(false);
  if (!underlined_font_) underlined_font_ = MakeFont(true);
  std::string activity = platform::LoadString(251);
  std::string when = platform::LoadString(320);
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = 350;
  column.pszText = activity.data();
  ::SendMessage(m_hWnd, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = 90;
  column.iSubItem = 1;
  column.pszText = when.data();
  ::SendMessage(m_hWnd, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
  // The list holds no pictures. Its image size alone gives the rows their height.
  if (!row_images_) row_images_ = ImageList_Create(kRowHeight, kRowHeight, ILC_COLOR32, 0, 1);
  ::SendMessage(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(row_images_));
  ::SendMessage(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // Icons are drawn by position, so a repeated Setup has to start again from index 0.
  kind_icons_.RemoveAll();
  for (UINT id : kKindIcons) kind_icons_.AddPng(id);
  hand_ = LoadCursor(nullptr, IDC_HAND);
}

// The new row goes in at `row`, which advances only after a successful insertion. A caller can
// therefore pass the same variable for a whole batch, and skipped messages leave no gaps.
void CActivityList::AddMessage(int& row, const ActivityMessage& message, int kindFilter, int ageFilter) {
  if (!PassesKindFilter(message, kindFilter) || !PassesAgeFilter(clock_(), message.time, ageFilter))
    return;
  std::string path;
  switch (message.kind) {
    case 1:
    case 2:
    case 3:
    case 6:
      // A message that names a frame gets a row even when no picture is found, and a placeholder
      // is drawn. Without a frame the loop's first one is looked up, and there must be a picture
      // for the row to appear.
      if (message.frameId) {
        if (!source_->GetFrameThumbnailPath(message.loopId, message.frameId, path)) {
          // A copy is kept, because the removal happens later, in DiscardFailedMessages.
          set_aside_.push_back(message);
          return;
        }
        // The image is fetched only when the path came back empty, and into a separate string, so
        // a failed fetch leaves `path` as it was.
        std::string fetched;
        if (path.empty() && source_->GetThumbnailImage(message.loopId, message.frameId, fetched))
          path = fetched;
      } else {
        bool found = false;
        int frameId = 0;
        if (!source_->GetFirstFrame(message.loopId, found, frameId, path)) {
          set_aside_.push_back(message);
          return;
        }
        std::string fetched;
        if (found && path.empty() && source_->GetThumbnailImage(message.loopId, frameId, fetched))
          path = fetched;
        // This is no failed call, so the message is skipped without being set aside and the source
        // is not asked to remove it.
        if (!found || path.empty()) return;
      }
      break;
    case 4:
      break;
    default:
      return;
  }
  // Only the path is stored here; the picture itself is loaded when the row is first painted. Once
  // inserted, the record is freed by DeleteAllItems.
  auto* record = new Row{message.text, message.kind, path, message.loopId, message.frameId,
                         message.time, message.count, nullptr, false};
  LVITEM item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  static char empty[] = "";
  item.pszText = empty;
  item.lParam = reinterpret_cast<LPARAM>(record);
  const int index = static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
  // No item refers to the record in this case, so it has to be freed here.
  if (index < 0) {
    delete record;
    GetLogger()->Warning("activity list: a row for loop %d could not be inserted", message.loopId);
    return;
  }
  std::string when = RelativeTimeText(clock_(), message.time);
  LVITEM sub{};
  // Uses the index the list view returned, which can differ from the requested one: a position
  // past the end becomes the last row.
  sub.iSubItem = 1;
  sub.pszText = when.data();
  ::SendMessage(m_hWnd, LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
  ++row;
}

void CActivityList::DiscardFailedMessages() {
  // Removal is requested by loop and kind alone, without the frame or time of the message.
  for (const ActivityMessage& m : set_aside_) source_->RemoveMessage(m.loopId, m.kind);
  set_aside_.clear();
}

int CActivityList::RowCount() const {
  return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

// Null when the item cannot be read. The pointer stays owned by the list and is valid until
// DeleteAllItems.
const CActivityList::Row* CActivityList::RowAt(int index) const {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!::SendMessage(m_hWnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<const Row*>(item.lParam);
}

std::string CActivityList::TimeText(int index) const {
  char buffer[64] = {};
  LVITEM item{};
  item.iSubItem = 1;
  item.pszText = buffer;
  item.cchTextMax = sizeof(buffer);
  ::SendMessage(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

void CActivityList::DeleteAllItems() {
  const int count = RowCount();
  // The records go first, since their pointers cannot be read back once the items are gone.
  for (int i = 0; i < count; ++i) delete RowAt(i);
  ::SendMessage(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
}

void CActivityList::RefreshTimes() {
  const int count = RowCount();
  // The clock is read once, so all rows are measured against the same moment.
  const int64_t now = clock_();
  for (int i = 0; i < count; ++i) {
    const Row* row = RowAt(i);
    if (!row) continue;
    std::string when = RelativeTimeText(now, row->time);
    LVITEM sub{};
    sub.iSubItem = 1;
    sub.pszText = when.data();
    ::SendMessage(m_hWnd, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
  }
  ::UpdateWindow(m_hWnd);
}

LRESULT CActivityList::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
  // Other notifications may carry a smaller structure, so nothing past the header is read until
  // the code is known.
  if (cd->nmcd.hdr.code != NM_CUSTOMDRAW || cd->nmcd.hdr.hwndFrom != m_hWnd) {
    handled = FALSE;
    return 0;
  }
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Each stage has to request the next one. Without these two answers the cell stage below
      // would not arrive.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      auto* row = reinterpret_cast<Row*>(cd->nmcd.lItemlParam);
      if (!row) return CDRF_DODEFAULT;
      const int item = static_cast<int>(cd->nmcd.dwItemSpec);
      RECT bounds{};
      bounds.left = LVIR_BOUNDS;
      ::SendMessage(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&bounds));
      RECT second{};
      // On input this message takes the column number in `top` and the kind of rectangle in
      // `left`.
      second.top = 1;
      second.left = LVIR_BOUNDS;
      ::SendMessage(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&second));
      const bool selected =
          (::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED) != 0;
      if (cd->iSubItem == 0) {
        // The bounds of an item span all columns, so the first cell ends where the second begins.
        // Two pixels are left free above and below, which makes a cell of 32 in a row of 36.
        RECT cell{bounds.left, bounds.top + 2, second.left, bounds.bottom - 2};
        DrawNameCell(cd->nmcd.hdc, *row, cell, selected);
      } else {
        DrawTimeCell(cd->nmcd.hdc, *row, second, item);
      }
      // Keeps the list view from drawing its own text over the cell.
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void CActivityList::DrawNameCell(HDC dc, Row& row, const RECT& cell, bool selected) {
  const int w = cell.right - cell.left, h = cell.bottom - cell.top;
  if (w <= 0 || h <= 0) return;
  if (!row.pictureLoaded) {
    // Set before loading, so a row reads its picture file once and not at every paint.
    row.pictureLoaded = true;
    if (row.kind == 4) {
      row.picture = LoadSkinPng(kLoopDeletedPicture);
    } else if (!row.picturePath.empty()) {
      row.picture = LoadSkinImageFile(row.picturePath.c_str());
      // A photo that does not decode shows as one without a picture.
      if (!IsValidPicture(row.picture)) row.picture = LoadSkinPng(kNoPicture);
    } else {
      row.picture = LoadSkinPng(kNoPicture);
    }
  }
  if (!IsValidPicture(row.picture)) {
    row.pictureLoaded = false;  // try again at the next paint
    return;
  }
  // The cell is composed in a bitmap and reaches the screen DC in a single copy.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bits = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldBits = SelectObject(memory, bits);
  HBRUSH background = CreateSolidBrush(GetBkColor(dc));
  RECT all{0, 0, w, h};
  FillRect(memory, &all, background);
  DeleteObject(background);

  int pw = static_cast<int>(row.picture->GetWidth()), ph = static_cast<int>(row.picture->GetHeight());
  // Fits the picture into a square of the cell height with its proportions kept. With h = 32, a
  // picture of 200 x 100 becomes 32 x 16. The shorter side is computed first, because it needs the
  // old value of the longer one. Kind 4 keeps its natural size.
  if (row.kind != 4 && pw > 0 && ph > 0) {
    if (pw >= ph) {
      ph = ph * h / pw;
      pw = h;
    } else {
      pw = pw * h / ph;
      ph = h;
    }
  }
  // Centres the picture in that square, 5 pixels from the left: 32 x 16 lands at x = 5, y = 8.
  const int px = 5 + (h - pw) / 2, py = (h - ph) / 2;
  RECT dest{px, py, px + pw, py + ph};
  platform::StretchImage(memory, *row.picture, dest);

  const SIZE icon = kind_icons_.GetImageSize(row.kind - 1);
  // The icon is centred on the picture's height, so the two stay level.
  kind_icons_.Draw(memory, row.kind - 1, kIconX, py + (ph - icon.cy) / 2);

  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, row.kind == 4 ? dimmed_color_ : text_color_);
  // OnMouseMove selects the row under the pointer, so the underline follows the mouse.
  HGDIOBJ oldFont = SelectObject(memory, selected ? underlined_font_ : font_);
  RECT text{kTextX, 0, w, h};
  DrawText(memory, row.text.c_str(), static_cast<int>(row.text.size()), &text, kCellText);
  SelectObject(memory, oldFont);

  BitBlt(dc, cell.left, cell.top, w, h, memory, 0, 0, SRCCOPY);
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back first.
  SelectObject(memory, oldBits);
  DeleteObject(bits);
  DeleteDC(memory);
}

void CActivityList::DrawTimeCell(HDC dc, Row& row, const RECT& cell, int item) {
  // Draws the stored column text and not a fresh age, so what is shown changes only when
  // RefreshTimes rewrites it.
  const std::string when = TimeText(item);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, row.kind == 4 ? dimmed_color_ : text_color_);
  HGDIOBJ old = SelectObject(dc, font_);
  RECT text{cell.left + kTimeInset, cell.top, cell.right, cell.bottom};
  DrawText(dc, when.c_str(), static_cast<int>(when.size()), &text, kCellText);
  SelectObject(dc, old);
}

bool CActivityList::OverLabel(POINT client) const {
  LVHITTESTINFO hit{};
  hit.pt = client;
  const int item = static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Only the label counts: over the icon area or the empty part of a row the result is false.
  return item >= 0 && (hit.flags & LVHT_ONITEMLABEL);
}

LRESULT CActivityList::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // The list view still gets the message for its own mouse handling.
  handled = FALSE;
  LVHITTESTINFO hit{};
  hit.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const int item = static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (item < 0) return 0;
  const Row* row = RowAt(item);
  // Kind 4 rows do not react to the pointer, and the previous selection stays.
  if (!row || row->kind == 4) return 0;
  const UINT state = LVIS_SELECTED | LVIS_FOCUSED;
  // Moving within a row that is already selected and focused changes nothing, which avoids
  // needless repaints.
  if ((::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), state) & state) != state) {
    // Index -1 addresses all items, so the old selection is cleared before the new row is set.
    LVITEM clear{};
    clear.stateMask = state;
    ::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    LVITEM set{};
    set.state = state;
    set.stateMask = state;
    ::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&set));
  }
  return 0;
}

LRESULT CActivityList::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_SETCURSOR carries no position, so the pointer is queried and converted to client
  // coordinates.
  POINT p{};
  ::GetCursorPos(&p);
  ::ScreenToClient(m_hWnd, &p);
  if (hand_ && OverLabel(p)) {
    ::SetCursor(hand_);
    // TRUE ends the handling here; otherwise the default processing would set its own cursor
    // again.
    return TRUE;
  }
  handled = FALSE;
  return 0;
}

LRESULT CActivityList::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // BeginPaint and EndPaint run even for an empty client area, so that the update region is
  // validated and WM_PAINT does not keep coming back.
  if (client.right > 0 && client.bottom > 0) {
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bits = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBits = SelectObject(memory, bits);
    const COLORREF bk = static_cast<COLORREF>(::SendMessage(m_hWnd, LVM_GETBKCOLOR, 0, 0));
    SetBkColor(memory, bk);
    HBRUSH background = CreateSolidBrush(bk);
    FillRect(memory, &client, background);
    DeleteObject(background);
    // The list view draws into the DC passed in wParam. During this call it sends the custom-draw
    // notifications that OnReflectedNotify answers.
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory), 0);
    // The header paints itself; only the rows are copied.
    int top = 0;
    HWND header = reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER, 0, 0));
    if (header && ::IsWindowVisible(header)) {
      RECT hr{};
      ::GetWindowRect(header, &hr);
      ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&hr), 2);
      // After the mapping, the bottom edge is in client coordinates: with a header 24 high,
      // copying starts at y = 24.
      top = std::max<int>(0, hr.bottom);
    }
    BitBlt(dc, 0, top, client.right, client.bottom - top, memory, 0, top, SRCCOPY);
    SelectObject(memory, oldBits);
    DeleteObject(bits);
    DeleteDC(memory);
  }
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

}  // namespace ui
