/*
 * Builds the window outline as a union of simple pieces, copies the finished region's data, and
 * later shifts the edges in that copy for a new size. PlanRegionStretch works out pivot and delta
 * from the old and new rectangles, and StretchKeptRegion applies them to the copy.
 */
#include "player/shape/PlayerWndRegion.h"

#include "foundation/WindowGeometry.h"
#include "platform/Log.h"

namespace {

// Edges above this line belong to the caption and never follow the height.
constexpr int kStretchTopLine = 50;

HRGN MakePiece(const RegionPiece& piece) {
  const RECT& r = piece.rect;
  if (piece.kind == RegionPiece::Kind::kRounded)
    return ::CreateRoundRectRgn(r.left, r.top, r.right, r.bottom, kRegionCornerSize,
                                kRegionCornerSize);
  return ::CreateRectRgn(r.left, r.top, r.right, r.bottom);
}

}  // namespace

std::vector<RegionPiece> ClosedRegionPieces(const RECT& client) {
  const LONG width = client.right - client.left, height = client.bottom - client.top;
  return {{RegionPiece::Kind::kRounded, RECT{0, 0, width + 1, height + 1}}};
}

std::vector<RegionPiece> OpenRegionPieces(const RECT& r, const TrayOutline& tray) {
  const LONG bottom = r.bottom, a = tray.margin, m = tray.minWidth, t = tray.height;
  using Kind = RegionPiece::Kind;
  // The tab starts 4 above the bottom, so its rounded top corners vanish inside the window. The
  // strips step inwards to it: with margin 10 and minWidth 200 they span 8 .. 191, then 9 .. 190,
  // above a tab of 10 .. 190.
  return {
      {Kind::kRounded, RECT{r.left, r.top, r.right + 1, bottom + 1}},
      {Kind::kRounded, RECT{r.left + a, bottom - 4, r.left + m - a, bottom + t - 1}},
      {Kind::kRect, RECT{r.left + a - 2, bottom, r.left + m - a + 1, bottom + 1}},
      {Kind::kRect, RECT{r.left + a - 1, bottom + 1, r.left + m - a, bottom + 2}},
  };
}

HRGN MakeRegionFromPieces(const std::vector<RegionPiece>& pieces) {
  // Starts empty so each piece can be merged in; CombineRgn copies the shape, so the part is
  // deleted every time.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  if (!region) return nullptr;
  for (const RegionPiece& piece : pieces) {
    HRGN part = MakePiece(piece);
    if (!part) {
      ::DeleteObject(region);
      return nullptr;
    }
    ::CombineRgn(region, region, part, RGN_OR);
    ::DeleteObject(part);
  }
  return region;
}

std::vector<char> CopyRegionData(HRGN region) {
  // With no buffer, GetRegionData returns the size it needs.
  const DWORD size = region ? ::GetRegionData(region, 0, nullptr) : 0;
  if (size == 0) return {};
  std::vector<char> bytes(size);
  if (::GetRegionData(region, size, reinterpret_cast<RGNDATA*>(bytes.data())) == 0) return {};
  return bytes;
}

bool PlanRegionStretch(const RECT& regionRect,
                       const RECT& client,
                       bool trayOpen,
                       const TrayOutline& tray,
                       RegionStretch* stretch) {
  if (client.right - client.left == 0) return false;
  RECT now = client;
  LONG dy = 0;
  if (trayOpen)
    now.bottom -= tray.height;
  else
    dy = (now.bottom - now.top) - (regionRect.bottom - regionRect.top);
  // The pivot below is the wider strip's right edge, 191 in a tray of margin 10 and minWidth 200,
  // so the tab stays put.
  const LONG dx = (now.right - now.left) - (regionRect.right - regionRect.left);
  *stretch =
      RegionStretch{POINT{tray.minWidth - tray.margin + 1, kStretchTopLine}, POINT{dx, dy}, now};
  return true;
}

HRGN StretchKeptRegion(std::vector<char>* data, const RegionStretch& stretch) {
  if (!data || data->size() < sizeof(RGNDATAHEADER)) return nullptr;
  auto* regionData = reinterpret_cast<RGNDATA*>(data->data());
  HRGN region = nullptr;
  // The data changes in place, so the next plan must measure from stretch.regionRect or this delta
  // would count twice.
  StretchRegionData(regionData, &region, stretch.pivot, stretch.delta);
  if (!region)
    platform::LogWarning("player", "window shape not stretched: no region of %lu rectangles",
                         static_cast<unsigned long>(regionData->rdh.nCount));
  return region;
}
