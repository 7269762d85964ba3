#pragma once
// Owns the one pop-up alert of the chosen style ("AlertStyle": 0 large, 1
// mini, 2 none) and replaces it when the style changes, carrying a message
// on screen over to the new one. It does not decide when an alert shows:
// the alert does, on the message list's event. One per program, made on
// first use; UI thread only.
#include <memory>

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

class CPopupAlertWnd;

class CAlertManager {
 public:
  enum Style : int { kLarge = 0, kMini = 1, kNone = 2 };

  static CAlertManager* Instance();
  // Destroys the alert's window and the manager; safe when there is none.
  static void DestroyInstance();

  // Applies the stored style when there is no alert yet.
  void SetOwner(HWND owner);
  // 2 changes nothing at all; 0 and 1 recreate the alert (also for the
  // current style) and store the style; other values leave no alert.
  void SetStyle(int style);
  // Seconds the alert stays (0: until closed); negative changes nothing.
  void SetAlertDuration(int seconds);

  int Style() const { return style_; }
  HWND Owner() const { return owner_; }
  CPopupAlertWnd* Popup() const { return popup_.get(); }

 private:
  CAlertManager();
  ~CAlertManager();

  HWND owner_ = nullptr;
  std::unique_ptr<CPopupAlertWnd> popup_;
  int style_ = kLarge;
};
