#pragma once
// The model of the display control without its window: the loops and their
// frames, the endless ribbon they form and the operations on it, as plain
// data and arithmetic. The control owns one, feeds it the client width, the
// caption widths and the bitmap sizes, draws what Walk returns and sends
// the notifications it queues (Take Notes).
//
// Positions are ribbon coordinates; the client's left edge is at scrollPos.
// Rules:
// 1. A loop's frames lie left to right from x = 1, each one pixel after the
//    previous; frames of width 0 take no space. A loop's width is 1 plus
//    width + 1 per frame of non-zero width, 0 when none has a width.
// 2. Loops lie left to right from x = 0, 19 pixels apart.
// 3. scrollLimit is the last loop's right end + 19; the ribbon wraps there.
// 4. A width change moves the later loops and recomputes the range (code
//    110 with style 0x10).
// 5. Keep-view: a width change left of the view's centre moves scrollPos by
//    the change of scrollLimit, so the picture in view stands still.
//
// Every operation checks its indexes: a bad one is answered with 0 or -1
// and changes nothing. Nothing here locks; the control holds its lock.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// Style bits of the control.
constexpr int kDisplayShowTitles = 0x1;
constexpr int kDisplayPointer = 0x2;
constexpr int kDisplayNotify = 0x4;
constexpr int kDisplaySelectOnPress = 0x8;
constexpr int kDisplayReportScroll = 0x10;

// Frame flags.
constexpr int kFrameNoImage = 0x100;
constexpr int kFrameSearching = 0x200;
constexpr int kFrameAnnounceAtRightEdge = 0x400;
// Loop flags.
constexpr int kLoopReorderable = 0x40;

constexpr int kLoopGap = 19;
constexpr int kTitleHeight = 18;
// How far beyond the view the walk goes: frames there ask for their images.
constexpr int kPreloadZone = 500;

struct DisplayLoop {
  int id = 0;
  CString owner;
  CString caption;
  int flags = 0;
  int type = 1;  // 1: the user's own loop
  std::any data;
};

struct DisplayFrame {
  int loopId = 0;
  int frameId = 0;  // -1: placeholder
  CString caption;
  CString imagePath;
  int value1 = 0;
  int value2 = 0;
  int flags = 0;
  std::any data;
};

struct DisplayFrameEntry : DisplayFrame {
  int width = 0;
  int height = 0;
  int x = 0;  // from the loop's left edge
  bool requested = false;
  // Whether the control holds a screen bitmap for the frame.
  bool hasBitmap = false;
  // What the control holds for the frame, freed with the entry: the screen
  // bitmap and the thumbnail cache's reference (owners with their own
  // deleters, so the model needs no drawing layer).
  std::shared_ptr<void> bitmap;
  std::shared_ptr<void> thumbnail;

  bool IsPlaceholder() const { return frameId == -1; }
  bool IsSearching() const { return (flags & kFrameSearching) != 0; }
};

struct DisplayLoopEntry : DisplayLoop {
  int width = 0;
  int x = 0;
  int textSize = 0;  // the caption's width in the title font
  std::vector<std::unique_ptr<DisplayFrameEntry>> frames;
};

// A notification for the control to send: code, loop, frame, loop2, frame2.
struct RibbonNote {
  int code = 0;
  int loop = -1;
  int frame = -1;
  int loop2 = -1;
  int frame2 = -1;
  bool operator==(const RibbonNote&) const = default;
};

// What one paint draws, in drawing order.
struct RibbonWalk {
  bool empty = false;  // nothing to show: the empty state
  struct Panel {
    int loop;
    RECT rect;     // the black panel
    RECT tab;      // the title tab (style 0x1), empty otherwise
    int textLeft;  // the caption's span inside the tab
    int textRight;
  };
  struct Area {
    int loop;
    int frame;
    RECT rect;
  };
  std::vector<Panel> panels;
  std::vector<Area> frames;
  std::optional<Area> hover;  // the hovered frame, when the pointer is in it
};

// The outcome of a hit test.
struct RibbonHit {
  int loop = -1;
  int frame = -1;
  int flags = 0;
  RECT area;  // the frame's area, with flag 0x02
  bool found() const { return loop >= 0; }
};

// Hit flags.
constexpr int kHitFrame = 0x02;
constexpr int kHitActionBand = 0x04;
constexpr int kHitLoop = 0x08;
constexpr int kHitTitle = 0x10;
constexpr int kHitMoreActions = 0x20;
constexpr int kHitZoom = 0x40;
constexpr int kHitComments = 0x80;
constexpr int kHitAddPhotos = 0x200;
constexpr int kHitJazz = 0x400;
constexpr int kHitShare = 0x800;

// What hit testing needs from the control beyond the geometry.
struct RibbonHitContext {
  // The click-action kind of a frame (0 to 14; 12: no click).
  std::function<int(const DisplayLoopEntry&, const DisplayFrameEntry&)> actionKind;
  // Whether the frame is marked as the user's own.
  std::function<bool(const DisplayFrameEntry&)> usersFrame;
  // The button mask from the last hit test's loop (0x40 always, ...).
  int buttonMask = kHitZoom;
  int buttonWidth = 20;   // the zoom button's normal width
  int buttonHeight = 20;  // every button's height
  int moreActionsHeight = 20;
};

enum class Placeholder { kNone, kAdd };
enum class Reload { kNo, kYes };

class DisplayRibbon {
 public:
  // Measures a caption in the title font.
  using MeasureFn = std::function<int(const CString&)>;

  explicit DisplayRibbon(MeasureFn measure = {});

  // State the control sets.
  int style = 15;
  int frameAreaHeight = 144;
  int step = 1;
  bool keepView = true;
  bool paused = true;
  bool busy = false;
  int hoverLoop = -1;
  int hoverFrame = -1;
  int currentLoop = -1;
  int currentFrame = -1;

  // Runs UpdateScrollRange, as a new client size does.
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ScrollPos() const { return scrollPos_; }
  int ScrollLimit() const { return scrollLimit_; }

  // Loops.
  int InsertLoop(int index, const DisplayLoop& loop, Placeholder placeholder);
  int RemoveLoopAt(int index);
  int SetLoopAt(int index, const DisplayLoop& loop);
  int GetLoopAt(int index, DisplayLoop* out) const;
  int FindLoop(int loopId, DisplayLoop* out) const;
  int FindLoopEntry(int loopId, DisplayLoopEntry** out);
  int GetLoopCount() const { return static_cast<int>(loops_.size()); }
  DisplayLoopEntry* GetLoopEntry(int index);
  void RemoveAllLoops();

  // Frames.
  int InsertFrame(int loopIndex, int frameIndex, const DisplayFrame& frame, int width);
  int RemoveFrame(int loopIndex, int frameIndex);
  int ClearLoopFrames(int loopIndex);
  // Copies ids, caption, data and flags; with reload also the image path,
  // and the bitmap is gone (the control makes a new one).
  int UpdateFrame(int loopIndex, int frameIndex, const DisplayFrame& frame, Reload reload);
  // The frame's bitmap size changed: re-lays out with the keep-view rule.
  int ResizeFrame(int loopIndex, int frameIndex, int width, int height);
  int GetFrameAt(int loopIndex, int frameIndex, DisplayFrame* out) const;
  DisplayFrameEntry* GetFrameEntry(int loopIndex, int frameIndex);
  int FindFrame(int loopIndex, int frameId, DisplayFrame* out) const;
  int GetFrameCount(int loopIndex) const;
  int LayoutLoopFrames(int loopIndex);
  int SetFrameFlags(int loopIndex, int frameIndex, int flags);

  // Position.
  void SetScrollPos(int position);
  int ScrollToFrame(int loopIndex, int frameIndex, int mode, int x);
  bool CenterOnLoop(int index);
  // Moves to the next (direction >= 1) or previous frame from the leftmost
  // frame of the last walk; false when there is none.
  bool Step(int direction);
  // One slide tick: scrollPos grows by step, wrapping at scrollLimit.
  void Advance();

  // The ribbon as one paint sees it: what is drawn, the image requests
  // (codes 115, 116, marking the frames requested), the new leftmost frame
  // (codes 107, 108) and the announcements (code 109). `pointer` is where
  // the pointer is, for the hovered frame's area.
  RibbonWalk Walk(std::optional<POINT> pointer = std::nullopt);
  // Which loop, frame and part lie under a client point.
  RibbonHit HitTest(POINT point, const RibbonHitContext& context) const;
  // Where a frame lies in the view, in client coordinates, as HitTest
  // places it: once per time the ribbon repeats it, left to right; empty
  // when it is out of view or has no width.
  std::vector<RECT> FrameAreasInView(int loopIndex, int frameIndex) const;
  // The title tab of a loop at client x `left` (style 0x1): at the loop's
  // left edge, stuck to the client's left edge while it fits, else at the
  // loop's right end.
  static RibbonWalk::Panel TitleTab(int loop, int left, int width, int textSize);

  // The notifications queued since the last call.
  std::vector<RibbonNote> TakeNotes();

 private:
  DisplayLoopEntry* Loop(int index) const;
  DisplayFrameEntry* Frame(int loopIndex, int frameIndex) const;
  void AddPlaceholder(DisplayLoopEntry& loop);
  void MeasureLoop(DisplayLoopEntry& loop);
  void PlaceLoopsFrom(int index);
  void UpdateScrollRange();
  // After a width change in loop `index` at ribbon x `changeX`.
  void Relayout(int index, int changeX);
  void Note(int code, int loop, int frame, int loop2 = -1, int frame2 = -1);
  // The frame's area at ribbon-to-client offset, as painting and hit
  // testing place it.
  RECT FrameArea(const DisplayFrameEntry& frame, int left) const;

  MeasureFn measure_;
  std::vector<std::unique_ptr<DisplayLoopEntry>> loops_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  int scrollPos_ = 0;
  int scrollLimit_ = 0;
  std::vector<RibbonNote> notes_;
};
