/*
 * Gives a thread its own GLib main context and runs it by hand. The constructor makes it the
 * thread's default, so GDBus subscriptions made there afterwards deliver into it, and the
 * destructor has to run on that same thread.
 */
#include "automation/EventContext.h"

#include <gio/gio.h>

namespace automation {

EventContext::EventContext() : context_(g_main_context_new()) {
  g_main_context_push_thread_default(static_cast<GMainContext*>(context_));
}

EventContext::~EventContext() {
  auto* context = static_cast<GMainContext*>(context_);
  // What is still queued is let go (subscriptions end their data here).
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

bool EventContext::Pump(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto* context = static_cast<GMainContext*>(context_);
  bool expired = false;
  // The timer sits in the same context as the events, so it also wakes the blocking iteration
  // below when no event comes.
  GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, context);
  bool held = false;
  while (!(held = done()) && !expired)
    g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return held;
}

void EventContext::PumpPending() {
  auto* context = static_cast<GMainContext*>(context_);
  while (g_main_context_iteration(context, FALSE)) {
  }
}

}  // namespace automation
