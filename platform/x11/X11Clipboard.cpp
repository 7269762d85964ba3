#include "platform/x11/X11Clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>

#include "platform/Log.h"
#include "platform/text/Utf8.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(2);
constexpr size_t kReadLimit = 64 << 20;  // what we take from another program

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text)
    AppendUtf8(&out, c);
  return out;
}

// Our content going out to another program in chunks.
struct Outgoing {
  Window requestor;
  Atom property;
  Atom type;
  std::string data;
  size_t sent = 0;
  Clock::time_point deadline;
};

// A read of the other owner's content in progress.
struct Incoming {
  Atom target = None;
  bool waiting_notify = true;
  bool incr = false;
  std::unique_ptr<IncrReader> reader;
  Atom type = None;
  Clock::time_point deadline;
  bool done = false;
  bool ok = false;
  bool timed_out = false;
  std::string data;
};

// Our content going to the clipboard manager at exit.
struct Saving {
  bool started = false;
  bool done = false;
  bool ok = false;
  Clock::time_point deadline;
};

class SelectionTransport : public Clipboard {
 public:
  SelectionTransport() {
    display_ = OpenDisplayOrDie();
    int screen = DefaultScreen(display_);
    atoms_.Intern(display_, screen);
    window_ = MakeHelperWindow(display_, RootWindow(display_, screen), InputOnly);
    XSelectInput(display_, window_, PropertyChangeMask);
    // Chunks stay well under the largest request the server takes.
    chunk_ = std::max<size_t>(4096, static_cast<size_t>(XExtendedMaxRequestSize(display_)
                                                            ? XExtendedMaxRequestSize(display_)
                                                            : XMaxRequestSize(display_)) *
                                            4 / 4 -
                                        1024);
    chunk_ = std::min<size_t>(chunk_, 256 * 1024);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    XFlush(display_);
    thread_ = std::thread([this] { Run(); });
    thread_.detach();  // lives as long as the process
  }

  bool SetText(const std::string& utf8) override { return Own(Content{utf8, {}}); }
  bool SetFiles(const std::vector<std::string>& paths) override {
    return Own(Content{std::nullopt, paths});
  }
  std::optional<std::string> GetText() override {
    if (StillOwned()) {
      std::lock_guard<std::mutex> lock(mu_);
      return content_.text;
    }
    bool timed_out = false;
    if (auto text = Read(atoms_.UTF8_STRING, &timed_out)) return text;
    // An owner that did not answer is not asked again: one bounded wait.
    if (timed_out) return std::nullopt;
    if (auto text = Read(atoms_.STRING, &timed_out)) return Latin1ToUtf8(*text);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> GetFiles() override {
    if (StillOwned()) {
      std::lock_guard<std::mutex> lock(mu_);
      if (content_.files.empty()) return std::nullopt;
      return content_.files;
    }
    bool timed_out = false;
    std::optional<std::string> list = Read(atoms_.uri_list, &timed_out);
    if (!list && !timed_out) {
      // "copy\nfile:///..." from file managers that only offer this.
      list = Read(atoms_.gnome_files, &timed_out);
      if (list) {
        size_t newline = list->find('\n');
        *list = newline == std::string::npos ? std::string() : list->substr(newline + 1);
      }
    }
    if (!list) return std::nullopt;
    int skipped = 0;
    auto paths = DecodeUriList(*list, &skipped);
    if (skipped)
      platform::LogWarning(
          "x11", "the clipboard held %d entries that are not local files; they are left out",
          skipped);
    if (paths.empty()) return std::nullopt;
    return paths;
  }
  void Clear() override {
    bool was_owned;
    {
      std::lock_guard<std::mutex> lock(mu_);
      was_owned = owned_;
      owned_ = false;
      content_ = {};
    }
    if (was_owned) {
      RunOnThread([this] { XSetSelectionOwner(display_, atoms_.CLIPBOARD, None, CurrentTime); });
    }
  }

  // Asks the clipboard manager, if one runs, to take a copy of what we
  // own, so it outlives us; waits for its answer at most 2 s while the
  // clipboard thread serves it. True when it took the copy.
  bool HandOver() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!owned_ || getpid() != pid_) return false;
    }
    auto save = std::make_shared<Saving>();
    RunOnThread([this, save] {
      if (XGetSelectionOwner(display_, atoms_.CLIPBOARD) != window_ ||
          XGetSelectionOwner(display_, atoms_.CLIPBOARD_MANAGER) == None) {
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      save->started = true;
      save->deadline = Clock::now() + kWait;
      saving_ = save;
      // No target list: the manager saves every target we offer.
      XConvertSelection(display_, atoms_.CLIPBOARD_MANAGER, atoms_.SAVE_TARGETS,
                        atoms_.QV_SELECTION, window_, CurrentTime);
    });
    std::unique_lock<std::mutex> lock(mu_);
    if (!save->started) return false;
    done_cv_.wait_until(lock, save->deadline + std::chrono::milliseconds(200),
                        [&] { return save->done; });
    if (!save->done) platform::LogWarning("x11", "the clipboard manager did not answer in time");
    return save->ok;
  }

 private:
  struct Content {
    std::optional<std::string> text;
    std::vector<std::string> files;
  };

  // Asks the server: another program may have taken the clipboard a moment
  // ago, before its SelectionClear reached us.
  bool StillOwned() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!owned_) return false;
    }
    bool owner = false;
    RunOnThread(
        [this, &owner] { owner = XGetSelectionOwner(display_, atoms_.CLIPBOARD) == window_; });
    std::lock_guard<std::mutex> lock(mu_);
    if (!owner) {
      owned_ = false;
      content_ = {};
    }
    return owner;
  }

  bool Own(Content content) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      content_ = std::move(content);
      owned_ = true;
    }
    bool ok = false;
    RunOnThread([this, &ok] {
      XSetSelectionOwner(display_, atoms_.CLIPBOARD, window_, LastTime());
      ok = XGetSelectionOwner(display_, atoms_.CLIPBOARD) == window_;
    });
    if (!ok) {
      std::lock_guard<std::mutex> lock(mu_);
      owned_ = false;
    }
    return ok;
  }

  // A server time for ownership: a property change's time stamp.
  Time LastTime() {
    XChangeProperty(display_, window_, atoms_.TIMESTAMP, XA_INTEGER, 32, PropModeAppend, nullptr,
                    0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  std::optional<std::string> Read(Atom target, bool* timed_out) {
    auto read = std::make_shared<Incoming>();
    read->target = target;
    std::unique_lock<std::mutex> lock(mu_);
    // One read at a time; a second caller waits its turn, bounded as well.
    if (!reading_cv_.wait_for(lock, kWait, [&] { return !reading_; })) return std::nullopt;
    reading_ = read;
    read->deadline = Clock::now() + kWait;
    lock.unlock();
    Post([this, read] {
      XConvertSelection(display_, atoms_.CLIPBOARD, read->target, atoms_.QV_SELECTION, window_,
                        CurrentTime);
    });
    lock.lock();
    done_cv_.wait_until(lock, read->deadline + std::chrono::milliseconds(200),
                        [&] { return read->done; });
    if (!read->done || read->timed_out) {
      platform::LogWarning("x11", "the clipboard owner did not answer in time");
      *timed_out = true;
    }
    reading_.reset();
    reading_cv_.notify_all();
    if (!read->ok) return std::nullopt;
    return read->data;
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(task));
    }
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  void RunOnThread(std::function<void()> task) {
    auto done = std::make_shared<bool>(false);
    Post([this, task, done] {
      task();
      std::lock_guard<std::mutex> lock(mu_);
      *done = true;
      done_cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait_for(lock, kWait, [&] { return *done; });
  }

  void Run() {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> lock(mu_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks)
        task();
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        Handle(event);
      }
      Expire();
      XFlush(display_);
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, 100);
      uint64_t count;
      (void)!read(wake_, &count, sizeof count);
    }
  }

  void Finish(const std::shared_ptr<Incoming>& read, bool ok, std::string data = {}) {
    std::lock_guard<std::mutex> lock(mu_);
    read->done = true;
    read->ok = ok;
    read->data = std::move(data);
    done_cv_.notify_all();
  }

  std::shared_ptr<Incoming> CurrentRead() {
    std::lock_guard<std::mutex> lock(mu_);
    return reading_;
  }

  // Reads and deletes our property; false when it is not there.
  bool TakeProperty(Atom* type, std::string* data) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display_, window_, atoms_.QV_SELECTION, 0, 0x1FFFFFFF, True,
                           AnyPropertyType, &actual, &format, &count, &after, &bytes) != Success) {
      return false;
    }
    *type = actual;
    size_t unit = format == 32 ? sizeof(long) : format / 8;
    if (bytes) data->assign(reinterpret_cast<char*>(bytes), count * unit);
    if (bytes) XFree(bytes);
    return actual != None;
  }

  void Handle(const XEvent& event) {
    switch (event.type) {
      case SelectionNotify: {
        if (event.xselection.selection == atoms_.CLIPBOARD_MANAGER) {
          std::lock_guard<std::mutex> lock(mu_);
          if (!saving_) return;
          saving_->done = true;
          saving_->ok = event.xselection.property != None;
          saving_.reset();
          XDeleteProperty(display_, window_, atoms_.QV_SELECTION);
          done_cv_.notify_all();
          return;
        }
        auto read = CurrentRead();
        if (!read || !read->waiting_notify || event.xselection.requestor != window_) return;
        read->waiting_notify = false;
        if (event.xselection.property == None) return Finish(read, false);
        Atom type;
        std::string data;
        if (!TakeProperty(&type, &data)) return Finish(read, false);
        if (type == atoms_.INCR) {
          // Chunks follow, each announced by a new value of the property.
          read->incr = true;
          read->reader = std::make_unique<IncrReader>(kReadLimit);
          read->deadline = Clock::now() + kWait;
          return;
        }
        return Finish(read, true, std::move(data));
      }
      case PropertyNotify: {
        if (event.xproperty.window == window_) {
          auto read = CurrentRead();
          if (read && read->incr && event.xproperty.atom == atoms_.QV_SELECTION &&
              event.xproperty.state == PropertyNewValue) {
            Atom type;
            std::string chunk;
            TakeProperty(&type, &chunk);
            read->deadline = Clock::now() + kWait;
            if (!read->reader->Add(chunk)) {
              platform::LogWarning("x11",
                                   "a clipboard transfer was larger than %zu bytes; it is refused",
                                   kReadLimit);
              return Finish(read, false);
            }
            if (read->reader->done()) Finish(read, true, read->reader->data());
          }
          return;
        }
        // A requestor took a chunk of ours: the next one goes out.
        if (event.xproperty.state != PropertyDelete) return;
        for (auto it = outgoing_.begin(); it != outgoing_.end(); ++it) {
          if (it->requestor == event.xproperty.window && it->property == event.xproperty.atom) {
            size_t size = std::min(chunk_, it->data.size() - it->sent);
            XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data.data() + it->sent),
                            static_cast<int>(size));
            it->sent += size;
            it->deadline = Clock::now() + kWait;
            if (size == 0) {
              XSelectInput(display_, it->requestor, NoEventMask);
              outgoing_.erase(it);
            }
            return;
          }
        }
        return;
      }
      case SelectionRequest:
        Serve(event.xselectionrequest);
        return;
      case SelectionClear: {
        std::lock_guard<std::mutex> lock(mu_);
        owned_ = false;
        content_ = {};
        return;
      }
      default:
        return;
    }
  }

  void Serve(const XSelectionRequestEvent& request) {
    Atom answer = None;
    Atom property = request.property != None ? request.property : request.target;
    Content content;
    bool owned;
    {
      std::lock_guard<std::mutex> lock(mu_);
      content = content_;
      owned = owned_;
    }
    if (owned && request.selection == atoms_.CLIPBOARD) {
      std::vector<Atom> targets{atoms_.TARGETS, atoms_.TIMESTAMP};
      std::string data;
      Atom type = None;
      if (content.text) {
        targets.insert(targets.end(),
                       {atoms_.UTF8_STRING, atoms_.STRING, atoms_.TEXT, atoms_.text_plain_utf8});
      } else if (!content.files.empty()) {
        targets.insert(targets.end(), {atoms_.uri_list, atoms_.gnome_files, atoms_.UTF8_STRING});
      }
      if (request.target == atoms_.TARGETS) {
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        answer = property;
      } else if (content.text &&
                 (request.target == atoms_.UTF8_STRING || request.target == atoms_.TEXT ||
                  request.target == atoms_.text_plain_utf8)) {
        data = *content.text;
        type = request.target == atoms_.TEXT ? atoms_.UTF8_STRING : request.target;
      } else if (content.text && request.target == atoms_.STRING) {
        // Latin-1: what does not fit becomes '?'.
        for (char32_t c : DecodeUtf8(*content.text))
          data.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        type = XA_STRING;
      } else if (!content.files.empty() && request.target == atoms_.uri_list) {
        data = EncodeUriList(content.files);
        type = request.target;
      } else if (!content.files.empty() && request.target == atoms_.gnome_files) {
        data = "copy\n" + EncodeUriList(content.files);
        type = request.target;
      } else if (!content.files.empty() && request.target == atoms_.UTF8_STRING) {
        for (const auto& path : content.files)
          data += path + "\n";
        type = request.target;
      }
      if (type != None) {
        answer = property;
        if (data.size() > chunk_) {
          // Too big for one property: INCR, a chunk per deleted property.
          long size = static_cast<long>(data.size());
          XSelectInput(display_, request.requestor, PropertyChangeMask);
          XChangeProperty(display_, request.requestor, property, atoms_.INCR, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          outgoing_.push_back(Outgoing{request.requestor, property, type, std::move(data), 0,
                                       Clock::now() + kWait});
        } else {
          XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
        }
      }
    }
    AnswerSelectionRequest(display_, request, answer);
  }

  // Transfers whose other side went quiet are dropped.
  void Expire() {
    auto now = Clock::now();
    for (auto it = outgoing_.begin(); it != outgoing_.end();) {
      if (it->deadline < now) {
        platform::LogWarning(
            "x11", "a program stopped taking our clipboard data; the transfer is dropped");
        XSelectInput(display_, it->requestor, NoEventMask);
        it = outgoing_.erase(it);
      } else {
        ++it;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (saving_ && saving_->deadline < now) {
        saving_->done = true;
        saving_.reset();
        done_cv_.notify_all();
      }
    }
    auto read = CurrentRead();
    if (read && !read->done && read->deadline < now) {
      read->timed_out = true;
      Finish(read, false);
    }
  }

  Display* display_ = nullptr;
  Atoms atoms_;
  Window window_ = None;
  size_t chunk_ = 0;
  int wake_ = -1;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable done_cv_;
  std::condition_variable reading_cv_;
  std::deque<std::function<void()>> tasks_;
  Content content_;
  bool owned_ = false;
  std::shared_ptr<Incoming> reading_;
  std::shared_ptr<Saving> saving_;
  pid_t pid_ = getpid();            // a forked child owns nothing
  std::vector<Outgoing> outgoing_;  // clipboard thread only
};

std::atomic<SelectionTransport*> g_transport{nullptr};

}  // namespace

Clipboard& SelectionClipboard() {
  static auto* clipboard = [] {
    auto* made = new SelectionTransport;
    g_transport = made;
    // What we own outlives us with the clipboard manager.
    std::atexit([] { HandOverClipboard(); });
    return made;
  }();
  return *clipboard;
}

bool HandOverClipboard() {
  SelectionTransport* transport = g_transport;
  return transport && transport->HandOver();
}

}  // namespace platform::x11
