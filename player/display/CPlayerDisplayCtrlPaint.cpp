// Painting: the whole client area into the back buffer, one copy to the
// window. Only what the model holds is drawn; what is missing is asked for.
#include <algorithm>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/TextTrace.h"
#include "platform/winlib/PaintScopes.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/CPlayerDisplayCtrlInternal.h"

namespace {

constexpr COLORREF kEmptyColor = RGB(102, 102, 102);
constexpr COLORREF kStatusColor = RGB(102, 102, 102);
constexpr COLORREF kTitleColor = RGB(76, 114, 181);
constexpr COLORREF kAmber = RGB(255, 191, 0);
constexpr COLORREF kLightBlue = RGB(107, 162, 255);
constexpr int kPanelOpacity = 190;

const char* HintOf(int kind) {
  switch (kind) {
    case 0:
    case 2:
      return "Click to Zoom";
    case 1:
      return "Click to Go To";
    case 3:
      return "Click to Join Loop";
    case 4:
      return "Click to Add Photos";
    case 5:
      return "Click to Create New Loop";
    case 6:
      return "Click to Add Comments";
    case 7:
      return "Click to Share";
    case 8:
      return "Click for More Loops";
    case 9:
      return "Click to View Options";
    case 10:
      return "Click to Delete Loop";
    case 11:
      return "Click to Hide Loop";
    case 13:
      return "Click to eBay";
    case 14:
      return "Click to Set this Loop as my Screen Saver";
    default:
      return nullptr;
  }
}

// The placeholder texts share one font in the process.
HFONT StatusFont() {
  // Created on the first call and kept for the life of the process, so callers select it and put
  // the old font back but must not delete it.
  static HFONT font = CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Comic Sans MS");
  return font;
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// One hint line: measured from `origin`, cut at `cutAt` when wider than
// `room`, else moved right to the middle of it.
RECT PlaceLine(HDC dc, const CString& text, POINT origin, int room, int cutAt) {
  // DT_CALCRECT draws nothing and only grows the empty rectangle to the text's size. With origin x
  // 29, room 100 and a text 60 wide, the line moves by 50 - 30 = 20 and spans 49 to 109. A wider
  // text keeps its left edge, and the caller's DT_END_ELLIPSIS shortens it.
  RECT line{origin.x, origin.y, origin.x, origin.y};
  DrawText(dc, text.GetString(), -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  const int width = line.right - line.left;
  if (width > room) {
    line.right = cutAt;
  } else {
    OffsetRect(&line, room / 2 - width / 2, 0);
  }
  return line;
}

}  // namespace

// Returns true when there is a back buffer to draw on, making it on first use. An existing one is
// reused without comparing sizes, so a change of client size has to go through DropBackBuffer
// first. An empty client area gives false and creates nothing.
bool CPlayerDisplayCtrl::EnsureBackBuffer(HDC reference) {
  if (backDc_) return true;
  const int width = client_.right - client_.left, height = client_.bottom - client_.top;
  if (width <= 0 || height <= 0) return false;
  // The bitmap is made from the reference DC, not from a new memory DC: that one holds a 1x1
  // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
  backBitmap_ = CreateCompatibleBitmap(reference, width, height);
  if (!backBitmap_) return false;
  backDc_ = CreateCompatibleDC(reference);
  backOld_ = SelectObject(backDc_, backBitmap_);
  if (!frameDc_) {
    frameDc_ = CreateCompatibleDC(reference);
    frameDefault_ = GetCurrentObject(frameDc_, OBJ_BITMAP);
  }
  return true;
}

// GDI does not delete a bitmap that is selected into a DC, so the old object goes back before the
// DC and the bitmap are deleted. Clearing the handles makes a second call do nothing and lets the
// next paint build everything afresh.
void CPlayerDisplayCtrl::DropBackBuffer() {
  DropTitles(false);
  if (backDc_) {
    SelectObject(backDc_, backOld_);
    DeleteDC(backDc_);
  }
  if (backBitmap_) DeleteObject(backBitmap_);
  if (frameDc_) DeleteDC(frameDc_);
  backDc_ = nullptr;
  backBitmap_ = nullptr;
  backOld_ = nullptr;
  frameDc_ = nullptr;
}

LRESULT CPlayerDisplayCtrl::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
  platform::PaintScope paint(m_hWnd, reinterpret_cast<HDC>(wParam));
  Paint(paint);
  return 0;
}

bool CPlayerDisplayCtrl::PaintNow() {
  if (!m_hWnd) return false;
  HDC dc = GetDC(m_hWnd);
  if (!dc) return false;
  Paint(dc);
  const bool painted = backDc_ != nullptr;
  ReleaseDC(m_hWnd, dc);
  // The window has just been drawn, so its pending update region is cleared; otherwise a WM_PAINT
  // would draw the same content again.
  ValidateRect(m_hWnd, nullptr);
  return painted;
}

void CPlayerDisplayCtrl::Paint(HDC target) {
  PaintingScope painting;
  if (!EnsureBackBuffer(target)) return;
  const int width = client_.right - client_.left, height = client_.bottom - client_.top;
  HDC dc = backDc_;
  {
    // The trimmer thread resets frame bitmaps under this same lock. Holding it from Walk to the
    // last DrawFrame keeps the indices in the walk and the bitmaps behind them valid while they
    // are used.
    std::lock_guard lock(lock_);
    RECT all{0, 0, width, height};
    Fill(dc, all, background_);
    SetTextColor(dc, kTitleColor);
    SetBkMode(dc, TRANSPARENT);
    // Walk does more than read: it sets the current loop and frame, marks wanted frames as
    // requested and queues notes. A pointer outside the window is passed as nullopt, so no frame
    // counts as hovered.
    RibbonWalk walk = ribbon_.Walk(pointerInside_ ? std::optional<POINT>(pointer_) : std::nullopt);
    if (walk.empty) {
      Fill(dc, all, kEmptyColor);
      const ui::SkinPicture& picture = SharedPictures().emptyState;
      if (ui::IsValidPicture(picture))
        platform::DrawImage(dc, *picture, (width - static_cast<int>(picture->GetWidth())) / 2, 0);
    } else {
      const int panelBottom = ribbon_.frameAreaHeight + kLoopGap;
      for (const RibbonWalk::Panel& panel : walk.panels) {
        const RECT& r = panel.rect;
        RECT black{r.left, 0, r.right, panelBottom};
        Fill(dc, black, RGB(0, 0, 0));
        SetPixel(dc, r.left, 0, RGB(47, 47, 47));
        SetPixel(dc, r.left + 1, 0, RGB(13, 13, 13));
        SetPixel(dc, r.left, 1, RGB(26, 26, 26));
        SetPixel(dc, r.right - 1, 0, RGB(47, 47, 47));
        SetPixel(dc, r.right - 2, 0, RGB(13, 13, 13));
        SetPixel(dc, r.right - 1, 1, RGB(26, 26, 26));
        if (ribbon_.style & kDisplayShowTitles)
          DrawLoopTitle(dc, panel, *ribbon_.GetLoopEntry(panel.loop));
      }
      for (const RibbonWalk::Area& area : walk.frames)
        DrawFrame(dc, *ribbon_.GetFrameEntry(area.loop, area.frame), area.rect);
      // No frame's bitmap stays selected for the trimmer to wait on.
      SelectObject(frameDc_, frameDefault_);
      // Has to follow the SelectObject above, because a title bitmap still selected in frameDc_
      // could not be deleted. Captions not drawn in this paint are freed here.
      DropTitles(true);
      hoverRect_ = RECT{0, 0, 0, 0};
      if (walk.hover) {
        DrawHover(dc, *ribbon_.GetLoopEntry(walk.hover->loop),
                  *ribbon_.GetFrameEntry(walk.hover->loop, walk.hover->frame), walk.hover->rect);
      }
    }
  }
  // The lock is already released here, so the trimmer can go on during the copy and the notes.
  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  SendNotes();
}

void CPlayerDisplayCtrl::DrawLoopTitle(HDC dc,
                                       const RibbonWalk::Panel& panel,
                                       const DisplayLoopEntry& loop) {
  const int width = panel.textRight - panel.textLeft;
  const int height = panel.tab.bottom - panel.tab.top;
  // A very narrow loop leaves no room: at left 0 and width 10, TitleTab gives textLeft 8 and
  // textRight 2.
  if (width <= 0 || height <= 0) return;
  constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  // Shaping a caption costs more than the rest of a tick, so each caption is
  // drawn once at its width; a trace of the text runs wants them drawn.
  if (platform::gdi::TextTraceActive()) {
    HGDIOBJ old = SelectObject(dc, titleFont_);
    SetTextColor(dc, kTitleColor);
    RECT text{panel.textLeft, panel.tab.top, panel.textRight, panel.tab.bottom};
    DrawText(dc, loop.caption.GetString(), -1, &text, kFormat);
    SelectObject(dc, old);
    return;
  }
  TitleImage* title = nullptr;
  for (TitleImage& cached : titles_) {
    // Caption and width are compared along with the loop's address, so a renamed loop, a caption
    // cut to another width or a new entry at a reused address does not get a stale picture.
    if (cached.loop == &loop && cached.width == width && cached.caption == loop.caption) {
      title = &cached;
      break;
    }
  }
  if (!title) {
    TitleImage made;
    made.loop = &loop;
    made.caption = loop.caption;
    made.width = width;
    made.bitmap = CreateCompatibleBitmap(dc, width, height);
    if (!made.bitmap) return;
    HDC textDc = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(textDc, made.bitmap);
    RECT box{0, 0, width, height};
    // Black matches the panel already painted under the tab, so the finished picture can be copied
    // as an opaque block.
    Fill(textDc, box, RGB(0, 0, 0));
    HGDIOBJ oldFont = SelectObject(textDc, titleFont_);
    SetTextColor(textDc, kTitleColor);
    SetBkMode(textDc, TRANSPARENT);
    DrawText(textDc, loop.caption.GetString(), -1, &box, kFormat);
    SelectObject(textDc, oldFont);
    SelectObject(textDc, oldBitmap);
    DeleteDC(textDc);
    titles_.push_back(made);
    title = &titles_.back();
  }
  title->used = true;
  SelectObject(frameDc_, title->bitmap);
  BitBlt(dc, panel.textLeft, panel.tab.top, width, height, frameDc_, 0, 0, SRCCOPY);
}

// Compacts the kept titles to the front, then erases the rest. With unusedOnly false every bitmap
// is deleted, used or not.
void CPlayerDisplayCtrl::DropTitles(bool unusedOnly) {
  auto keep = titles_.begin();
  for (TitleImage& title : titles_) {
    if (unusedOnly && title.used) {
      title.used = false;
      *keep++ = title;
    } else {
      DeleteObject(title.bitmap);
    }
  }
  titles_.erase(keep, titles_.end());
}

void CPlayerDisplayCtrl::DrawFrame(HDC dc, const DisplayFrameEntry& frame, const RECT& area) {
  const platform::Image* thumbnail = ThumbnailOf(frame);
  // A thumbnail stands in while the control is busy or the bitmap is absent. A busy control
  // without a thumbnail still falls through to the bitmap if there is one.
  if ((busy_ || !frame.hasBitmap) && thumbnail) {
    platform::StretchImage(dc, *thumbnail, area);
  } else if (frame.hasBitmap) {
    SelectObject(frameDc_, static_cast<HBITMAP>(frame.bitmap.get()));
    const int areaHeight = area.bottom - area.top;
    // A bitmap 100 high in an area 144 high starts 22 pixels down. A taller one starts at the top
    // of the area, since a negative offset is raised to 0.
    const int top = area.top + std::max(0, (areaHeight - frame.height) / 2);
    BitBlt(dc, area.left, top, std::min(frame.width, area.right - area.left), frame.height,
           frameDc_, 0, 0, SRCCOPY);
  } else if (frame.loopId != -1 && frame.frameId != -1) {
    // Entries from AddPlaceholder carry frameId -1 and so get neither outline nor text.
    HBRUSH brush = CreateSolidBrush(kStatusColor);
    FrameRect(dc, &area, brush);
    DeleteObject(brush);
    const char* text = (frame.flags & kFrameNoImage)     ? "No Image..."
                       : (frame.flags & kFrameSearching) ? "Searching..."
                                                         : "Loading...";
    HGDIOBJ old = SelectObject(dc, StatusFont());
    SetTextColor(dc, kStatusColor);
    RECT box = area;
    DrawText(dc, text, -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}

void CPlayerDisplayCtrl::DrawHover(HDC dc,
                                   const DisplayLoopEntry& loop,
                                   const DisplayFrameEntry& frame,
                                   RECT area) {
  CString link;
  int kind = ActionKind(loop, frame, &link);
  if (kind == kClickNoClick) return;
  const bool zoom = !frame.IsSearching() && (kind == 0 || kind == 2);
  const COLORREF color = zoom ? kAmber : kLightBlue;
  HBRUSH brush = CreateSolidBrush(color);
  for (int outset : {-1, 0, 1}) {
    RECT ring = area;
    InflateRect(&ring, outset, outset);
    FrameRect(dc, &ring, brush);
  }
  DeleteObject(brush);
  hoverRect_ = area;
  if (frame.IsSearching()) return;

  RECT text{area.left + 26, area.bottom - 20, area.right - 2, area.bottom - 2};
  int panelHeight = 18;
  CString address;
  if (kind == kClickWebLink) {
    if (link.Find("ebay") >= 0) {
      kind = 13;
    } else {
      panelHeight = 33;
      text.top = area.bottom - 35;
      address = link.Find("http://") == 0 ? link.Mid(7) : link;
    }
  }
  const char* hint = HintOf(kind);

  RECT r = area;
  // The net effect is an inset of two pixels, which starts just inside the three border rings: 100
  // to 200 becomes 102 to 198.
  InflateRect(&r, 1, 1);
  InflateRect(&r, -3, -3);
  const int D = panelHeight;
  HRGN shape;
  if (!buttonHint_.IsEmpty()) {
    shape = CreateRectRgn(r.left, r.top, r.left + 24, r.bottom);
  } else {
    shape = CreateRectRgn(r.left, r.top, r.left + 24, r.bottom - D - 3);
    // These strips join the column to the bottom band and round the inner corner. With D 18 and
    // r.bottom 200, the column ends at 179, row 179 is 25 wide, row 180 is 26 wide and the band
    // runs from 181 to 200.
    const RECT parts[] = {{r.left, r.bottom - D - 3, r.left + 25, r.bottom - D - 2},
                          {r.left, r.bottom - D - 2, r.left + 26, r.bottom - D - 1},
                          {r.left, r.bottom - D - 1, r.right, r.bottom}};
    for (const RECT& part : parts) {
      HRGN piece = CreateRectRgnIndirect(&part);
      CombineRgn(shape, shape, piece, RGN_OR);
      DeleteObject(piece);
    }
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w > 0 && h > 0) {
    HDC panelDc = CreateCompatibleDC(dc);
    HBITMAP panel = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(panelDc, panel);
    Fill(panelDc, RECT{0, 0, w, h}, color);
    // SelectClipRgn copies the region, so shape still has to be deleted here. The clip must be
    // lifted again before the hint text and the buttons are drawn.
    SelectClipRgn(dc, shape);
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = kPanelOpacity;
    AlphaBlend(dc, r.left, r.top, w, h, panelDc, 0, 0, w, h, blend);
    SelectClipRgn(dc, nullptr);
    SelectObject(panelDc, old);
    DeleteObject(panel);
    DeleteDC(panelDc);
  }
  DeleteObject(shape);

  if (hint && buttonHint_.IsEmpty()) {
    const int room = (text.right - text.left) - 6;
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, hintFont_);
    RECT line = PlaceLine(dc, hint, POINT{text.left + 3, text.top + 1}, room, area.right - 3);
    DrawText(dc, hint, -1, &line, DT_SINGLELINE | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (!address.IsEmpty()) {
      SelectObject(dc, addressFont_);
      RECT second =
          PlaceLine(dc, address, POINT{text.left + 2, line.bottom - 4}, room, area.right - 3);
      DrawText(dc, address.GetString(), -1, &second,
               DT_SINGLELINE | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    SelectObject(dc, old);
  }
  DrawButtons(dc, r, loop, frame);
}

void CPlayerDisplayCtrl::DrawButtons(HDC dc,
                                     const RECT& r,
                                     const DisplayLoopEntry& loop,
                                     const DisplayFrameEntry& frame) {
  // Must agree with DisplayRibbon::HitTest: r lies two pixels inside the area, so the column
  // starts at area.left + 3 and its first button at area.top + 3. Changing an offset or the
  // stacking order in one place needs the same change in the other.
  const int x = r.left + 1;
  for (HoverButton& button : buttons_->buttons)
    button.drawn = false;
  auto draw = [&](int index, int y) {
    HoverButton& button = buttons_->buttons[index];
    const int width = buttons_->Width(index), height = buttons_->Height(index);
    button.rect = RECT{x, y, x + width, y + height};
    const bool hovered = pointerInside_ && PtInRect(&button.rect, pointer_);
    const ui::SkinPicture& picture =
        hovered && ui::IsValidPicture(button.hover) ? button.hover : button.normal;
    if (ui::IsValidPicture(picture)) platform::DrawImage(dc, *picture, x, y);
    button.drawn = true;
    if (hovered && !buttonHint_.IsEmpty()) {
      const int hoverWidth =
          ui::IsValidPicture(button.hover) ? static_cast<int>(button.hover->GetWidth()) : width;
      RECT hint{x + width + 4, y, x + width + 4 + hoverWidth - 5, y + height};
      HGDIOBJ old = SelectObject(dc, buttonHintFont_);
      SetTextColor(dc, RGB(0, 0, 0));
      DrawText(dc, buttonHint_.GetString(), -1, &hint,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, old);
    }
    return height;
  };
  // Without an item only the bottom button is drawn. A hidden button takes no height, so the ones
  // after it move up.
  if (FactsOf(frame).hasItem) {
    int y = r.top + 1;
    for (int index : {ButtonSet::kZoom, ButtonSet::kAddPhotos, ButtonSet::kJazz, ButtonSet::kShare,
                      ButtonSet::kComments}) {
      if (ButtonShown(buttons_->buttons[index].flag, loop, frame)) y += draw(index, y);
    }
  }
  draw(ButtonSet::kMore, r.bottom - buttons_->Height(ButtonSet::kMore) - 1);
}
