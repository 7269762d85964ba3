/*
 * Keeps a list of window and message pairs per event name and posts each event to the windows on
 * its list. Subscribe, Unsubscribe, UnsubscribeWindow and Post all work under the same lock, so a
 * list cannot change while an event goes out. Post takes a bag reference before each message, and
 * that reference then belongs to the message until a handler or the drop callback releases it.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>

namespace {

// Gives back the reference of a message that was queued but never delivered; its WPARAM is the bag
// pointer Post put there.
void ReleaseDroppedBag(UINT, WPARAM wParam, LPARAM) {
  reinterpret_cast<CPropertyBag*>(wParam)->Release();
}

}  // namespace

NotificationCenter* NotificationCenter::Instance() {
  // Kept until the process ends: windows of any thread may still post or
  // unsubscribe while it exits.
  static NotificationCenter* instance = new NotificationCenter;
  return instance;
}

void NotificationCenter::Subscribe(HWND hWnd, UINT message, const CString& eventName) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto& subscribers = m_subscriptions[eventName];
  // Subscribing again only changes the message, so the window keeps its place and gets one post
  // per event.
  for (auto& subscriber : subscribers) {
    if (subscriber.hWnd == hWnd) {
      subscriber.message = message;
      return;
    }
  }
  subscribers.push_back({hWnd, message});
}

void NotificationCenter::Unsubscribe(HWND hWnd, const CString& eventName) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_subscriptions.find(eventName);
  if (it == m_subscriptions.end()) return;
  auto& subscribers = it->second;
  subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                   [hWnd](const Subscriber& s) { return s.hWnd == hWnd; }),
                    subscribers.end());
  if (subscribers.empty()) m_subscriptions.erase(it);
}

void NotificationCenter::UnsubscribeWindow(HWND hWnd) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
    auto& subscribers = it->second;
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [hWnd](const Subscriber& s) { return s.hWnd == hWnd; }),
                      subscribers.end());
    // Erasing returns the next valid iterator; advancing an erased one would be undefined.
    it = subscribers.empty() ? m_subscriptions.erase(it) : std::next(it);
  }
}

bool NotificationCenter::Post(const CString& eventName, CPropertyBag* bag) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_subscriptions.find(eventName);
  if (it == m_subscriptions.end()) return true;
  for (const auto& subscriber : it->second) {
    // A subscription with message 0 stays listed but receives nothing.
    if (subscriber.message == 0 || !IsWindow(subscriber.hWnd)) continue;
    if (!bag) {
      PostMessage(subscriber.hWnd, subscriber.message, 0, 0);
      continue;
    }
    // The reference must be taken before posting: the window's thread may handle the message and
    // release the bag before the post call returns.
    bag->AddRef();
    // The window may die between the check and the post, or its queue may
    // be full: the reference taken for that message goes back at once.
    if (!platform::PostMessageWithDrop(subscriber.hWnd, subscriber.message,
                                       reinterpret_cast<WPARAM>(bag), 0, &ReleaseDroppedBag)) {
      bag->Release();
    }
  }
  return true;
}
