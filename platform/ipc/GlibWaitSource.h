#pragma once
// A GLib main context served by every wait of the thread while this lives:
// GetMessage, MsgWaitForMultipleObjects, modal loops. The context is
// acquired for the thread, so its sources (D-Bus calls and replies, signal
// callbacks) run here and nowhere else. Nested waits serve it too; GLib
// keeps a source that is running from being entered again.
#include <gio/gio.h>

#include <vector>

#include "platform/window/WaitSource.h"

namespace platform::ipc {

class GlibWaitSource : public WaitSource {
 public:
  explicit GlibWaitSource(GMainContext* context);
  ~GlibWaitSource() override;
  GlibWaitSource(const GlibWaitSource&) = delete;
  GlibWaitSource& operator=(const GlibWaitSource&) = delete;

  GMainContext* context() const { return context_; }
  // The source serving `context` on the calling thread, or null.
  static GlibWaitSource* ForContext(GMainContext* context);

  void Prepare(std::vector<pollfd>* fds, int* timeout_ms) override;
  void Dispatch(std::span<const pollfd> fds) override;

 private:
  GMainContext* context_;
  bool acquired_;
  GlibWaitSource* outer_;
  gint priority_ = 0;
  std::vector<GPollFD> polled_ = std::vector<GPollFD>(8);
  int used_ = 0;
};

}  // namespace platform::ipc
