#pragma once
// The child window in which loops play: the endless ribbon of DisplayRibbon
// drawn through one back buffer, moved a step every slide tick, with hover
// borders, panels and buttons, a tooltip per frame and every user action
// reported to the parent as WM_NOTIFY (DisplayNotify). It never opens a
// loop, a dialog or a data service call.
//
// Pictures: a frame is drawn from its screen bitmap, made at the frame
// area's height once the owner answered code 115 (MakeBitmap adopts the
// picture a worker left in PreparedImages, and decodes it itself only
// without one), else from its thumbnail, else its status text. Painting
// reads no file: it only draws what is held and asks for the rest.
// The bitmap trimmer thread (StartLoader) drops the bitmaps of frames far
// from the view; the control's lock guards the frame entries between it and
// the user-interface thread, which never holds it while sending.
//
// Differences from the system this follows:
// - StopLoader always joins the trimmer; it does not give up after 2 s.
// - A hit test takes its button mask from the loop under the point, not
//   from the loop of the previous hit test, so a button's region never
//   belongs to the loop the pointer came from.
// - The trimmer walks frames where the layout puts them (frames of width 0
//   take no space) and checks its flags between loops, under the lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "player/display/DisplayRibbon.h"
#include "player/display/PreparedImages.h"

class CLoopItem;
struct TitleImage;

// The record of every notification: the standard header and four ints.
struct DisplayNotify {
  NMHDR hdr;
  int loop = -1;
  int frame = -1;
  int loop2 = -1;
  int frame2 = -1;
};

constexpr int kDisplayCtrlId = 100;

// How often the trimmer wakes.
struct TrimmerPolicy {
  std::chrono::milliseconds period{10000};
};

class CPlayerDisplayCtrl : public platform::WindowImpl<CPlayerDisplayCtrl> {
 public:
  MSG_MAP_BEGIN(CPlayerDisplayCtrl)
  ON_MESSAGE(WM_CREATE, OnCreate)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
  ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
  ON_MESSAGE(WM_RBUTTONUP, OnRButtonUp)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  CPlayerDisplayCtrl();
  ~CPlayerDisplayCtrl() override;

  // Creates the child: identifier 100, WS_CHILD | WS_VISIBLE.
  HWND CreateCtrl(HWND parent, const RECT& rect, UINT id = kDisplayCtrlId);

  // Set before creation (the owners set 31; the mini window 0x4 and 44).
  void SetStyle(int style) { ribbon_.style = style; }
  int GetStyle() const { return ribbon_.style; }
  void SetFrameAreaHeight(int height) { ribbon_.frameAreaHeight = height; }
  int GetFrameAreaHeight() const { return ribbon_.frameAreaHeight; }

  // Loops.
  int InsertLoop(int index, const DisplayLoop& loop, bool addPlaceholder, bool resumeWhenFirst);
  int RemoveLoopAt(int index);
  int SetLoopAt(int index, const DisplayLoop& loop);
  int GetLoopAt(int index, DisplayLoop* out);
  int FindLoop(int loopId, DisplayLoop* out);
  int FindLoopEntry(int loopId, DisplayLoopEntry** out);
  int GetLoopCount();
  int GetLoopAtCenter();
  void RemoveAllLoops();

  // Frames.
  int InsertFrame(int loopIndex,
                  int frameIndex,
                  const DisplayFrame& frame,
                  int width,
                  bool loadNow);
  int RemoveFrame(int loopIndex, int frameIndex);
  int ClearLoopFrames(int loopIndex);
  int UpdateFrame(int loopIndex,
                  int frameIndex,
                  const DisplayFrame& frame,
                  bool reload,
                  bool reloadThumbnail);
  int GetFrameAt(int loopIndex, int frameIndex, DisplayFrame* out);
  DisplayFrameEntry* GetFrameEntry(int loopIndex, int frameIndex);
  int FindFrame(int loopIndex, int frameId, DisplayFrame* out);
  int GetFrameCount(int loopIndex);
  int LayoutLoopFrames(int loopIndex);
  // Orders the loop's frames by `less` (stable), under the control's lock
  // so the trimmer never walks a half-sorted loop; lays nothing out.
  int SortLoopFrames(int loopIndex,
                     const std::function<bool(const DisplayFrame&, const DisplayFrame&)>& less);
  int SetFrameFlags(int loopIndex, int frameIndex, int flags);

  // Position and playback.
  void SetScrollPos(int position);
  int GetScrollPos();
  int GetScrollLimit();
  int ScrollToFrame(int loopIndex, int frameIndex, int mode, int x);
  bool CenterOnLoop(int index);
  void Step(int direction);
  void Pause(bool rememberTime);
  void Resume();
  bool IsPlaying();
  bool IsPaused() const { return ribbon_.paused; }
  bool IsFrozen() const { return frozen_; }
  int GetPauseReason() const { return pauseReason_; }
  DWORD GetPauseTime() const { return pauseTime_; }
  void SetSlideInterval(int milliseconds);
  int GetSlideInterval() const { return slideInterval_; }
  void ReverseDirection() { ribbon_.step = -ribbon_.step; }
  // Four steps painted at once, each followed by a wait: the interval plus
  // 15, 30, 45 and 60 ms when slowing down, else 45, 30, 15 and 0 ms. The
  // waits are real time and block this thread, as the callers expect.
  void Glide(bool slowingDown);
  void SetKeepView(bool keep) { ribbon_.keepView = keep; }
  void SetBusy(bool busy);
  void SetLoadImages(bool load) { loadImages_ = load; }
  void GetHover(int* loop, int* frame) const {
    *loop = ribbon_.hoverLoop;
    *frame = ribbon_.hoverFrame;
  }
  // The loop and frame under a client point (the drop's place, too).
  RibbonHit HitTest(POINT point);
  // Where a frame shows, in client coordinates (see DisplayRibbon).
  std::vector<RECT> FrameAreasInView(int loopIndex, int frameIndex);
  // The loop item of the last hit test's loop, or null.
  std::shared_ptr<CLoopItem> GetCurrentLoopItem() const { return currentLoopItem_; }

  // Pictures.
  // A worker hands its decoded, scaled picture over here before it tells
  // the owner; MakeBitmap takes it instead of decoding.
  PreparedImages& Prepared() { return prepared_; }
  // The owner's measured width of a frame; takes the thumbnail and makes
  // the bitmap.
  void LoadFrameImage(int loopIndex, int frameIndex, int width);
  // Makes the entry's bitmap at `height` when it may have one; true when
  // its width changed.
  bool MakeBitmap(DisplayFrameEntry& frame, int height);
  void SetImagePath(DisplayFrameEntry& frame, const CString& path, bool reloadThumbnail);
  void Release(DisplayFrameEntry& frame);
  static void FreeThumbnailCache();

  // The bitmap trimmer.
  void StartLoader(TrimmerPolicy policy = {});
  bool StopLoader();
  int TrimmerPasses() const { return trimmerPasses_.load(); }

  // Counters for tests and benchmarks: pictures decoded on this thread
  // because no prepared one was there, and files read while painting.
  static int SynchronousLoads();
  static int PaintFileReads();

  // Paints the whole client area through the back buffer at once, as a
  // slide tick does; false when nothing could be drawn.
  bool PaintNow();

  // What the strip holds, read in one go under the lock: the photos of each
  // loop (placeholders left out) and the screen bitmaps alive with their
  // pixel bytes.
  struct StripFigures {
    std::vector<int> frames;
    int liveBitmaps = 0;
    uint64_t liveBitmapBytes = 0;
  };
  StripFigures Figures();

 private:
  friend class CPlayerDisplayCtrlTestPeer;
  struct ButtonSet;
  friend struct TitleImage;

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) { return DLGC_WANTARROWS; }
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnRButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

  // Notifications.
  LRESULT Notify(int code, int loop, int frame, int loop2 = -1, int frame2 = -1);
  void SendNotes();
  void Repaint();

  // Layout helpers (under the lock).
  void PreparePlaceholders(int loopIndex);
  void LoadFonts();
  int MeasureTitle(const CString& text);
  static void LoadSharedPictures();
  void OnHoverTimer();

  // Painting.
  void Paint(HDC target);
  void DrawLoopTitle(HDC dc, const RibbonWalk::Panel& panel, const DisplayLoopEntry& loop);
  void DropTitles(bool unusedOnly);
  void DrawFrame(HDC dc, const DisplayFrameEntry& frame, const RECT& area);
  void DrawHover(HDC dc, const DisplayLoopEntry& loop, const DisplayFrameEntry& frame, RECT area);
  void DrawButtons(HDC dc,
                   const RECT& r,
                   const DisplayLoopEntry& loop,
                   const DisplayFrameEntry& frame);
  bool EnsureBackBuffer(HDC reference);
  void DropBackBuffer();

  // Hit testing and the pointer.
  int ActionKind(const DisplayLoopEntry& loop, const DisplayFrameEntry& frame, CString* link) const;
  int ButtonMask(const DisplayLoopEntry& loop) const;
  bool ButtonShown(int flag, const DisplayLoopEntry& loop, const DisplayFrameEntry& frame) const;
  void UpdateHover(POINT point);
  void RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam);

  // Pictures.
  void AcquireThumbnail(DisplayFrameEntry& frame, int loopId, bool ownLoop, const CString& source);
  static const platform::Image* ThumbnailOf(const DisplayFrameEntry& frame);

  // The trimmer.
  void TrimmerMain(TrimmerPolicy policy);
  void TrimPass();

  DisplayRibbon ribbon_;
  std::recursive_mutex lock_;
  int slideInterval_ = 20;
  RECT client_{0, 0, 0, 0};
  COLORREF background_ = RGB(51, 51, 51);
  HDC backDc_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  HGDIOBJ backOld_ = nullptr;
  HDC frameDc_ = nullptr;
  HGDIOBJ frameDefault_ = nullptr;
  bool frozen_ = false;
  int pauseReason_ = 0;
  DWORD pauseTime_ = 0;
  bool tooltipActive_ = true;
  HWND tooltip_ = nullptr;
  RECT hoverRect_{0, 0, 0, 0};
  POINT pointer_{-1, -1};  // client coordinates of the last move
  POINT pointerScreen_{-1, -1};
  bool pointerInside_ = false;
  bool trackingLeave_ = false;
  int pressedLoop_ = -1;
  int pressedFrame_ = -1;
  bool suppressClick_ = false;
  std::atomic<bool> busy_{false};
  std::atomic<bool> loadImages_{true};
  std::atomic<bool> structureChange_{false};
  std::shared_ptr<CLoopItem> currentLoopItem_;
  // Fonts: titles, hint line, address line, button hint.
  HFONT titleFont_ = nullptr;
  HFONT hintFont_ = nullptr;
  HFONT addressFont_ = nullptr;
  HFONT buttonHintFont_ = nullptr;
  HCURSOR handCursor_ = nullptr;
  std::unique_ptr<ButtonSet> buttons_;
  std::vector<TitleImage> titles_;
  CString buttonHint_;
  int hoverButton_ = 0;  // the hit flag of the button under the pointer
  PreparedImages prepared_;

  // Trimmer state.
  std::thread trimmer_;
  std::mutex trimmerMutex_;
  std::condition_variable trimmerWake_;
  bool trimmerSignal_ = false;
  std::atomic<bool> trimmerRun_{false};
  std::atomic<int> trimmerPasses_{0};
};
