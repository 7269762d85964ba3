/*
 * Counts ShowCursor calls per thread in its queue, where other threads can read them.
 */
#include "platform/window/WindowCore.h"

using namespace platform::window_core;

int ShowCursor(BOOL show) {
  // fetch_add returns the old count, hence the second addition.
  return CurrentQueue()->cursor_count.fetch_add(show ? 1 : -1) + (show ? 1 : -1);
}

int platform::CursorDisplayCount(DWORD threadId) {
  auto queue = QueueOfThread(threadId);
  return queue ? queue->cursor_count.load() : 0;
}
