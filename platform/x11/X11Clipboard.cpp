#include "platform/x11/X11Clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "platform/Log.h"
#include "platform/text/Utf8.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Property.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(2);
constexpr size_t kReadLimit = 64 << 20;  // what we take from another program
// Events handled before our own tasks get their turn again: a peer's flood
// is served in batches, and a caller of ours never waits behind all of it.
constexpr int kEventsPerRound = 64;

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text)
    AppendUtf8(&out, c);
  return out;
}

// Latin-1: what does not fit becomes '?'. Decoded in place: a whole
// UTF-32 copy of a large clipboard would cost four times its size.
std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, i);
    out.push_back(step.code < 0x100 ? static_cast<char>(step.code) : '?');
    i += step.length;
  }
  return out;
}

// What we own. It never changes once made, so every transfer shares it.
struct Content {
  std::optional<std::string> text;
  std::vector<std::string> files;
  // Its other forms (Latin-1, uri-lists), made on the first request for
  // each and shared by every transfer after it. Clipboard thread only.
  mutable std::vector<std::pair<Atom, std::shared_ptr<const std::string>>> forms;
};

// Our content going out to another program in chunks.
struct Outgoing {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> data;  // shared with the content
  size_t sent = 0;
  Clock::time_point deadline;
};

// A read of the other owner's content in progress. The clipboard thread
// alone touches the fields above `done`; those from `done` on are guarded
// by the transport's mutex.
struct Incoming {
  Atom target = None;
  bool waiting_notify = true;
  bool incr = false;
  std::unique_ptr<IncrReader> reader;
  Clock::time_point deadline;
  bool done = false;  // also once the reader gave up: nothing more is read for it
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

  bool SetText(const std::string& utf8) override { return Own(Content{utf8, {}, {}}); }
  bool SetFiles(const std::vector<std::string>& paths) override {
    return Own(Content{std::nullopt, paths, {}});
  }
  std::optional<std::string> GetText() override {
    if (auto ours = Ours()) return ours->text;
    bool timed_out = false;
    if (auto text = Read(atoms_.UTF8_STRING, &timed_out)) return text;
    // An owner that did not answer is not asked again: one bounded wait.
    if (timed_out) return std::nullopt;
    if (auto text = Read(atoms_.STRING, &timed_out)) return Latin1ToUtf8(*text);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> GetFiles() override {
    if (auto ours = Ours()) {
      if (ours->files.empty()) return std::nullopt;
      return ours->files;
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
    if (skipped) {
      platform::LogWarning("x11", "the clipboard held %d entries that are not local files or whose names are too long; "
          "they are left out",
          skipped);
    }
    if (paths.empty()) return std::nullopt;
    return paths;
  }
  void Clear() override {
    bool was_owned;
    {
      std::lock_guard<std::mutex> lock(mu_);
      was_owned = content_ != nullptr;
      content_.reset();
      ++claim_;
    }
    // Nothing to wait for: a later claim of ours is queued behind this.
    if (was_owned) {
      Post([this] {
        // At our claim's time, so a later owner's claim is left alone.
        if (claimed_at_ != CurrentTime)
          XSetSelectionOwner(display_, atoms_.CLIPBOARD, None, claimed_at_);
      });
    }
  }

  // Asks the clipboard manager, if one runs, to take a copy of what we
  // own, so it outlives us; waits for its answer at most 2 s while the
  // clipboard thread serves it. True when it took the copy.
  bool HandOver() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!content_ || getpid() != pid_) return false;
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

  // Parks the clipboard thread for good before the process tears itself
  // down: left running, it would expire transfers, log and take X errors
  // while exit frees what those calls use. Waits at most 2 s for it.
  void Stop() {
    std::unique_lock<std::mutex> lock(mu_);
    if (getpid() != pid_) return;  // a forked child has no such thread
    stopping_ = true;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    done_cv_.wait_for(lock, kWait, [&] { return stopped_; });
  }

 private:
  // What we own, or null. Asks the server: another program may have taken
  // the clipboard a moment ago, before its SelectionClear reached us. When
  // the clipboard thread does not answer in time (a peer keeps it busy),
  // what we own stays ours: only the server or a SelectionClear says that
  // we lost it, a slow peer does not.
  std::shared_ptr<const Content> Ours() {
    uint64_t claim;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!content_) return nullptr;
      claim = claim_;
    }
    std::optional<bool> owner =
        Ask<bool>([this] { return XGetSelectionOwner(display_, atoms_.CLIPBOARD) == window_; });
    std::lock_guard<std::mutex> lock(mu_);
    if (owner && !*owner) {
      if (claim_ == claim) content_.reset();
      return nullptr;
    }
    return content_;
  }

  // Takes the clipboard with this content. When the clipboard thread is
  // too busy to answer in time, the claim stays queued and is made once
  // the thread is free: the content counts as ours until then.
  bool Own(Content content) {
    auto shared = std::make_shared<const Content>(std::move(content));
    uint64_t claim;
    {
      std::lock_guard<std::mutex> lock(mu_);
      content_ = shared;
      claim = ++claim_;
    }
    std::optional<bool> owned = Ask<bool>([this, claim] {
      Time when = LastTime();
      XSetSelectionOwner(display_, atoms_.CLIPBOARD, window_, when);
      bool ok = XGetSelectionOwner(display_, atoms_.CLIPBOARD) == window_;
      if (ok) claimed_at_ = when;
      std::lock_guard<std::mutex> lock(mu_);
      if (claim_ == claim && !ok) content_.reset();
      return ok;
    });
    return owned.value_or(true);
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
    auto give_up = read->deadline + std::chrono::milliseconds(200);
    lock.unlock();
    Post([this, read] {
      XConvertSelection(display_, atoms_.CLIPBOARD, read->target, atoms_.QV_SELECTION, window_,
                        CurrentTime);
    });
    lock.lock();
    done_cv_.wait_until(lock, give_up, [&] { return read->done; });
    if (!read->done || read->timed_out) {
      platform::LogWarning("x11", "the clipboard owner did not answer in time");
      *timed_out = true;
    }
    read->done = true;
    reading_.reset();
    reading_cv_.notify_all();
    if (!read->ok) return std::nullopt;
    return std::move(read->data);
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(task));
    }
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  // Runs `task` on the clipboard thread and returns its answer, or nothing
  // when it does not come within 2 s. The task may run after that, when
  // the caller is gone: it hands its answer over in state it shares, never
  // through the caller's frame.
  template <typename Result>
  std::optional<Result> Ask(std::function<Result()> task) {
    struct Reply {
      bool done = false;
      Result value{};
    };
    auto reply = std::make_shared<Reply>();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return std::nullopt;  // no one would run it
    }
    Post([this, task = std::move(task), reply] {
      Result value = task();
      std::lock_guard<std::mutex> lock(mu_);
      reply->value = std::move(value);
      reply->done = true;
      done_cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    if (!done_cv_.wait_for(lock, kWait, [&] { return reply->done; })) {
      platform::LogWarning("x11", "the clipboard thread did not answer within 2 s; another program keeps it busy");
      return std::nullopt;
    }
    return std::move(reply->value);
  }

  // Whether a task without an answer ran within 2 s.
  bool RunOnThread(std::function<void()> task) {
    return Ask<bool>([task = std::move(task)] {
             task();
             return true;
           })
        .has_value();
  }

  void Run() {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) {
          stopped_ = true;
          done_cv_.notify_all();
          return;
        }
        tasks.swap(tasks_);
      }
      for (auto& task : tasks)
        task();
      int handled = 0;
      while (handled < kEventsPerRound && XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        Handle(event);
        ++handled;
      }
      Expire();
      XFlush(display_);
      if (handled == kEventsPerRound) continue;  // more are waiting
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

  // The read in progress; null once it ended or its reader gave up.
  std::shared_ptr<Incoming> CurrentRead() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!reading_ || reading_->done) return nullptr;
    return reading_;
  }

  // Reads and deletes our property, at most `limit` bytes of it.
  PropertyRead TakeProperty(size_t limit, PropertyValue* value) {
    return ReadProperty(display_, window_, atoms_.QV_SELECTION, limit, AfterRead::kDelete, value);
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
        if (event.xselection.requestor != window_) return;
        auto read = CurrentRead();
        if (!read || !read->waiting_notify || event.xselection.target != read->target) {
          // The answer to a read that was given up: dropped unread.
          if (event.xselection.property == atoms_.QV_SELECTION)
            XDeleteProperty(display_, window_, atoms_.QV_SELECTION);
          return;
        }
        read->waiting_notify = false;
        if (event.xselection.property == None) return Finish(read, false);
        PropertyValue value;
        PropertyRead got = TakeProperty(kReadLimit, &value);
        if (got == PropertyRead::kTooLarge) {
          platform::LogWarning("x11", "the clipboard owner offered more than %zu bytes in one piece; it is refused",
              kReadLimit);
        }
        if (got != PropertyRead::kRead) return Finish(read, false);
        if (value.type == atoms_.INCR) {
          // Chunks follow, each announced by a new value of the property.
          read->incr = true;
          read->reader = std::make_unique<IncrReader>(kReadLimit);
          read->deadline = Clock::now() + kWait;
          return;
        }
        return Finish(read, true, std::move(value.data));
      }
      case PropertyNotify: {
        if (event.xproperty.window == window_) {
          auto read = CurrentRead();
          if (read && read->incr && event.xproperty.atom == atoms_.QV_SELECTION &&
              event.xproperty.state == PropertyNewValue) {
            PropertyValue chunk;
            PropertyRead got = TakeProperty(kReadLimit - read->reader->data().size(), &chunk);
            read->deadline = Clock::now() + kWait;
            if (got == PropertyRead::kTooLarge ||
                (got == PropertyRead::kRead && !read->reader->Add(chunk.data))) {
              platform::LogWarning("x11", "a clipboard transfer was larger than %zu bytes; it is refused", kReadLimit);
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
            size_t size = std::min(chunk_, it->data->size() - it->sent);
            XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data->data() + it->sent),
                            static_cast<int>(size));
            it->sent += size;
            it->deadline = Clock::now() + kWait;
            if (size == 0) EndTransfer(it);
            return;
          }
        }
        return;
      }
      case SelectionRequest:
        Serve(event.xselectionrequest);
        return;
      case SelectionClear: {
        // One that predates our last claim is about an older one (our own
        // Clear(), say) and reached us late.
        if (static_cast<int32_t>(event.xselectionclear.time - claimed_at_) < 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        content_.reset();
        return;
      }
      default:
        return;
    }
  }

  void Serve(const XSelectionRequestEvent& request) {
    Atom property = request.property != None ? request.property : request.target;
    std::shared_ptr<const Content> content;
    {
      std::lock_guard<std::mutex> lock(mu_);
      content = content_;
    }
    Atom answer = None;
    if (content && request.selection == atoms_.CLIPBOARD)
      answer = Offer(request, property, content);
    AnswerSelectionRequest(display_, request, answer);
  }

  // Puts our content for the request on its property; the property, or
  // None when we refuse.
  Atom Offer(const XSelectionRequestEvent& request,
             Atom property,
             const std::shared_ptr<const Content>& content) {
    if (request.target == atoms_.TARGETS) {
      std::vector<Atom> targets{atoms_.TARGETS, atoms_.TIMESTAMP};
      if (content->text) {
        targets.insert(targets.end(),
                       {atoms_.UTF8_STRING, atoms_.STRING, atoms_.TEXT, atoms_.text_plain_utf8});
      } else if (!content->files.empty()) {
        targets.insert(targets.end(), {atoms_.uri_list, atoms_.gnome_files, atoms_.UTF8_STRING});
      }
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      return property;
    }
    Atom type = None;
    std::shared_ptr<const std::string> data = Form(content, request.target, &type);
    if (!data) return None;
    if (data->size() <= chunk_) {
      XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()),
                      static_cast<int>(data->size()));
      return property;
    }
    // Too big for one property: INCR, a chunk per deleted property.
    if (!RoomForTransfer(request.requestor, property)) return None;
    long size = static_cast<long>(data->size());
    XSelectInput(display_, request.requestor, PropertyChangeMask);
    XChangeProperty(display_, request.requestor, property, atoms_.INCR, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    outgoing_.push_back(
        Outgoing{request.requestor, property, type, std::move(data), 0, Clock::now() + kWait});
    return property;
  }

  // The content as `target` asks for it, or null when it has no such
  // form. The text goes out as it stands; the other forms are made once.
  std::shared_ptr<const std::string> Form(const std::shared_ptr<const Content>& content,
                                          Atom target,
                                          Atom* type) {
    const Content& c = *content;
    if (c.text && (target == atoms_.UTF8_STRING || target == atoms_.TEXT ||
                   target == atoms_.text_plain_utf8)) {
      *type = target == atoms_.TEXT ? atoms_.UTF8_STRING : target;
      // Shares the content's ownership: the text lives while a transfer does.
      return std::shared_ptr<const std::string>(content, &*c.text);
    }
    bool text_form = c.text && target == XA_STRING;
    bool file_form =
        !c.files.empty() &&
        (target == atoms_.uri_list || target == atoms_.gnome_files || target == atoms_.UTF8_STRING);
    if (!text_form && !file_form) return nullptr;
    *type = target;
    for (const auto& [atom, form] : c.forms) {
      if (atom == target) return form;
    }
    std::string made;
    if (text_form) {
      made = Utf8ToLatin1(*c.text);
    } else if (target == atoms_.uri_list) {
      made = EncodeUriList(c.files);
    } else if (target == atoms_.gnome_files) {
      made = "copy\n" + EncodeUriList(c.files);
    } else {
      for (const auto& path : c.files)
        made += path + "\n";
    }
    auto form = std::make_shared<const std::string>(std::move(made));
    c.forms.emplace_back(target, form);
    return form;
  }

  // Whether one more transfer may start. A requestor that does not take
  // its chunks holds its place until it is given up, so the caps bound
  // what stalled readers cost; beyond them the requestor may ask again.
  bool RoomForTransfer(Window requestor, Atom property) {
    int theirs = 0;
    for (const auto& transfer : outgoing_) {
      if (transfer.requestor != requestor) continue;
      if (transfer.property == property) return false;  // one transfer per property
      ++theirs;
    }
    if (theirs < kTransfersPerRequestor &&
        outgoing_.size() < static_cast<size_t>(kTransfersInAll)) {
      return true;
    }
    if (!refusing_) {
      platform::LogWarning("x11", "programs ask for more clipboard transfers than we run at once; the rest are refused");
      refusing_ = true;
    }
    return false;
  }

  void EndTransfer(std::vector<Outgoing>::iterator it) {
    Window requestor = it->requestor;
    outgoing_.erase(it);
    refusing_ = false;
    for (const auto& transfer : outgoing_) {
      if (transfer.requestor == requestor) return;  // its other transfers need the events
    }
    XSelectInput(display_, requestor, NoEventMask);
  }

  // Transfers whose other side went quiet are dropped.
  void Expire() {
    auto now = Clock::now();
    int dropped = 0;
    for (size_t i = 0; i < outgoing_.size();) {
      if (outgoing_[i].deadline < now) {
        EndTransfer(outgoing_.begin() + static_cast<long>(i));
        ++dropped;
      } else {
        ++i;
      }
    }
    if (dropped) {
      platform::LogWarning("x11", "clipboard transfers given up, their programs took no data for 2 s: %d", dropped);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (saving_ && saving_->deadline < now) {
        saving_->done = true;
        saving_.reset();
        done_cv_.notify_all();
      }
    }
    if (auto read = CurrentRead(); read && read->deadline < now) {
      std::lock_guard<std::mutex> lock(mu_);
      read->timed_out = true;
      read->done = true;
      done_cv_.notify_all();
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
  std::shared_ptr<const Content> content_;  // null: we own nothing
  uint64_t claim_ = 0;   // counts Own() and Clear(): a late answer about an older claim is void
  Time claimed_at_ = 0;  // clipboard thread only: the server time of our last claim
  std::shared_ptr<Incoming> reading_;
  std::shared_ptr<Saving> saving_;
  bool stopping_ = false;           // the process is exiting: the thread ends
  bool stopped_ = false;            // and has ended
  pid_t pid_ = getpid();            // a forked child owns nothing
  std::vector<Outgoing> outgoing_;  // clipboard thread only
  bool refusing_ = false;           // clipboard thread only: the caps were logged
};

std::atomic<SelectionTransport*> g_transport{nullptr};

}  // namespace

Clipboard& SelectionClipboard() {
  static auto* clipboard = [] {
    auto* made = new SelectionTransport;
    g_transport = made;
    // What we own outlives us with the clipboard manager; then the thread
    // stops before the rest of the process goes.
    std::atexit([] {
      HandOverClipboard();
      if (SelectionTransport* transport = g_transport) transport->Stop();
    });
    return made;
  }();
  return *clipboard;
}

bool HandOverClipboard() {
  SelectionTransport* transport = g_transport;
  return transport && transport->HandOver();
}

}  // namespace platform::x11
