/*
 * Joins a GLib main context to the thread's waits: Prepare adds its descriptors and timeout to a
 * wait, and Dispatch returns the poll results and runs what is ready. Live sources form a
 * per-thread list, which ForContext searches.
 */
#include "platform/ipc/GlibWaitSource.h"

namespace platform::ipc {

namespace {
// The sources of this thread, newest first through outer_.
thread_local GlibWaitSource* t_newest = nullptr;
}  // namespace

GlibWaitSource::GlibWaitSource(GMainContext* context)
    : context_(g_main_context_ref(context)),
      acquired_(g_main_context_acquire(context)),
      outer_(t_newest) {
  t_newest = this;
  AddWaitSource(this);
}

GlibWaitSource::~GlibWaitSource() {
  RemoveWaitSource(this);
  // Searches the whole list, so a source that is not the newest can go first.
  for (GlibWaitSource** link = &t_newest; *link; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
  if (acquired_) g_main_context_release(context_);
  g_main_context_unref(context_);
}

GlibWaitSource* GlibWaitSource::ForContext(GMainContext* context) {
  for (GlibWaitSource* source = t_newest; source; source = source->outer_) {
    if (source->context_ == context) return source;
  }
  return nullptr;
}

void GlibWaitSource::Prepare(std::vector<pollfd>* fds, int* timeout_ms) {
  used_ = 0;
  // Acquiring fails while another thread owns the context; the source then adds nothing to the
  // wait.
  if (!acquired_) return;
  g_main_context_prepare(context_, &priority_);
  int timeout = -1;
  int count;
  // The query returns the number of slots it needs: with 8 slots and 11 descriptors the array
  // grows to 11 and the query runs again.
  while ((count = g_main_context_query(context_, priority_, &timeout, polled_.data(),
                                       static_cast<int>(polled_.size()))) >
         static_cast<int>(polled_.size())) {
    polled_.resize(static_cast<size_t>(count));
  }
  used_ = count;
  for (int i = 0; i < count; ++i) {
    fds->push_back(pollfd{polled_[i].fd, static_cast<short>(polled_[i].events), 0});
  }
  // A negative timeout means no limit, so the shorter of the real limits wins.
  if (timeout >= 0 && (*timeout_ms < 0 || timeout < *timeout_ms)) *timeout_ms = timeout;
}

void GlibWaitSource::Dispatch(std::span<const pollfd> fds) {
  if (!acquired_) return;
  // A dispatch may run a nested wait that prepares this context again, so
  // the polled set is copied first.
  std::vector<GPollFD> polled(polled_.begin(), polled_.begin() + used_);
  for (size_t i = 0; i < polled.size() && i < fds.size(); ++i) {
    polled[i].revents = static_cast<gushort>(fds[i].revents);
  }
  if (g_main_context_check(context_, priority_, polled.data(), static_cast<gint>(polled.size()))) {
    g_main_context_dispatch(context_);
  }
}

}  // namespace platform::ipc
