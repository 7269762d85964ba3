#include "platform/threading/KernelObjects.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/files/UniqueFd.h"
#include "platform/folders/KnownFolders.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  explicit Deadline(DWORD ms)
      : infinite(ms == INFINITE), at(Clock::now() + std::chrono::milliseconds(infinite ? 0 : ms)) {}

  bool Passed() const { return !infinite && Clock::now() >= at; }

  // Milliseconds for poll(), rounded up so that a wait never ends early.
  int PollTimeout() const {
    if (infinite) return -1;
    auto left = at - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
  }

  bool infinite;
  Clock::time_point at;
};

int RetryFlock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

enum class Kind : char { kMutex = 'M', kEvent = 'E' };

class KernelObject {
 public:
  explicit KernelObject(Kind kind) : kind(kind) {}
  virtual ~KernelObject() = default;
  const Kind kind;
};

// The process-wide map of names this process has open. Its lock also
// serialises creation and the closing of named files within the process.
struct NameTable {
  std::mutex mu;
  std::map<std::string, std::weak_ptr<KernelObject>> objects;
};

NameTable& Names() {
  static auto* table = new NameTable;
  return *table;
}

// The files that stand for one named object in this process. Holding a
// shared flock on the object file says "this process has the name open";
// the lock file is held exclusively by the process that owns a mutex, or
// briefly while an event's state changes. The object file holds the kind,
// the manual-reset flag and an event's state (bytes 0, 1 and 2).
struct NamedFiles {
  ~NamedFiles() {
    std::lock_guard<std::mutex> lock(Names().mu);
    auto it = Names().objects.find(name);
    if (it != Names().objects.end() && it->second.expired()) Names().objects.erase(it);
    // The lock file goes first, so a process that sees the name free never
    // meets a lock left by this one.
    (void)lock_fd.Close();
    (void)obj_fd.Close();
  }

  std::string name;
  std::string obj_path;
  files::UniqueFd obj_fd;
  files::UniqueFd lock_fd;
};

// Object names may hold any character; file names here hold only a safe set.
std::string EncodeName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// How a named object is opened: `create` makes it when nobody has the name
// open; the rest apply only to an object made by this call.
struct NamedOptions {
  bool create = false;
  bool manual_reset = false;
  bool initial_state = false;
  bool initial_owner = false;  // a mutex: the creating thread owns it
};

struct OpenedFiles {
  std::unique_ptr<NamedFiles> files;
  bool existed = false;
  bool manual_reset = false;
  DWORD error = 0;
};

// Opens or creates the files of a name; the caller holds Names().mu and has
// checked that this process does not have the name open yet.
OpenedFiles OpenNamedFiles(const std::string& name, Kind kind, const NamedOptions& options) {
  const bool lock_if_new = kind == Kind::kMutex && options.initial_owner;
  OpenedFiles result;
  std::string encoded = EncodeName(name);
  if (name.size() > 260 || encoded.size() > 200) {
    result.error = ERROR_FILENAME_EXCED_RANGE;
    return result;
  }
  std::filesystem::path dir = RuntimeDir() / "objects";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  std::string ns_path = (dir / ".namespace").string();
  std::string obj_path = (dir / (encoded + ".obj")).string();
  std::string lock_path = (dir / (encoded + ".lck")).string();

  files::UniqueFd ns_fd(open(ns_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!ns_fd.Valid() || RetryFlock(ns_fd.Get(), LOCK_EX) != 0) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  // Every process creates and opens names under the namespace lock, so the
  // test "does anyone hold the object file" and taking our own shared lock
  // happen as one step.
  // Declared after the namespace lock, so on a failure they close before
  // it is let go.
  files::UniqueFd obj_file(open(obj_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  files::UniqueFd lock_file(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const int obj_fd = obj_file.Get();
  const int lock_fd = lock_file.Get();
  auto fail = [&](DWORD error) {
    result.error = error;
    return std::move(result);
  };
  if (obj_fd < 0 || lock_fd < 0) return fail(ERROR_ACCESS_DENIED);

  if (RetryFlock(obj_fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody has the name open: any content is a leftover.
    if (!options.create) return fail(ERROR_FILE_NOT_FOUND);
    char header[3] = {static_cast<char>(kind), static_cast<char>(options.manual_reset ? 1 : 0),
                      static_cast<char>(options.initial_state ? 1 : 0)};
    if (ftruncate(obj_fd, 0) != 0 || pwrite(obj_fd, header, 3, 0) != 3) {
      return fail(ERROR_ACCESS_DENIED);
    }
    if (lock_if_new && RetryFlock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      return fail(ERROR_ACCESS_DENIED);
    }
    if (RetryFlock(obj_fd, LOCK_SH) != 0) return fail(ERROR_ACCESS_DENIED);
    result.manual_reset = options.manual_reset;
  } else {
    if (errno != EWOULDBLOCK || RetryFlock(obj_fd, LOCK_SH) != 0) {
      return fail(ERROR_ACCESS_DENIED);
    }
    char header[3] = {};
    if (pread(obj_fd, header, 3, 0) != 3 || header[0] != static_cast<char>(kind)) {
      return fail(ERROR_INVALID_HANDLE);
    }
    result.existed = true;
    result.manual_reset = header[1] != 0;
  }
  (void)ns_fd.Close();
  result.files = std::make_unique<NamedFiles>();
  result.files->name = name;
  result.files->obj_path = obj_path;
  result.files->obj_fd = std::move(obj_file);
  result.files->lock_fd = std::move(lock_file);
  return result;
}

class EventObject : public KernelObject {
 public:
  EventObject(bool manual_reset, bool initial_state)
      : KernelObject(Kind::kEvent), manual_reset_(manual_reset), signalled_(initial_state) {
    fd_ = files::UniqueFd(eventfd(initial_state ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC));
  }
  EventObject(bool manual_reset, std::unique_ptr<NamedFiles> files)
      : KernelObject(Kind::kEvent), manual_reset_(manual_reset), files_(std::move(files)) {}
  bool valid() const { return files_ || fd_.Valid(); }
  bool named() const { return files_ != nullptr; }
  int fd() const { return fd_.Get(); }
  const std::string& path() const { return files_->obj_path; }

  bool Set() { return Change(true); }
  bool Reset() { return Change(false); }

  // True when the event is signalled; an auto-reset event is taken by the
  // caller, so exactly one waiter succeeds.
  bool TryTake() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!files_) {
      if (!signalled_) return false;
      if (!manual_reset_) {
        signalled_ = false;
        uint64_t value;
        (void)!read(fd_.Get(), &value, sizeof value);
      }
      return true;
    }
    if (RetryFlock(files_->lock_fd.Get(), LOCK_EX) != 0) return false;
    char state = 0;
    bool taken = pread(files_->obj_fd.Get(), &state, 1, 2) == 1 && state != 0;
    if (taken && !manual_reset_) {
      state = 0;
      taken = pwrite(files_->obj_fd.Get(), &state, 1, 2) == 1;
    }
    RetryFlock(files_->lock_fd.Get(), LOCK_UN);
    return taken;
  }

 private:
  bool Change(bool signalled) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!files_) {
      if (signalled_ != signalled) {
        signalled_ = signalled;
        uint64_t value = 1;
        if (signalled) {
          (void)!write(fd_.Get(), &value, sizeof value);
        } else {
          (void)!read(fd_.Get(), &value, sizeof value);
        }
      }
      return true;
    }
    if (RetryFlock(files_->lock_fd.Get(), LOCK_EX) != 0) return false;
    char state = 0;
    bool ok = pread(files_->obj_fd.Get(), &state, 1, 2) == 1;
    // Writing only on a change keeps waiters of other processes from
    // waking for nothing.
    if (ok && (state != 0) != signalled) {
      state = signalled ? 1 : 0;
      ok = pwrite(files_->obj_fd.Get(), &state, 1, 2) == 1;
    }
    RetryFlock(files_->lock_fd.Get(), LOCK_UN);
    return ok;
  }

  const bool manual_reset_;
  std::mutex mu_;
  bool signalled_ = false;
  files::UniqueFd fd_;  // unnamed: an eventfd whose count is 1 exactly while signalled
  std::unique_ptr<NamedFiles> files_;
};

class MutexObject;

// Mutexes the current thread owns, so that they are abandoned, not held
// forever, when the thread ends.
struct OwnedMutexes {
  ~OwnedMutexes();
  std::vector<std::weak_ptr<MutexObject>> list;
};
thread_local OwnedMutexes t_owned;

enum class LockResult { kLocked, kTimedOut, kFailed };

// flock has no time-out: a timed wait for a mutex held by another process
// retries with short pauses. Infinite waits block in the kernel.
LockResult LockFile(int fd, const Deadline& deadline) {
  if (deadline.infinite)
    return RetryFlock(fd, LOCK_EX) == 0 ? LockResult::kLocked : LockResult::kFailed;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) return LockResult::kFailed;
    auto now = Clock::now();
    if (now >= deadline.at) return LockResult::kTimedOut;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline.at - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
 public:
  explicit MutexObject(std::unique_ptr<NamedFiles> files)
      : KernelObject(Kind::kMutex), files_(std::move(files)) {}

  // For a creator that asked for ownership; the lock file, if any, is held.
  void TakeNewOwnership() {
    std::lock_guard<std::mutex> lock(mu_);
    owner_ = GetCurrentThreadId();
    count_ = 1;
    t_owned.list.push_back(weak_from_this());
  }

  DWORD Wait(DWORD milliseconds) {
    const DWORD me = GetCurrentThreadId();
    Deadline deadline(milliseconds);
    std::unique_lock<std::mutex> lock(mu_);
    if (owner_ == me && count_ > 0) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    while (owner_ != 0) {
      if (deadline.infinite) {
        cv_.wait(lock);
      } else if (cv_.wait_until(lock, deadline.at) == std::cv_status::timeout && owner_ != 0) {
        return WAIT_TIMEOUT;
      }
    }
    // Claimed for this thread (count 0) while the other processes are asked.
    owner_ = me;
    count_ = 0;
    if (files_) {
      lock.unlock();
      LockResult locked = LockFile(files_->lock_fd.Get(), deadline);
      lock.lock();
      if (locked != LockResult::kLocked) {
        owner_ = 0;
        cv_.notify_one();
        if (locked == LockResult::kFailed) {
          SetLastError(ERROR_ACCESS_DENIED);
          return WAIT_FAILED;
        }
        return WAIT_TIMEOUT;
      }
    }
    count_ = 1;
    bool abandoned = abandoned_;
    abandoned_ = false;
    t_owned.list.push_back(weak_from_this());
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    const DWORD me = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mu_);
    if (owner_ != me || count_ == 0) return false;
    if (--count_ == 0) {
      FreeLocked();
      auto self = weak_from_this();
      auto& list = t_owned.list;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const std::weak_ptr<MutexObject>& w) {
                                  return !w.owner_before(self) && !self.owner_before(w);
                                }),
                 list.end());
    }
    return true;
  }

  void Abandon(DWORD thread) {
    std::lock_guard<std::mutex> lock(mu_);
    if (owner_ != thread || count_ == 0) return;
    abandoned_ = true;
    FreeLocked();
  }

 private:
  void FreeLocked() {
    count_ = 0;
    owner_ = 0;
    if (files_) RetryFlock(files_->lock_fd.Get(), LOCK_UN);
    cv_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  DWORD owner_ = 0;
  unsigned count_ = 0;
  bool abandoned_ = false;
  std::unique_ptr<NamedFiles> files_;
};

OwnedMutexes::~OwnedMutexes() {
  const DWORD me = GetCurrentThreadId();
  for (auto& weak : list) {
    if (auto mutex = weak.lock()) mutex->Abandon(me);
  }
}

struct HandleTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;
};

HandleTable& Handles() {
  static auto* table = new HandleTable;
  return *table;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Handles();
  std::lock_guard<std::mutex> lock(table.mu);
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& table = Handles();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

template <typename T>
std::shared_ptr<T> LookupAs(HANDLE handle, Kind kind) {
  auto object = LookupHandle(handle);
  if (!object || object->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Creates or opens a named object; sets the last error as Win32 does.
HANDLE CreateOrOpenNamed(const char* name, Kind kind, const NamedOptions& options) {
  auto& names = Names();
  std::shared_ptr<KernelObject> object;
  bool existed = false;
  {
    std::lock_guard<std::mutex> lock(names.mu);
    auto it = names.objects.find(name);
    if (it != names.objects.end()) object = it->second.lock();
    if (object) {
      if (object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      existed = true;
    } else {
      const bool lock_if_new = kind == Kind::kMutex && options.initial_owner;
      OpenedFiles opened = OpenNamedFiles(name, kind, options);
      if (!opened.files) {
        SetLastError(opened.error);
        return nullptr;
      }
      existed = opened.existed;
      if (kind == Kind::kMutex) {
        auto mutex = std::make_shared<MutexObject>(std::move(opened.files));
        if (lock_if_new && !existed) mutex->TakeNewOwnership();
        object = mutex;
      } else {
        object = std::make_shared<EventObject>(opened.manual_reset, std::move(opened.files));
      }
      names.objects[name] = object;
    }
  }
  HANDLE handle = InsertHandle(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
  return handle;
}

}  // namespace

DWORD WaitForEventsOr(DWORD count, const HANDLE* handles, DWORD milliseconds, ExtraWait* extra) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<EventObject>> events;
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandle(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (object->kind != Kind::kEvent) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return WAIT_FAILED;
    }
    events.push_back(std::static_pointer_cast<EventObject>(object));
  }

  std::vector<pollfd> fds;
  files::UniqueFd watch;
  for (auto& event : events) {
    if (!event->named()) {
      fds.push_back({event->fd(), POLLIN, 0});
      continue;
    }
    // Named events change in a file that any process may write; inotify
    // wakes us without polling the file.
    if (!watch.Valid()) {
      watch = files::UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
      if (!watch.Valid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
      }
      fds.push_back({watch.Get(), POLLIN, 0});
    }
    if (inotify_add_watch(watch.Get(), event->path().c_str(), IN_MODIFY) < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
  }
  const size_t own_fds = fds.size();

  Deadline deadline(milliseconds);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    bool done = false;
    for (DWORD i = 0; i < count && !done; ++i) {
      if (events[i]->TryTake()) {
        result = WAIT_OBJECT_0 + i;
        done = true;
      }
    }
    int extra_wait = -1;
    if (!done && extra && extra->Ready(&extra_wait)) {
      result = WAIT_OBJECT_0 + count;
      done = true;
    }
    if (done) break;
    int timeout = deadline.PollTimeout();
    if (timeout == 0 && deadline.Passed()) {
      result = WAIT_TIMEOUT;
      break;
    }
    if (extra_wait >= 0 && (timeout < 0 || extra_wait < timeout)) timeout = extra_wait;
    fds.resize(own_fds);
    if (extra) extra->Prepare(&fds, &timeout);
    if (fds.empty() && timeout < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      result = WAIT_FAILED;
      break;
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      SetLastError(ERROR_ACCESS_DENIED);
      result = WAIT_FAILED;
      break;
    }
    if (extra) extra->Dispatch(std::span<const pollfd>(fds.data() + own_fds, fds.size() - own_fds));
    if (watch.Valid()) {
      char buffer[4096];
      while (read(watch.Get(), buffer, sizeof buffer) > 0) {
      }
    }
  }
  return result;
}

}  // namespace platform

using platform::CreateOrOpenNamed;
using platform::EventObject;
using platform::Kind;
using platform::MutexObject;

HANDLE CreateMutex(SECURITY_ATTRIBUTES*, BOOL initialOwner, const char* name) {
  if (name && *name) {
    return CreateOrOpenNamed(name, Kind::kMutex,
                             {.create = true, .initial_owner = initialOwner != 0});
  }
  auto mutex = std::make_shared<MutexObject>(nullptr);
  if (initialOwner) mutex->TakeNewOwnership();
  HANDLE handle = platform::InsertHandle(std::move(mutex));
  SetLastError(0);
  return handle;
}

HANDLE CreateEvent(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, const char* name) {
  if (name && *name) {
    return CreateOrOpenNamed(
        name, Kind::kEvent,
        {.create = true, .manual_reset = manualReset != 0, .initial_state = initialState != 0});
  }
  auto event = std::make_shared<EventObject>(manualReset != 0, initialState != 0);
  if (!event->valid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  HANDLE handle = platform::InsertHandle(std::move(event));
  SetLastError(0);
  return handle;
}

HANDLE OpenMutex(DWORD, BOOL, const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = CreateOrOpenNamed(name, Kind::kMutex, {});
  if (handle) SetLastError(0);
  return handle;
}

HANDLE OpenEvent(DWORD, BOOL, const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = CreateOrOpenNamed(name, Kind::kEvent, {});
  if (handle) SetLastError(0);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = platform::LookupAs<MutexObject>(mutex, Kind::kMutex);
  if (!object) return FALSE;
  if (!object->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

BOOL SetEvent(HANDLE event) {
  auto object = platform::LookupAs<EventObject>(event, Kind::kEvent);
  if (!object) return FALSE;
  if (!object->Set()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = platform::LookupAs<EventObject>(event, Kind::kEvent);
  if (!object) return FALSE;
  if (!object->Reset()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<platform::KernelObject> object;
  {
    auto& table = platform::Handles();
    std::lock_guard<std::mutex> lock(table.mu);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    table.objects.erase(it);
  }
  // The object, and with it the name's files, goes outside the table lock.
  object.reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = platform::LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (object->kind == Kind::kMutex) {
    return std::static_pointer_cast<MutexObject>(object)->Wait(milliseconds);
  }
  return platform::WaitForEventsOr(1, &handle, milliseconds, nullptr);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (count == 1) return WaitForSingleObject(handles[0], milliseconds);
  if (waitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  return platform::WaitForEventsOr(count, handles, milliseconds, nullptr);
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}
