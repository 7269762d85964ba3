/*
 * Lays out loops of frames on one endless strip and turns a scroll position into what is seen, hit
 * or requested. Edits to widths remeasure a loop, shift the loops after it and refresh the scroll
 * limit, the length after which the strip repeats. Walk runs rightwards from the scroll position,
 * wrapping past the last loop, and returns areas by index; HitTest and FrameAreasInView take the
 * same steps for one point or one frame. Walk also updates the current loop and frame, and events
 * collect as notes until TakeNotes empties the list. Nothing here locks, so callers must serialise
 * access.
 */
#include "player/display/DisplayRibbon.h"

#include <algorithm>
#include <utility>

namespace {

bool Inside(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

}  // namespace

DisplayRibbon::DisplayRibbon(MeasureFn measure) : measure_(std::move(measure)) {}

void DisplayRibbon::SetClientSize(int width, int height) {
  clientWidth_ = std::max(width, 0);
  clientHeight_ = std::max(height, 0);
  UpdateScrollRange();
}

DisplayLoopEntry* DisplayRibbon::Loop(int index) const {
  if (index < 0 || index >= static_cast<int>(loops_.size())) return nullptr;
  return loops_[index].get();
}

DisplayFrameEntry* DisplayRibbon::Frame(int loopIndex, int frameIndex) const {
  DisplayLoopEntry* loop = Loop(loopIndex);
  if (!loop || frameIndex < 0 || frameIndex >= static_cast<int>(loop->frames.size())) {
    return nullptr;
  }
  return loop->frames[frameIndex].get();
}

DisplayLoopEntry* DisplayRibbon::GetLoopEntry(int index) {
  return Loop(index);
}

DisplayFrameEntry* DisplayRibbon::GetFrameEntry(int loopIndex, int frameIndex) {
  return Frame(loopIndex, frameIndex);
}

void DisplayRibbon::Note(int code, int loop, int frame, int loop2, int frame2) {
  notes_.push_back(RibbonNote{code, loop, frame, loop2, frame2});
}

std::vector<RibbonNote> DisplayRibbon::TakeNotes() {
  return std::exchange(notes_, {});
}

void DisplayRibbon::AddPlaceholder(DisplayLoopEntry& loop) {
  auto entry = std::make_unique<DisplayFrameEntry>();
  entry->loopId = loop.id;
  entry->frameId = -1;
  entry->imagePath = loop.type == 1 ? "DUMMYFRAME" : "LOADINGFRAME";
  entry->flags = 0;
  entry->data = -1;
  loop.frames.push_back(std::move(entry));
}

// Frames start one pixel in and have one pixel between them: widths 100 and 50 give x 1 and 102
// and a loop width of 153. A frame of width 0 takes no space and shares its x with the next one. A
// loop with no wide frame gets width 0, leaving out even the first pixel, and the emptiness test
// in Walk counts on that.
void DisplayRibbon::MeasureLoop(DisplayLoopEntry& loop) {
  int x = 1;
  bool any = false;
  for (auto& frame : loop.frames) {
    frame->x = x;
    if (frame->width == 0) continue;
    any = true;
    x += frame->width + 1;
  }
  loop.width = any ? x : 0;
}

// Each x builds on the loop before it, so loops ahead of index must already be placed. An index
// equal to the count does nothing.
void DisplayRibbon::PlaceLoopsFrom(int index) {
  for (int i = std::max(index, 0); i < static_cast<int>(loops_.size()); ++i) {
    loops_[i]->x = i == 0 ? 0 : loops_[i - 1]->x + loops_[i - 1]->width + kLoopGap;
  }
}

void DisplayRibbon::UpdateScrollRange() {
  // The gap after the last loop is included. Loops 300 and 200 wide give 500 plus two gaps, which
  // is where the wrapped strip begins again.
  scrollLimit_ = loops_.empty() ? 0 : loops_.back()->x + loops_.back()->width + kLoopGap;
  if (style & kDisplayReportScroll) {
    Note(110, scrollLimit_ < clientWidth_ ? 0 : scrollLimit_ - clientWidth_ - kLoopGap, 0);
  }
}

// Call after a frame's width or presence has changed. changeX is the ribbon position of the
// change. When it lies left of the middle of the view, the scroll position moves by the growth so
// the shown frames stay still: at position 1000 in a client 400 wide, a new 100-wide frame at 900
// adds 101 and scrolls to 1101. With less than half a view scrolled, nothing is corrected.
void DisplayRibbon::Relayout(int index, int changeX) {
  int oldLimit = scrollLimit_;
  MeasureLoop(*loops_[index]);
  PlaceLoopsFrom(index + 1);
  UpdateScrollRange();
  int half = clientWidth_ / 2;
  if (keepView && changeX < scrollPos_ + half && scrollPos_ >= half && scrollLimit_ != oldLimit) {
    SetScrollPos(scrollPos_ + scrollLimit_ - oldLimit);
  }
}

int DisplayRibbon::InsertLoop(int index, const DisplayLoop& loop, Placeholder placeholder) {
  auto entry = std::make_unique<DisplayLoopEntry>();
  static_cast<DisplayLoop&>(*entry) = loop;
  if (placeholder == Placeholder::kAdd) AddPlaceholder(*entry);
  entry->textSize = measure_ ? measure_(entry->caption) : 0;
  MeasureLoop(*entry);
  if (index < 0 || index > static_cast<int>(loops_.size())) index = static_cast<int>(loops_.size());
  loops_.insert(loops_.begin() + index, std::move(entry));
  PlaceLoopsFrom(index);
  UpdateScrollRange();
  if (currentLoop == -1) currentLoop = index;
  return index;
}

int DisplayRibbon::RemoveLoopAt(int index) {
  if (!Loop(index)) return -1;
  loops_.erase(loops_.begin() + index);
  PlaceLoopsFrom(index);
  UpdateScrollRange();
  if (hoverLoop == index) {
    // The hovered loop is gone: its frame index means nothing elsewhere.
    hoverLoop = -1;
    hoverFrame = -1;
  } else if (hoverLoop > index) {
    --hoverLoop;
  }
  if (loops_.empty()) SetScrollPos(0);
  return 1;
}

void DisplayRibbon::RemoveAllLoops() {
  loops_.clear();
  hoverLoop = -1;
  hoverFrame = -1;
  UpdateScrollRange();
  SetScrollPos(0);
}

int DisplayRibbon::SetLoopAt(int index, const DisplayLoop& loop) {
  DisplayLoopEntry* entry = Loop(index);
  if (!entry) return 0;
  static_cast<DisplayLoop&>(*entry) = loop;
  entry->textSize = measure_ ? measure_(entry->caption) : 0;
  return 1;
}

int DisplayRibbon::GetLoopAt(int index, DisplayLoop* out) const {
  DisplayLoopEntry* entry = Loop(index);
  if (!entry || !out) return 0;
  *out = *entry;
  return 1;
}

int DisplayRibbon::FindLoop(int loopId, DisplayLoop* out) const {
  for (size_t i = 0; i < loops_.size(); ++i) {
    if (loops_[i]->id != loopId) continue;
    if (out) *out = *loops_[i];
    return static_cast<int>(i);
  }
  return -1;
}

int DisplayRibbon::FindLoopEntry(int loopId, DisplayLoopEntry** out) {
  int index = FindLoop(loopId, nullptr);
  if (out) *out = index >= 0 ? loops_[index].get() : nullptr;
  return index;
}

int DisplayRibbon::InsertFrame(int loopIndex,
                               int frameIndex,
                               const DisplayFrame& frame,
                               int width) {
  DisplayLoopEntry* loop = Loop(loopIndex);
  if (!loop) return -1;
  // A lone placeholder gives way to the inserted frame; RemoveFrame puts one back when the last
  // real frame goes.
  if (loop->frames.size() == 1 && loop->frames[0]->IsPlaceholder()) loop->frames.clear();
  auto entry = std::make_unique<DisplayFrameEntry>();
  static_cast<DisplayFrame&>(*entry) = frame;
  entry->width = std::max(width, 0);
  entry->height = frameAreaHeight;
  bool placeholder = entry->IsPlaceholder();
  int count = static_cast<int>(loop->frames.size());
  if (frameIndex < 0 || frameIndex > count) frameIndex = count;
  DisplayFrameEntry* added = entry.get();
  loop->frames.insert(loop->frames.begin() + frameIndex, std::move(entry));
  // Relayout measures against the range before the placeholder went, so
  // the keep-view rule counts both changes.
  MeasureLoop(*loop);
  Relayout(loopIndex, loop->x + added->x + added->width / 2);
  if (currentFrame == -1 && !placeholder) currentFrame = frameIndex;
  return frameIndex;
}

int DisplayRibbon::RemoveFrame(int loopIndex, int frameIndex) {
  DisplayFrameEntry* frame = Frame(loopIndex, frameIndex);
  if (!frame) return 0;
  DisplayLoopEntry* loop = loops_[loopIndex].get();
  // Later frames move down one index. If the hovered frame itself goes, the hover passes to the
  // one before it, or to -1 for the first.
  if (hoverLoop == loopIndex && hoverFrame >= frameIndex) --hoverFrame;
  int changeX = loop->x + frame->x + frame->width / 2;
  bool real = !frame->IsPlaceholder();
  loop->frames.erase(loop->frames.begin() + frameIndex);
  if (real && loop->frames.empty()) AddPlaceholder(*loop);
  Relayout(loopIndex, changeX);
  return 1;
}

int DisplayRibbon::ClearLoopFrames(int loopIndex) {
  DisplayLoopEntry* loop = Loop(loopIndex);
  if (!loop) return 0;
  int changeX = loop->x + loop->width;
  loop->frames.clear();
  if (hoverLoop == loopIndex) hoverFrame = -1;
  AddPlaceholder(*loop);
  Relayout(loopIndex, changeX);
  return 1;
}

int DisplayRibbon::UpdateFrame(int loopIndex,
                               int frameIndex,
                               const DisplayFrame& frame,
                               Reload reload) {
  DisplayFrameEntry* entry = Frame(loopIndex, frameIndex);
  if (!entry) return 0;
  entry->loopId = frame.loopId;
  entry->frameId = frame.frameId;
  entry->caption = frame.caption;
  entry->data = frame.data;
  entry->flags = frame.flags;
  if (reload == Reload::kYes) {
    entry->imagePath = frame.imagePath;
    entry->hasBitmap = false;
    entry->bitmap.reset();
  }
  return 1;
}

int DisplayRibbon::ResizeFrame(int loopIndex, int frameIndex, int width, int height) {
  DisplayFrameEntry* entry = Frame(loopIndex, frameIndex);
  if (!entry) return 0;
  entry->height = height;
  width = std::max(width, 0);
  if (entry->width == width) return 1;
  const DisplayLoopEntry& loop = *loops_[loopIndex];
  // Uses the larger of the old and new widths: a frame at ribbon x 500 going from 0 to 200 counts
  // as a change at 600.
  int changeX = loop.x + entry->x + std::max(entry->width, width) / 2;
  entry->width = width;
  Relayout(loopIndex, changeX);
  return 1;
}

int DisplayRibbon::GetFrameAt(int loopIndex, int frameIndex, DisplayFrame* out) const {
  DisplayFrameEntry* entry = Frame(loopIndex, frameIndex);
  if (!entry || !out) return 0;
  *out = *entry;
  out->loopId = loops_[loopIndex]->id;
  return 1;
}

int DisplayRibbon::FindFrame(int loopIndex, int frameId, DisplayFrame* out) const {
  DisplayLoopEntry* loop = Loop(loopIndex);
  if (!loop) return -1;
  for (size_t i = 0; i < loop->frames.size(); ++i) {
    if (loop->frames[i]->frameId != frameId) continue;
    if (out) *out = *loop->frames[i];
    return static_cast<int>(i);
  }
  return -1;
}

int DisplayRibbon::GetFrameCount(int loopIndex) const {
  DisplayLoopEntry* loop = Loop(loopIndex);
  return loop ? static_cast<int>(loop->frames.size()) : -1;
}

int DisplayRibbon::LayoutLoopFrames(int loopIndex) {
  DisplayLoopEntry* loop = Loop(loopIndex);
  if (!loop) return 0;
  int x = 1;
  for (auto& frame : loop->frames) {
    frame->x = x;
    x += frame->width + 1;
  }
  return 1;
}

int DisplayRibbon::SetFrameFlags(int loopIndex, int frameIndex, int flags) {
  DisplayFrameEntry* entry = Frame(loopIndex, frameIndex);
  if (!entry) return 0;
  entry->flags = flags;
  return 1;
}

// Clamps into the range 0 to scrollLimit_, so callers may pass positions left of the first loop,
// as ScrollToFrame can for a frame near the start.
void DisplayRibbon::SetScrollPos(int position) {
  scrollPos_ = std::clamp(position, 0, std::max(scrollLimit_, 0));
  if (style & kDisplayReportScroll) Note(111, scrollPos_, 0);
}

int DisplayRibbon::ScrollToFrame(int loopIndex, int frameIndex, int mode, int x) {
  DisplayFrameEntry* frame = Frame(loopIndex, frameIndex);
  if (!frame) return 0;
  int left = loops_[loopIndex]->x + frame->x;
  int centre = left + frame->width / 2;
  int half = clientWidth_ / 2;
  // Modes 1 to 4 put the frame's left edge at the left of the view, at its right or at its middle,
  // or the frame's centre at the middle. Mode 5 puts the centre at x: centre 700 and x 100 scroll
  // to 600. There x -1 means no scrolling, and another x outside the client scrolls to 0.
  switch (mode) {
    case 1:
      SetScrollPos(left);
      break;
    case 2:
      SetScrollPos(left - clientWidth_);
      break;
    case 3:
      SetScrollPos(left - half);
      break;
    case 4:
      SetScrollPos(centre - half);
      break;
    case 5:
      if (x == -1) break;
      SetScrollPos(x < 0 || x >= clientWidth_ ? 0 : centre - x);
      break;
    default:
      SetScrollPos(0);
      break;
  }
  return 1;
}

bool DisplayRibbon::CenterOnLoop(int index) {
  if (loops_.empty()) return false;
  if (index < 0) index = static_cast<int>(loops_.size()) - 1;
  if (index >= static_cast<int>(loops_.size())) index = 0;
  SetScrollPos(loops_[index]->x - clientWidth_ / 2);
  return true;
}

// Works from the current frame that Walk found, the first one in view, and fails when there is
// none. Forward goes to the next frame, then the next loop, then back to the first; backward from
// a loop's first frame goes to the last frame of the previous loop, or of the last loop.
bool DisplayRibbon::Step(int direction) {
  if (!Frame(currentLoop, currentFrame)) return false;
  int count = static_cast<int>(loops_.size());
  const DisplayLoopEntry& loop = *loops_[currentLoop];
  int frames = static_cast<int>(loop.frames.size());
  int target;
  if (direction >= 1) {
    if (currentFrame + 1 < frames) {
      target = loop.x + loop.frames[currentFrame + 1]->x;
    } else if (currentLoop + 1 < count) {
      target = loops_[currentLoop + 1]->x;
    } else {
      const DisplayLoopEntry& first = *loops_[0];
      target = first.x + first.frames[0]->x;
    }
  } else {
    if (currentFrame > 0) {
      target = loop.x + loop.frames[currentFrame - 1]->x;
    } else {
      const DisplayLoopEntry& previous = *loops_[currentLoop > 0 ? currentLoop - 1 : count - 1];
      // Every shown loop holds a frame entry; one that does not is its own
      // left edge.
      target = previous.frames.empty() ? previous.x : previous.x + previous.frames.back()->x;
    }
  }
  SetScrollPos(target);
  return true;
}

void DisplayRibbon::Advance() {
  if (step >= 0) {
    if (scrollPos_ < scrollLimit_) {
      // The forward step is not clamped: with step 3 and limit 100, position 99 becomes 102 and
      // the next call returns to 0. Walk can draw a position past the limit because it wraps round
      // the loops.
      scrollPos_ += step;
    } else {
      SetScrollPos(0);
    }
  } else if (scrollPos_ > 0) {
    scrollPos_ = std::max(scrollPos_ + step, 0);
  } else {
    SetScrollPos(scrollLimit_);
  }
}

RECT DisplayRibbon::FrameArea(const DisplayFrameEntry& frame, int left) const {
  int top = (style & kDisplayShowTitles) ? kTitleHeight : 0;
  int height = frameAreaHeight;
  // A searching frame with an image path keeps its own height. Up to 144 it hangs from the title
  // line; a taller one keeps its bottom at 162, so height 150 gives top 12.
  if (frame.IsSearching() && !frame.imagePath.IsEmpty() && frameAreaHeight == 144) {
    height = frame.height;
    top = height <= 144 ? kTitleHeight : 162 - height;
  }
  return RECT{left, top, left + frame.width, top + height};
}

// Places the tab so that its caption stays readable while the loop slides out on the left. With
// left -50, width 200 and textSize 60 the tab sticks at 0. At left -150 only 50 pixels remain, too
// few for the 76-wide tab, so it is pushed out to -34, ending 8 before the loop's right edge.
RibbonWalk::Panel DisplayRibbon::TitleTab(int loop, int left, int width, int textSize) {
  int right = left + width;
  int tabWidth = textSize + 16;
  int tabLeft;
  if (left >= 0) {
    tabLeft = left;
  } else if (tabWidth < right - 8) {
    tabLeft = 0;
  } else {
    tabLeft = std::max(right - tabWidth - 8, left);
  }
  RibbonWalk::Panel panel{};
  panel.loop = loop;
  panel.tab = RECT{tabLeft, 0, tabLeft + tabWidth, kTitleHeight};
  panel.textLeft = tabLeft + 8;
  panel.textRight = std::min(tabLeft + 8 + textSize, right - 8);
  return panel;
}

RibbonWalk DisplayRibbon::Walk(std::optional<POINT> pointer) {
  RibbonWalk walk;
  int previousLoop = currentLoop;
  int previousFrame = currentFrame;
  currentLoop = -1;
  currentFrame = -1;
  int count = static_cast<int>(loops_.size());
  // Every loop adds one gap to the limit, so this equality means that all widths are 0.
  if (count == 0 || scrollLimit_ == kLoopGap * count) {
    walk.empty = true;
    return walk;
  }
  const int right = clientWidth_;
  const int far = right + kPreloadZone;
  // Every loop takes its width and the gap, so the walk goes on (the ribbon
  // has a width, or it would be empty) and ends past `far`.
  for (int i = 0, x = -scrollPos_; x <= far; i = (i + 1) % count) {
    DisplayLoopEntry& loop = *loops_[i];
    int loopRight = x + loop.width;
    bool seen = x <= right && loopRight > 0;
    if (loop.frames.empty() || loopRight <= -kPreloadZone) {
      x += loop.width + kLoopGap;
      continue;
    }
    if (seen && loop.width > 0) {
      RibbonWalk::Panel panel{};
      if (style & kDisplayShowTitles) {
        panel = TitleTab(i, x, loop.width, loop.textSize);
      }
      panel.loop = i;
      panel.rect = RECT{x, 0, loopRight, frameAreaHeight + kLoopGap};
      walk.panels.push_back(panel);
    }
    int fx = x + 1;
    for (int f = 0; f < static_cast<int>(loop.frames.size()); ++f) {
      DisplayFrameEntry& frame = *loop.frames[f];
      if (fx > far) return walk;
      RECT area = FrameArea(frame, fx);
      // Frames are asked for within a zone on both sides of the view. requested stops a second
      // note when a later paint, or a wrapped copy in this walk, meets the frame again; the
      // trimmer clears it with the bitmap. The test stands before the width check so that a frame
      // of width 0 is asked for too.
      if (area.right > -kPreloadZone && !frame.hasBitmap && !frame.requested && !busy) {
        frame.requested = true;
        if (frame.IsSearching()) {
          Note(116, i, f);
        } else {
          Note(115, i, frame.frameId);
        }
      }
      if (frame.width == 0) continue;
      if (seen && fx <= right && area.right >= 0) {
        walk.frames.push_back(RibbonWalk::Area{i, f, area});
        // Areas come from left to right, so the first one added is the leftmost in view. Note 108
        // names the frame that was current before, and note 107 its loop if that changed too.
        if (currentLoop == -1) {
          currentLoop = i;
          currentFrame = f;
          if (previousLoop != -1 && previousFrame != -1 &&
              (previousLoop != i || previousFrame != f)) {
            Note(108, previousLoop, previousFrame);
          }
          if (previousLoop != -1 && previousLoop != i) Note(107, previousLoop, -1);
        }
        if ((frame.flags & kFrameAnnounceAtRightEdge) && fx == right && !paused) {
          frame.flags &= ~kFrameAnnounceAtRightEdge;
          Note(109, i, f);
        }
        // On a short ribbon a frame can be in view more than once, and this picks the copy under
        // the pointer.
        if (i == hoverLoop && f == hoverFrame && pointer && Inside(area, *pointer)) {
          walk.hover = RibbonWalk::Area{i, f, area};
        }
      }
      fx = area.right + 1;
    }
    x += loop.width + kLoopGap;
  }
  return walk;
}

// Follows the same wrapping positions as Walk without changing the ribbon. Loop panels reach down
// to the client's bottom, so a point below the frames still hits the loop but no frame area.
RibbonHit DisplayRibbon::HitTest(POINT point, const RibbonHitContext& context) const {
  RibbonHit hit;
  int count = static_cast<int>(loops_.size());
  if (count == 0 || scrollLimit_ == kLoopGap * count) return hit;
  const int right = clientWidth_;
  const int top = (style & kDisplayShowTitles) ? kTitleHeight : 0;
  for (int i = 0, x = -scrollPos_; x <= right; i = (i + 1) % count) {
    const DisplayLoopEntry& loop = *loops_[i];
    RECT panel{x, 0, x + loop.width, clientHeight_};
    if (!Inside(panel, point)) {
      x += loop.width + kLoopGap;
      continue;
    }
    hit.loop = i;
    hit.flags |= kHitLoop;
    if (style & kDisplayShowTitles) {
      RibbonWalk::Panel tab = TitleTab(i, x, loop.width, loop.textSize);
      RECT text{tab.textLeft, tab.tab.top, tab.textLeft + loop.textSize, tab.tab.bottom};
      if (Inside(text, point)) hit.flags |= kHitTitle;
    }
    int fx = x + 1;
    for (int f = 0; f < static_cast<int>(loop.frames.size()); ++f) {
      const DisplayFrameEntry& frame = *loop.frames[f];
      if (fx > point.x || fx > right) break;
      if (frame.width == 0) continue;
      RECT area{fx, top, fx + frame.width, top + frameAreaHeight};
      fx = area.right + 1;
      if (!Inside(area, point)) continue;
      hit.frame = f;
      int kind = context.actionKind ? context.actionKind(loop, frame) : 0;
      bool users = context.usersFrame && context.usersFrame(frame);
      // Kind 12 counts as a frame hit only for a frame that usersFrame accepts or a loop of type
      // 1, and its buttons are not tested.
      if (kind == 12) {
        if (users || loop.type == 1) {
          hit.flags |= kHitFrame | kHitActionBand;
          hit.area = area;
        }
        break;
      }
      hit.flags |= kHitFrame;
      hit.area = area;
      if (point.x < area.left + 26) {
        // The column of buttons, stacked from the top; more actions at the
        // bottom.
        auto button = [&](int y) {
          return RECT{area.left + 3, y, area.left + 3 + context.buttonWidth,
                      y + context.buttonHeight};
        };
        int y = area.top + 3;
        RECT zoom = button(y);
        std::optional<RECT> add, jazz, share, comments;
        // Each shown button moves y down before taking its place, so a missing one leaves no gap.
        // With area.top 18 and height 20, zoom sits at 21 and share alone at 41. The order must
        // match DrawButtons.
        if (context.buttonMask & kHitAddPhotos) add = button(y += context.buttonHeight);
        if ((context.buttonMask & kHitJazz) || users) jazz = button(y += context.buttonHeight);
        if (context.buttonMask & kHitShare) share = button(y += context.buttonHeight);
        if (context.buttonMask & kHitComments) comments = button(y += context.buttonHeight);
        RECT more{area.left + 3, area.bottom - context.moreActionsHeight - 3,
                  area.left + 3 + context.buttonWidth, area.bottom - 3};
        const std::pair<std::optional<RECT>, int> order[] = {
            {zoom, kHitZoom},        {comments, kHitComments}, {add, kHitAddPhotos},
            {more, kHitMoreActions}, {share, kHitShare},       {jazz, kHitJazz}};
        for (const auto& [rect, flag] : order) {
          if (rect && Inside(*rect, point)) {
            hit.flags |= flag;
            break;
          }
        }
      } else if (kind != 0) {
        int band = kind == 1 ? 33 : 18;
        if (point.y < area.top + band) hit.flags |= kHitActionBand;
      }
      break;
    }
    break;
  }
  return hit;
}

// The strip repeats, so a frame can be shown several times: at scroll position 0, with a repeat
// length of 300 and a client 800 wide, one at x 1 also appears at 301 and 601. A frame of width 0
// or a bad index gives an empty list.
std::vector<RECT> DisplayRibbon::FrameAreasInView(int loopIndex, int frameIndex) const {
  std::vector<RECT> areas;
  const DisplayFrameEntry* wanted = Frame(loopIndex, frameIndex);
  const int count = static_cast<int>(loops_.size());
  if (!wanted || wanted->width == 0 || scrollLimit_ == kLoopGap * count) return areas;
  const int right = clientWidth_;
  const int top = (style & kDisplayShowTitles) ? kTitleHeight : 0;
  for (int i = 0, x = -scrollPos_; x <= right; i = (i + 1) % count) {
    const DisplayLoopEntry& loop = *loops_[i];
    if (i == loopIndex) {
      int fx = x + 1;
      for (int f = 0; f < frameIndex; ++f)
        if (loop.frames[f]->width) fx += loop.frames[f]->width + 1;
      const RECT area{fx, top, fx + wanted->width, top + frameAreaHeight};
      if (area.right > 0 && area.left < right) areas.push_back(area);
    }
    x += loop.width + kLoopGap;
  }
  return areas;
}
