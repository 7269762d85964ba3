#pragma once
// Delivers named events to the windows that subscribed to them. Post hands
// the bag to every live subscriber as the WPARAM of the message that window
// chose (LPARAM 0), one reference per message posted; the handler runs later
// on the window's own thread and releases its reference once. A reference
// whose message cannot be posted, or is dropped undelivered because its
// window or thread died first, is released here, so a bag is always freed
// after its last holder. No operation waits for a window.
//
// Subscriptions keep the order in which windows first subscribed; a window
// has at most one entry per event name. A window that dies without
// unsubscribing keeps its entry and is skipped until it is removed.
#include <map>
#include <mutex>
#include <vector>

#include "foundation/PropertyBag.h"
#include "platform/CString.h"
#include "platform/window/Window.h"

class NotificationCenter {
 public:
  static NotificationCenter* Instance();

  void Subscribe(HWND hWnd, UINT message, const CString& eventName);
  void Unsubscribe(HWND hWnd, const CString& eventName);
  void UnsubscribeWindow(HWND hWnd);
  // Always true; a null bag posts WPARAM 0.
  bool Post(const CString& eventName, CPropertyBag* bag);

 private:
  struct Subscriber {
    HWND hWnd;
    UINT message;
  };

  NotificationCenter() = default;

  std::mutex m_lock;
  std::map<CString, std::vector<Subscriber>> m_subscriptions;
};
