/*
 * Checks what a list view paints and how the parent's NM_CUSTOMDRAW answers steer it. Answer()
 * installs a handler with one reply per stage, Repaint() forces a full paint and returns only the
 * notes of that paint, and Stages() turns them into words that can be compared. Results on screen
 * are read through Pixel(), while a text trace started before a repaint and stopped after it
 * supplies the text, colour and font size of each run. Two tests also save the finished control as
 * a PNG in the build directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/ImageList.h"
#include "platform/controls/tests/ListViewFixture.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"

namespace {

using qvtest::Note;

// The reply that lets the control draw as usual and asks for no further stages.
constexpr LRESULT kDefault = CDRF_DODEFAULT;

// Custom-draw notes as short words: "pre", "item0", "sub1.2", "subpost1.2",
// "itempost1", "post".
std::vector<std::string> Stages(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const Note& n : notes) {
    if (n.code != NM_CUSTOMDRAW) continue;
    const std::string item = std::to_string(n.item);
    const std::string cell = item + "." + std::to_string(n.sub_item);
    switch (n.stage) {
      case CDDS_PREPAINT:
        out.push_back("pre");
        break;
      case CDDS_POSTPAINT:
        out.push_back("post");
        break;
      case CDDS_ITEMPREPAINT:
        out.push_back("item" + item);
        break;
      case CDDS_ITEMPOSTPAINT:
        out.push_back("itempost" + item);
        break;
      // A sub-item stage is the item stage with the CDDS_SUBITEM bit added, so each combination
      // needs a case of its own.
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        out.push_back("sub" + cell);
        break;
      case CDDS_ITEMPOSTPAINT | CDDS_SUBITEM:
        out.push_back("subpost" + cell);
        break;
      // An unexpected stage stays visible as "?" and its number, so it fails the comparison
      // instead of vanishing.
      default:
        out.push_back("?" + std::to_string(n.stage));
    }
  }
  return out;
}

// Takes a new snapshot on each call, so it sees the latest paint, and converts to COLORREF so the
// result compares directly with RGB() and GetSysColor().
COLORREF Pixel(HWND hwnd, int x, int y) {
  const platform::ImageColor c = platform::Snapshot(hwnd).GetPixelColor(x, y);
  return RGB(c.red, c.green, c.blue);
}

// Adds the two halves of a custom-draw test: Answer() sets the replies, and Repaint() collects the
// notes they lead to. A handler stays in place for later repaints until it is replaced.
class ListViewPaintTest : public qvtest::ListViewTest {
 protected:
  // Answers custom draw per stage kind; the handler may also draw.
  void Answer(LRESULT pre,
              LRESULT item,
              LRESULT sub,
              std::function<void(NMLVCUSTOMDRAW*)> draw = nullptr) {
    // Copies the replies and the draw function, because the handler runs long after Answer() has
    // returned. Whatever draw itself captured by reference must still live through the last
    // repaint.
    parent.on_notify = [=](NMHDR* hdr) -> std::optional<LRESULT> {
      if (hdr->code != NM_CUSTOMDRAW) return std::nullopt;
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
      // Runs before the reply is returned, so colours, state or a font changed through cd are in
      // place when the control carries on.
      if (draw) draw(cd);
      switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
          return pre;
        case CDDS_ITEMPREPAINT:
          return item;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
          return sub;
        default:
          return kDefault;
      }
    };
  }

  std::vector<Note> Repaint(HWND list) {
    // Pending paints are flushed and their notes dropped first; otherwise they would mix with
    // those of the paint requested below.
    qvtest::Pump();
    parent.Take();
    InvalidateRect(list, nullptr, TRUE);
    // Sends the paint at once instead of waiting for the queue to run empty.
    UpdateWindow(list);
    qvtest::Pump();
    return parent.Take();
  }
};

// Each answer opens the next level: the pre-paint reply asks for items, and the item reply asks
// for sub-items. A post-paint note comes only where that level asked for it and did not also skip
// the default drawing.
TEST_F(ListViewPaintTest, CustomDrawStagesFollowTheAnswers) {
  struct Case {
    const char* name;
    LRESULT pre, item, sub;
    std::vector<std::string> stages;
  };
  // With two rows and three columns, the last case gives 1 + 2 * (1 + 3 * 2 + 1) = 17 notes. It
  // has no closing "post", since the reply to "pre" did not ask for one.
  const std::vector<Case> cases = {
      {"default only asks once", kDefault, kDefault, kDefault, {"pre"}},
      {"post-paint of the whole", CDRF_NOTIFYPOSTPAINT, kDefault, kDefault, {"pre", "post"}},
      {"skip everything", CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT, kDefault, kDefault, {"pre"}},
      {"items", CDRF_NOTIFYITEMDRAW, kDefault, kDefault, {"pre", "item0", "item1"}},
      {"items and posts",
       CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT,
       CDRF_NOTIFYPOSTPAINT,
       kDefault,
       {"pre", "item0", "itempost0", "item1", "itempost1", "post"}},
      {"a skipped item has no post-paint",
       CDRF_NOTIFYITEMDRAW,
       CDRF_SKIPDEFAULT | CDRF_NOTIFYPOSTPAINT,
       kDefault,
       {"pre", "item0", "item1"}},
      {"sub-items",
       CDRF_NOTIFYITEMDRAW,
       CDRF_NOTIFYSUBITEMDRAW,
       kDefault,
       {"pre", "item0", "sub0.0", "sub0.1", "sub0.2", "item1", "sub1.0", "sub1.1", "sub1.2"}},
      {"sub-item posts",
       CDRF_NOTIFYITEMDRAW,
       CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT,
       CDRF_NOTIFYPOSTPAINT,
       {"pre", "item0", "sub0.0", "subpost0.0", "sub0.1", "subpost0.1", "sub0.2", "subpost0.2",
        "itempost0", "item1", "sub1.0", "subpost1.0", "sub1.1", "subpost1.1", "sub1.2",
        "subpost1.2", "itempost1"}},
  };
  // One list serves all cases, so only the answers differ between them.
  HWND list = MakeList(LVS_SHOWSELALWAYS, 2);
  for (const Case& c : cases) {
    Answer(c.pre, c.item, c.sub);
    EXPECT_EQ(Stages(Repaint(list)), c.stages) << c.name;
  }
}

TEST_F(ListViewPaintTest, CustomDrawCarriesRectsStateAndItemData) {
  HWND list = MakeList(LVS_SHOWSELALWAYS, 2);
  SetState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
  Answer(CDRF_NOTIFYITEMDRAW, CDRF_NOTIFYSUBITEMDRAW, kDefault);
  const auto notes = Repaint(list);
  RECT client;
  GetClientRect(list, &client);
  for (const Note& n : notes) {
    if (n.code != NM_CUSTOMDRAW) continue;
    if (n.stage == CDDS_PREPAINT) {
      EXPECT_TRUE(EqualRect(&n.rc, &client));
      continue;
    }
    // The rows carry 100 plus their index as item data, so this ties each note to the right row.
    EXPECT_EQ(n.lParam, 100 + n.item);
    EXPECT_EQ(n.item_state & CDIS_SELECTED, n.item == 1 ? CDIS_SELECTED : 0u) << n.item;
    // LVM_GETSUBITEMRECT reads the LVIR code from left and the sub-item from top, then overwrites
    // the rectangle with its result.
    RECT want{LVIR_BOUNDS, n.sub_item, 0, 0};
    if (n.stage & CDDS_SUBITEM) {
      SendMessage(list, LVM_GETSUBITEMRECT, n.item, reinterpret_cast<LPARAM>(&want));
      // For sub-item 0 the bounds cover the whole row, so the right edge is pulled in to the
      // column's width of 100 before comparing.
      if (n.sub_item == 0) want.right = 100;  // the first column's own cell
    } else {
      want = ItemRect(list, n.item);
    }
    EXPECT_TRUE(EqualRect(&n.rc, &want)) << n.item << "." << n.sub_item;
  }
}

TEST_F(ListViewPaintTest, ColoursComeFromTheStructureAndTheSelection) {
  const COLORREF even = RGB(235, 243, 254);
  const COLORREF cell = RGB(250, 200, 0);
  HWND list = MakeList(LVS_SHOWSELALWAYS, 4, LVS_EX_FULLROWSELECT);
  SetFocus(list);
  SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessage(list, LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
  Answer(CDRF_NOTIFYITEMDRAW, CDRF_NOTIFYSUBITEMDRAW, kDefault, [&](NMLVCUSTOMDRAW* cd) {
    // Colours rows 0 and 2. Row 1 is left to the selection and row 3 to the list's own colours, so
    // each pixel row checked below has a different source.
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec % 2 == 0) {
      cd->clrTextBk = even;
      cd->clrText = RGB(0, 0, 255);
    }
    // Overrides the background in one cell only: column 2 of row 0, where x = 255 is sampled
    // later.
    if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->iSubItem == 2 &&
        cd->nmcd.dwItemSpec == 0) {
      cd->clrTextBk = cell;
    }
  });
  platform::gdi::StartTextTrace();
  Repaint(list);
  const auto runs = platform::gdi::StopTextTrace();
  const RECT row0 = ItemRect(list, 0), row1 = ItemRect(list, 1), row3 = ItemRect(list, 3);
  // Two pixels above the row's bottom edge, with x = 95 near the right end of the 100-pixel first
  // column, the sample meets background and not the short labels.
  const int y0 = row0.bottom - 2, y1 = row1.bottom - 2, y3 = row3.bottom - 2;
  EXPECT_EQ(Pixel(list, 95, y0), even) << "the item's background";
  EXPECT_EQ(Pixel(list, 255, y0), cell) << "one sub-item's own background";
  EXPECT_EQ(Pixel(list, 95, y1), GetSysColor(COLOR_HIGHLIGHT)) << "selected keeps the highlight";
  EXPECT_EQ(Pixel(list, 95, y3), RGB(0, 0, 0)) << "the text background follows the list's";
  SendMessage(list, LVM_SETTEXTBKCOLOR, 0, RGB(9, 9, 9));
  Repaint(list);
  EXPECT_EQ(Pixel(list, 95, y3), RGB(9, 9, 9)) << "until it is set";
  EXPECT_EQ(Pixel(list, 290, y3), RGB(0, 0, 0)) << "the list's background right of the columns";
  EXPECT_EQ(Pixel(list, 20, 195), RGB(0, 0, 0)) << "and below the rows";
  // These flags also fail the test if the run is missing altogether, because they turn true only
  // when the text was drawn in the expected colour.
  bool blue_text = false, highlight_text = false;
  for (const auto& run : runs) {
    if (run.text == "A 0") blue_text = run.color == RGB(0, 0, 255);
    if (run.text == "A 1") highlight_text = run.color == GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  EXPECT_TRUE(blue_text);
  EXPECT_TRUE(highlight_text);

  // Clearing CDIS_SELECTED in the answer gives the structure's colours to a
  // selected item too.
  parent.on_notify = [&](NMHDR* hdr) -> std::optional<LRESULT> {
    if (hdr->code != NM_CUSTOMDRAW) return std::nullopt;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // The control takes the state back from the structure, so row 1, highlighted in the earlier
    // repaint, now gets the handler's background.
    cd->nmcd.uItemState &= ~CDIS_SELECTED;
    cd->clrTextBk = even;
    return kDefault;
  };
  Repaint(list);
  EXPECT_EQ(Pixel(list, 95, y1), even);
}

TEST_F(ListViewPaintTest, ASkippedItemIsTheHandlersToDrawAndANewFontIsKept) {
  HWND list = MakeList(LVS_SHOWSELALWAYS, 2);
  // A negative height asks for a character height of 20 pixels, which is the pixelSize looked for
  // in the trace.
  HFONT big = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  Answer(CDRF_NOTIFYITEMDRAW, kDefault, kDefault, [&](NMLVCUSTOMDRAW* cd) {
    if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return;
    if (cd->nmcd.dwItemSpec == 0) FillRect(cd->nmcd.hdc, &cd->nmcd.rc, red);
    if (cd->nmcd.dwItemSpec == 1) SelectObject(cd->nmcd.hdc, big);
  });
  // Answer() gives every item the same reply, but here row 0 must be skipped and row 1 must report
  // a new font. The earlier handler is copied into inner before the assignment, so the wrapper
  // calls that one and not itself.
  parent.on_notify = [inner = parent.on_notify](NMHDR* hdr) -> std::optional<LRESULT> {
    // The inner handler goes first because it fills row 0 and selects the font that the replies
    // below refer to.
    auto answer = inner(hdr);
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        return cd->nmcd.dwItemSpec == 0 ? CDRF_SKIPDEFAULT : CDRF_NEWFONT;
      }
    }
    return answer;
  };
  platform::gdi::StartTextTrace();
  Repaint(list);
  const auto runs = platform::gdi::StopTextTrace();
  const RECT row0 = ItemRect(list, 0);
  EXPECT_EQ(Pixel(list, 50, row0.top + 1), RGB(255, 0, 0));
  int item0_runs = 0, big_runs = 0;
  for (const auto& run : runs) {
    // Cell texts end in their row number, as in "A 0". Row 0 must therefore yield no runs, and row
    // 1 one per column, three in all.
    if (run.text.find(" 0") != std::string::npos) ++item0_runs;
    if (run.text.find(" 1") != std::string::npos && run.pixelSize == 20) ++big_runs;
  }
  EXPECT_EQ(item0_runs, 0) << "nothing drawn over the handler's row";
  EXPECT_EQ(big_runs, 3) << "the handler's font for every cell of the row";
  // The handler uses the brush and the font during painting, so they are deleted only after the
  // last repaint.
  DeleteObject(red);
  DeleteObject(big);
}

TEST_F(ListViewPaintTest, PaintsIntoAGivenDcAndGreysWhenDisabled) {
  HWND list = MakeList(LVS_SHOWSELALWAYS, 2);
  SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  // Both messages carry the target DC in wParam, so the same check covers them.
  for (UINT message : {WM_PAINT, WM_PRINTCLIENT}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 200);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessage(list, message, reinterpret_cast<WPARAM>(dc), 0);
    const RECT label = ItemRect(list, 0, LVIR_LABEL);
    EXPECT_EQ(GetPixel(dc, label.right - 2, label.bottom - 2), GetSysColor(COLOR_BTNFACE))
        << "a selection shown without focus, message " << message;
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  EnableWindow(list, FALSE);
  platform::gdi::StartTextTrace();
  Repaint(list);
  const auto runs = platform::gdi::StopTextTrace();
  bool grey = false;
  for (const auto& run : runs) {
    // Row 1 is the one to look at, since row 0 is selected and could take its text colour from the
    // selection.
    if (run.text == "A 1") grey = run.color == GetSysColor(COLOR_GRAYTEXT);
  }
  EXPECT_TRUE(grey);
}

TEST_F(ListViewPaintTest, APopulatedReportViewLooksRight) {
  HWND list = MakeList(LVS_SHOWSELALWAYS, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  SetWindowPos(parent.window(), nullptr, 0, 0, 420, 320, SWP_NOMOVE | SWP_NOZORDER);
  // Icons: a small coloured square per kind.
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
  for (COLORREF colour : {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 80, 200)}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 16, 16);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH brush = CreateSolidBrush(colour);
    // Leaves a white margin of 3 pixels around a 10-pixel square. White is the mask colour passed
    // to ImageList_AddMasked, so the margin becomes transparent.
    RECT square{3, 3, 13, 13};
    FillRect(dc, &square, brush);
    DeleteObject(brush);
    // The bitmap has to be out of the DC before the image list can read it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_AddMasked(icons, bitmap, RGB(255, 255, 255));
    DeleteObject(bitmap);
  }
  // Without LVS_SHAREIMAGELISTS a Win32 list view destroys its image lists itself, so nothing here
  // frees icons.
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
  const char* names[] = {"Summer at the lake", "Harbour lights", "Grandma's birthday", "Snow day",
                         "Road trip with a title far too long to fit"};
  for (int i = 0; i < 5; ++i) {
    AddRow(list, i, names[i]);
    LVITEM image;
    image.mask = LVIF_IMAGE;
    image.iItem = i;
    // Cycles through the three icons: rows 0 to 4 get 0, 1, 2, 0, 1.
    image.iImage = i % 3;
    SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&image));
  }
  SetFocus(list);
  SetState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Repaint(list);
  // Saved ahead of the pixel checks, so the picture is there to look at when one of them fails.
  const std::string path = (std::filesystem::path(QV_BINARY_DIR) / "listview-report.png").string();
  ASSERT_TRUE(platform::SavePng(list, path));

  const RECT row1 = ItemRect(list, 1);
  // Offset 8 from the icon's left edge falls inside the coloured square (3 to 12), and offset 1
  // falls in the masked margin, where the window colour must show.
  const RECT icon = ItemRect(list, 0, LVIR_ICON);
  const RECT row0 = ItemRect(list, 0);
  EXPECT_EQ(Pixel(list, 250, row1.top + 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(Pixel(list, icon.left + 8, (row0.top + row0.bottom) / 2), RGB(200, 40, 40));
  EXPECT_EQ(Pixel(list, icon.left + 1, (row0.top + row0.bottom) / 2), GetSysColor(COLOR_WINDOW))
      << "the icon's mask lets the row show through";
  EXPECT_EQ(Pixel(list, 99, row0.top + 2), GetSysColor(COLOR_BTNFACE)) << "a grid line";
  EXPECT_EQ(Pixel(list, 5, 2), GetSysColor(COLOR_BTNFACE)) << "the header";
}

TEST_F(ListViewPaintTest, ADropDownStyleListHighlightsTheHoveredRow) {
  // Built by hand because it needs a border, no header and a size of its own. The 160-pixel width
  // less one border pixel on each side gives the client width of 158.
  HWND list = CreateWindowEx(0, WC_LISTVIEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER |
                                 LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING,
                             10, 10, 160, 100, parent.window(), reinterpret_cast<HMENU>(11001),
                             nullptr, nullptr);
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT);
  SendMessage(list, LVM_SETHOVERTIME, 0, 10);
  RECT client;
  GetClientRect(list, &client);
  EXPECT_EQ(client.right, 158) << "inside the border";
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  // The single column fills the client area, so the hover at x = 60 and the pixel at x = 150 both
  // lie inside it.
  column.cx = client.right;
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  // Sorting gives Daily, Monthly, Never, Weekly, so the hovered index 2 is "Never", although it
  // was inserted third by coincidence only.
  for (const char* name : {"Weekly", "Daily", "Never", "Monthly"}) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<char*>(name);
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  platform::testinput::MoveTo(CellOnScreen(list, 2, 60));
  qvtest::Pump();
  // Advances by exactly the hover time set above, which turns the resting pointer into a
  // selection.
  platform::AdvanceClock(10);
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), 2);
  const std::string path =
      (std::filesystem::path(QV_BINARY_DIR) / "listview-droplist.png").string();
  ASSERT_TRUE(platform::SavePng(list, path));
  // In the pixel check below, 1 steps over the border, which the snapshot includes but item
  // rectangles do not, and 2 moves inside the row.
  const RECT row2 = ItemRect(list, 2);
  // Without focus the selection shows in the face colour across the row.
  EXPECT_EQ(Pixel(list, 150, row2.top + 1 + 2), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ItemRect(list, 0).top, 0) << "no header";
}

}  // namespace
