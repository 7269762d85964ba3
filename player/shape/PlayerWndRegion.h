#pragma once
// The outline of the main player window: the pieces of its closed and open
// regions, the region made of them, the copy of a region's rectangles the
// window keeps, and how that copy is stretched when only the width changes,
// so that a size loop never rebuilds the rounded shapes. The tray tab is
// placed from the window's left edge with the tray's width whatever the
// window's width, and a stretch never moves it.
#include <vector>

#include "platform/gdi/Gdi.h"

// One piece of an outline, in CreateRectRgn/CreateRoundRectRgn terms (the
// right and bottom edges left out); rounded pieces have 4 x 4 corners.
struct RegionPiece {
  enum class Kind { kRect, kRounded };
  Kind kind;
  RECT rect;
};
inline constexpr int kRegionCornerSize = 4;

// The tray as the outline needs it.
struct TrayOutline {
  int height;    // T
  int margin;    // A, the tray's left inset
  int minWidth;  // M, the tray's width plus twice its margin
};

// One rounded rectangle over the client area.
std::vector<RegionPiece> ClosedRegionPieces(const RECT& client);
// For the player part `client` (bottom B): the window, the tray tab below
// it and the two strips that join them.
std::vector<RegionPiece> OpenRegionPieces(const RECT& client, const TrayOutline& tray);

// The union of the pieces; the caller owns it. Null when a piece cannot
// be made.
HRGN MakeRegionFromPieces(const std::vector<RegionPiece>& pieces);

// The region's data (header and rectangles) as GetRegionData gives it;
// empty when it cannot be read.
std::vector<char> CopyRegionData(HRGN region);

// What a size change does to the kept region data.
struct RegionStretch {
  POINT pivot;      // edges right of x, below y move
  POINT delta;      // by these
  RECT regionRect;  // the rectangle the stretched region is for
};

// Plans the stretch from the rectangle the region was built for to the new
// client rectangle (which with the tray open includes the tray). False, and
// nothing to do, for a client of zero width.
[[nodiscard]] bool PlanRegionStretch(const RECT& regionRect,
                                     const RECT& client,
                                     bool trayOpen,
                                     const TrayOutline& tray,
                                     RegionStretch* stretch);

// Moves the kept data's edges in place and makes the stretched region (the
// caller owns it); null when nothing is kept, and null, logged, when no
// region can be made of it: the window then keeps the region it has.
HRGN StretchKeptRegion(std::vector<char>* data, const RegionStretch& stretch);
