#pragma once
// The slide of a pop-up alert as rules on numbers: the states (hidden,
// sliding in, shown, sliding out), its four timers, the integer tick
// arithmetic, where the alert stands and how big it is, the edge drag and
// the saved position. It owns no window and reads no clock: its host runs
// the timers and moves the window, and tests run them on a clock of their
// own.
//
// Differences from the window rules it follows: closing at once also stops
// a slide-in still under way (both slides would otherwise fight over the
// window), and a skin smaller than one step shows nothing instead of
// dividing by zero.
#include "platform/types.h"

// What the slide asks of the window that carries it.
class IAlertSlideHost {
 public:
  enum class ZOrder { kKeep, kTopmost, kNotTopmost };
  virtual ~IAlertSlideHost() = default;
  virtual void StartTimer(UINT id, UINT ms) = 0;
  virtual void StopTimer(UINT id) = 0;
  // Never activates.
  virtual void Place(int x, int y, int width, int height, ZOrder z) = 0;
  virtual void ShowWithoutActivating() = 0;
  virtual void HideWindow() = 0;
  virtual void Repaint() = 0;
  // The one-second wait after the last new-message event is over.
  virtual void ShowPending() = 0;
};

class AlertSlide {
 public:
  enum State { kHidden = 0, kSlidingIn = 1, kShown = 2, kSlidingOut = 3 };
  static constexpr UINT kTimerIn = 1;
  static constexpr UINT kTimerStay = 2;
  static constexpr UINT kTimerOut = 3;
  static constexpr UINT kTimerDelay = 20;
  static constexpr UINT kDelayMs = 1000;
  static constexpr UINT kCloseTickMs = 10;
  // A bottom further than this above the work bottom counts as away.
  static constexpr int kBottomSlack = 5;

  struct Timing {
    int inMs = 400;
    int stayMs = 7000;
    int outMs = 200;
    int stepIn = 2;
    int stepOut = 4;
  };

  explicit AlertSlide(IAlertSlideHost* host) : host_(host) {}

  // The system work area less 3 px left and right and 2 px top and bottom.
  static RECT ShrinkWorkArea(const RECT& system);

  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // The stored position; X 0 means not yet placed. Sets the away flag as a
  // new window does: Y strictly between 0 and the work bottom less 5.
  void Restore(int savedX, int savedY, const RECT& workArea);
  void SetWorkArea(const RECT& workArea) { work_ = workArea; }
  // Forgets the stored position (it lies off every screen).
  void ForgetPosition();

  // A new-message event: (re)starts the one-second wait.
  void OnNewMessageEvent();
  // False when the skin is too small for one step: nothing is shown.
  bool ShowText(const Timing& timing);
  void OnTimer(UINT id);
  void CloseAtOnce();
  // The pointer rests on the alert / left it.
  void OnHover();
  void OnLeave();
  // The window moved to `windowRect` (only counts while shown).
  void OnMoved(const RECT& windowRect);
  // A drag may move only up and down and stays inside the work area.
  void ClampMoving(RECT* rect, const RECT& dragStart) const;
  bool CanStartDrag(int clientY) const { return state_ == kShown && clientY <= 16; }
  void SetStayMs(int ms) { timing_.stayMs = ms; }

  State state() const { return state_; }
  bool horizontal() const { return horizontal_; }
  bool away_from_bottom() const { return away_; }
  int saved_x() const { return saved_x_; }
  int saved_y() const { return saved_y_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int visible_width() const { return visible_w_; }
  int visible_height() const { return visible_h_; }
  int tick_in() const { return tick_in_; }
  int tick_out() const { return tick_out_; }
  const Timing& timing() const { return timing_; }
  const RECT& work_area() const { return work_; }

 private:
  void RestartStay();
  void Hide();
  void StepIn();
  void StepOut();

  IAlertSlideHost* host_;
  int width_ = 0;
  int height_ = 0;
  RECT work_{};
  State state_ = kHidden;
  bool horizontal_ = false;
  bool away_ = false;
  int saved_x_ = 0;
  int saved_y_ = 0;
  int x_ = 0;
  int y_ = 0;
  int visible_w_ = 0;
  int visible_h_ = 0;
  Timing timing_;
  int tick_in_ = 0;
  int tick_out_ = 0;
};
