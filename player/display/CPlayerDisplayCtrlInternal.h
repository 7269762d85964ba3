#pragma once
// What the display control's source files share.
#include "platform/CString.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "ui/skin/SkinPicture.h"

constexpr UINT_PTR kHoverTimer = 4;

// Picture resources.
constexpr UINT kEmptyStatePng = 456;
constexpr UINT kNewBadgePng = 1067;

// The six hover buttons, in drawing order below the zoom button.
struct HoverButton {
  int flag;
  UINT normalPng;
  UINT hoverPng;
  const char* hint;
  int code;
  ui::SkinPicture normal;
  ui::SkinPicture hover;
  bool drawn = false;
  RECT rect{0, 0, 0, 0};
};

struct CPlayerDisplayCtrl::ButtonSet {
  enum { kZoom, kAddPhotos, kJazz, kShare, kComments, kMore, kCount };
  HoverButton buttons[kCount] = {
      {kHitZoom, 1042, 1052, "Click to Zoom", 123, {}, {}},
      {kHitAddPhotos, 1038, 1049, "Add Photos", 126, {}, {}},
      {kHitJazz, 1084, 1083, "Jazz it up", 129, {}, {}},
      {kHitShare, 1046, 1051, "Share this Loop", 128, {}, {}},
      {kHitComments, 1040, 1050, "Add Comments", 124, {}, {}},
      {kHitMoreActions, 1039, 1047, "More Actions Menu", 122, {}, {}},
  };
  void Load();
  HoverButton* ByFlag(int flag);
  int Width(int index) const;
  int Height(int index) const;
};

// A loop's caption drawn once on the panel's black, copied each paint.
struct TitleImage {
  const DisplayLoopEntry* loop = nullptr;
  CString caption;
  int width = 0;
  HBITMAP bitmap = nullptr;
  bool used = false;
};

// The pictures every control shares, loaded once: the empty state, the new
// badge and the two placeholders.
struct DisplayPictures {
  ui::SkinPicture emptyState;
  ui::SkinPicture newBadge;
  ui::SkinPicture dropPhotos;  // "DUMMYFRAME"
  ui::SkinPicture loading;     // "LOADINGFRAME"
};
const DisplayPictures& SharedPictures();

// Counts a file read made on a painting thread.
void NoteFileRead();
// Marks the calling thread as painting for the scope's life.
class PaintingScope {
 public:
  PaintingScope();
  ~PaintingScope();
};

// The frame's click-action link and its own-frame mark, from its frame item.
struct FrameFacts {
  bool hasItem = false;
  bool isNew = false;
  bool mine = false;
  CString link;
};
FrameFacts FactsOf(const DisplayFrameEntry& frame);
