/*
 * Runs a pop-up alert as a state machine driven by repeating host timers. ShowText works out the
 * tick lengths and starts the slide in, StepIn grows the window until it is full and starts the
 * stay, and the end of the stay starts StepOut, which shrinks the window until Hide resets the
 * state. The slide is vertical at the bottom of the work area and horizontal once the alert has
 * been dragged away from it. Size and work area must be set before ShowText, which computes from
 * both.
 */
#include "player/alerts/AlertSlide.h"

#include <algorithm>

using ZOrder = IAlertSlideHost::ZOrder;

RECT AlertSlide::ShrinkWorkArea(const RECT& system) {
  return RECT{system.left + 3, system.top + 2, system.right - 3, system.bottom - 2};
}

// With a work bottom of 1038 the limit is 1033: a stored 500 counts as away, a stored 1038 as
// docked.
void AlertSlide::Restore(int savedX, int savedY, const RECT& workArea) {
  work_ = workArea;
  saved_x_ = savedX;
  saved_y_ = savedY;
  away_ = savedY > 0 && savedY < work_.bottom - kBottomSlack;
}

void AlertSlide::ForgetPosition() {
  saved_x_ = 0;
  saved_y_ = 0;
  away_ = false;
}

// Events at 0, 400 and 900 ms lead to one ShowPending, at 1900 ms.
void AlertSlide::OnNewMessageEvent() {
  host_->StopTimer(kTimerDelay);
  host_->StartTimer(kTimerDelay, kDelayMs);
}

bool AlertSlide::ShowText(const Timing& timing) {
  timing_ = timing;
  switch (state_) {
    case kHidden: {
      if (saved_x_ == 0) {
        saved_x_ = work_.right - width_;
        saved_y_ = work_.bottom;
      }
      // The meaning of saved_y_ follows this flag: the top edge when away, the bottom edge when
      // docked. OnMoved stores it the same way.
      horizontal_ = away_;
      const int length = horizontal_ ? width_ : height_;
      const int stepsIn = timing_.stepIn > 0 ? length / timing_.stepIn : 0;
      const int stepsOut = timing_.stepOut > 0 ? length / timing_.stepOut : 0;
      // Height 232 with steps 2 and 4 gives 116 and 58 steps, so 400 and 200 ms both become 3 ms
      // ticks. A zero count must leave here, before the divisions.
      if (stepsIn == 0 || stepsOut == 0) return false;
      tick_in_ = timing_.inMs / stepsIn;
      tick_out_ = timing_.outMs / stepsOut;
      x_ = horizontal_ ? work_.right : saved_x_;
      y_ = saved_y_;
      visible_w_ = 0;
      visible_h_ = 0;
      host_->Place(x_, y_, 0, 0, ZOrder::kTopmost);
      host_->ShowWithoutActivating();
      host_->StartTimer(kTimerIn, static_cast<UINT>(tick_in_));
      return true;
    }
    case kSlidingIn:
      host_->Repaint();
      return true;
    case kShown:
      host_->Repaint();
      RestartStay();
      return true;
    case kSlidingOut:
      // Snaps back to full size; the state stays, so the next end of the
      // stay slides out again.
      host_->StopTimer(kTimerOut);
      if (horizontal_) {
        x_ = work_.right - width_;
        visible_w_ = width_;
      } else {
        y_ = saved_y_ - height_;
        visible_h_ = height_;
      }
      host_->Place(x_, y_, width_, height_, ZOrder::kTopmost);
      host_->Repaint();
      RestartStay();
      return true;
  }
  return false;
}

void AlertSlide::OnTimer(UINT id) {
  switch (id) {
    case kTimerIn:
      StepIn();
      break;
    case kTimerStay:
      // Host timers repeat, so a wait that should end once stops itself.
      host_->StopTimer(kTimerStay);
      host_->StartTimer(kTimerOut, static_cast<UINT>(tick_out_));
      break;
    case kTimerOut:
      StepOut();
      break;
    case kTimerDelay:
      host_->StopTimer(kTimerDelay);
      host_->ShowPending();
      break;
    default:
      break;
  }
}

void AlertSlide::StepIn() {
  state_ = kSlidingIn;
  if (horizontal_) {
    visible_h_ = height_;
    if (visible_w_ < width_) {
      x_ -= timing_.stepIn;
      visible_w_ += timing_.stepIn;
    } else {
      host_->StopTimer(kTimerIn);
      RestartStay();
      visible_w_ = width_;
      state_ = kShown;
    }
  } else {
    visible_w_ = width_;
    if (visible_h_ < height_) {
      y_ -= timing_.stepIn;
      visible_h_ += timing_.stepIn;
    } else {
      host_->StopTimer(kTimerIn);
      RestartStay();
      // A step can overshoot an odd size, so the exact one is set.
      visible_h_ = height_;
      state_ = kShown;
    }
  }
  host_->Place(x_, y_, visible_w_, visible_h_, ZOrder::kKeep);
}

void AlertSlide::StepOut() {
  // Set before Hide can run, because Hide picks the timer to stop by state.
  state_ = kSlidingOut;
  if (horizontal_) {
    visible_h_ = height_;
    if (visible_w_ < 1) {
      visible_w_ = 0;
      Hide();
      return;
    }
    x_ += timing_.stepOut;
    visible_w_ = std::max(0, visible_w_ - timing_.stepOut);
  } else {
    visible_w_ = width_;
    if (visible_h_ < 1) {
      visible_h_ = 0;
      Hide();
      return;
    }
    y_ += timing_.stepOut;
    visible_h_ = std::max(0, visible_h_ - timing_.stepOut);
  }
  host_->Place(x_, y_, visible_w_, visible_h_, ZOrder::kNotTopmost);
}

void AlertSlide::Hide() {
  switch (state_) {
    case kSlidingIn:
      host_->StopTimer(kTimerIn);
      break;
    case kShown:
      host_->StopTimer(kTimerStay);
      break;
    case kSlidingOut:
      host_->StopTimer(kTimerOut);
      break;
    case kHidden:
      break;
  }
  host_->Place(x_, y_, 0, 0, ZOrder::kNotTopmost);
  host_->HideWindow();
  state_ = kHidden;
}

void AlertSlide::RestartStay() {
  host_->StopTimer(kTimerStay);
  // A stay of 0 starts no timer, so the alert remains until it is closed.
  if (timing_.stayMs != 0) host_->StartTimer(kTimerStay, static_cast<UINT>(timing_.stayMs));
}

void AlertSlide::CloseAtOnce() {
  host_->StopTimer(kTimerStay);
  host_->StopTimer(kTimerIn);
  // Height 232 gives a step of 231: a docked alert goes to 1, then 0, then hides, in three ticks
  // of 10 ms.
  timing_.stepOut = std::max(1, height_ - 1);
  host_->StartTimer(kTimerOut, kCloseTickMs);
}

void AlertSlide::OnHover() {
  if (state_ == kShown) host_->StopTimer(kTimerStay);
}

void AlertSlide::OnLeave() {
  if (state_ == kShown) RestartStay();
}

void AlertSlide::OnMoved(const RECT& windowRect) {
  if (state_ != kShown) return;
  x_ = windowRect.left;
  y_ = windowRect.top;
  saved_x_ = windowRect.left;
  // A docked alert stores its bottom edge, so the next slide starts there and rises by its height.
  if (windowRect.bottom < work_.bottom - kBottomSlack) {
    away_ = true;
    horizontal_ = true;
    saved_y_ = windowRect.top;
  } else {
    away_ = false;
    horizontal_ = false;
    saved_y_ = windowRect.bottom;
  }
  RestartStay();
}

void AlertSlide::ClampMoving(RECT* rect, const RECT& dragStart) const {
  rect->left = dragStart.left;
  rect->right = dragStart.right;
  const int height = height_;
  if (rect->bottom > work_.bottom) {
    rect->bottom = work_.bottom;
    rect->top = rect->bottom - height;
  }
  if (rect->top < work_.top) {
    rect->top = work_.top;
    rect->bottom = rect->top + height;
  }
  // Restores the fixed height whichever edge was clamped. The top is checked last, so it wins when
  // both limits are crossed.
  rect->bottom = rect->top + height;
}
