#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <locale.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/folders/KnownFolders.h"
#include "platform/text/Utf8.h"

namespace {

namespace fs = std::filesystem;

// How long a call waits for another process's transaction before it gives up.
constexpr int kBusyTimeoutMs = 10000;
constexpr int64_t kRootKeyId = 1;

// Internal failure carrying the status that the public function returns.
struct RegFailure {
  LSTATUS status;
};

[[noreturn]] void Fail(LSTATUS status) {
  throw RegFailure{status};
}

LSTATUS StatusFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
      return ERROR_BADDB;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

void Check(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(StatusFromSqlite(rc));
}

// Runs `sql`, waiting out a busy answer that SQLite gives without calling its
// busy handler (switching the journal mode while another process opens the
// same new file does that).
int ExecWaiting(sqlite3* db, const char* sql) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// --- Names -----------------------------------------------------------------

locale_t Utf8Locale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// The form in which names are compared: upper case, as Windows compares
// registry names. Bytes that are not valid UTF-8 are kept as they are.
std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  locale_t locale = Utf8Locale();
  size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      ++i;
      continue;
    }
    const platform::Utf8Step step = platform::DecodeUtf8At(name, i);
    if (!step.valid) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const uint32_t cp = step.code;
    uint32_t upper =
        locale ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(cp), locale)) : cp;
    platform::AppendUtf8(&out, upper);
    i += step.length;
  }
  return out;
}

// Splits a subkey path into its elements. One trailing backslash names the
// same key; a leading backslash or an empty element is not a key path.
std::vector<std::string_view> SplitSubKey(const char* subKey) {
  std::vector<std::string_view> parts;
  if (!subKey || !*subKey) return parts;
  std::string_view rest(subKey);
  if (rest.front() == '\\') Fail(ERROR_BAD_PATHNAME);
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    size_t slash = rest.find('\\');
    std::string_view part = rest.substr(0, slash);
    if (part.empty()) Fail(ERROR_BAD_PATHNAME);
    if (part.size() > kMaxRegistryKeyName) Fail(ERROR_INVALID_PARAMETER);
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

std::string_view ValueName(const char* name) {
  std::string_view view = name ? std::string_view(name) : std::string_view();
  if (view.size() > kMaxRegistryValueName) Fail(ERROR_INVALID_PARAMETER);
  return view;
}

int64_t NowFileTime() {
  using namespace std::chrono;
  int64_t ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return ticks + 116444736000000000LL;
}

void ToFileTime(int64_t ticks, FILETIME* out) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

// Copies a name into a caller's buffer of `*length` bytes (room for the NUL
// included); on success `*length` becomes the name's length.
void CopyName(const std::string& name, char* buffer, DWORD* length) {
  if (!buffer || !length) Fail(ERROR_INVALID_PARAMETER);
  if (name.size() >= *length) Fail(ERROR_MORE_DATA);
  memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *length = static_cast<DWORD>(name.size());
}

// Copies value data the way RegQueryValueEx and RegEnumValue report it.
void CopyData(const void* bytes, size_t count, BYTE* data, DWORD* size) {
  if (data && !size) Fail(ERROR_INVALID_PARAMETER);
  if (!size) return;
  if (data) {
    if (*size < count) {
      *size = static_cast<DWORD>(count);
      Fail(ERROR_MORE_DATA);
    }
    if (count) memcpy(data, bytes, count);
  }
  *size = static_cast<DWORD>(count);
}

// --- Hive files --------------------------------------------------------------

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " written INTEGER NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));";

// One open hive file. Its connection is used by one thread at a time (the
// mutex); other processes are kept apart by SQLite's file locks.
class Hive {
 public:
  ~Hive() {
    for (auto& [sql, stmt] : statements_)
      sqlite3_finalize(stmt);
    sqlite3_close(db_);
    if (stampMap_) munmap(stampMap_, sizeof(uint64_t));
  }

  static std::shared_ptr<Hive> Open(const fs::path& file, bool userHive) {
    // The user's hive holds the profile in the clear: owner only, the
    // files SQLite keeps beside it included (it gives them the file's mode).
    platform::MakePrivateFolder(file.parent_path());
    // A hive file only ever appears whole, so an empty one is a damaged hive
    // (its settings lost), never one being made: it is reported, not reused.
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0) {
      CreateFileWhole(file);
    } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
      Fail(ERROR_BADDB);
    }
    platform::MakePrivateFile(file);
    for (const char* suffix : {"-wal", "-shm"}) {
      const std::string side = file.string() + suffix;
      if (lstat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode)) chmod(side.c_str(), 0600);
    }
    auto hive = std::shared_ptr<Hive>(new Hive);
    int rc = sqlite3_open_v2(file.c_str(), &hive->db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(hive->db_);
      hive->db_ = nullptr;
      rc = sqlite3_open_v2(file.c_str(), &hive->db_, SQLITE_OPEN_READONLY, nullptr);
      if (rc != SQLITE_OK) Fail(ERROR_CANTOPEN);
    }
    sqlite3_busy_timeout(hive->db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(hive->db_, 0);
    bool readOnly = sqlite3_db_readonly(hive->db_, "main") == 1;
    if (!readOnly) {
      // WAL lets readers of other processes go on while one writes; FULL puts
      // each commit on disk before the write returns.
      Check(ExecWaiting(hive->db_, "PRAGMA journal_mode=WAL"));
      Check(sqlite3_exec(hive->db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr));
      // A replaced value (a secret stored in the clear by an older version)
      // must not linger in free pages of the file.
      Check(sqlite3_exec(hive->db_, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr));
      std::string setup = std::string("BEGIN IMMEDIATE;") + kSchema +
                          "INSERT OR IGNORE INTO reg_keys(id, parent, name, fold, written)"
                          " VALUES(1, 0, '', '', " +
                          std::to_string(NowFileTime()) + ");";
      setup += "COMMIT;";
      rc = ExecWaiting(hive->db_, setup.c_str());
      if (rc != SQLITE_OK) {
        sqlite3_exec(hive->db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Fail(StatusFromSqlite(rc));
      }
    }
    if (userHive) hive->classesId_ = hive->EnsureClassesKey(readOnly);
    hive->MapStamp(file, readOnly);
    return hive;
  }

  // Makes an empty hive beside `file` and links it into place; another
  // process that got there first wins, and either way the file is whole.
  static void CreateFileWhole(const fs::path& file) {
    std::string temp = file.string() + ".new-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) Fail(ERROR_CANTOPEN);
    close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
      std::string setup = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
      rc = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    int linked = rc == SQLITE_OK ? link(temp.c_str(), file.c_str()) : -1;
    const int error = errno;
    if (rc == SQLITE_OK && linked != 0 && error != EEXIST) {
      // A file system without hard links: a rename that never replaces.
      struct stat st {};
      linked = lstat(file.c_str(), &st) == 0 ? 0 : rename(temp.c_str(), file.c_str());
    }
    unlink(temp.c_str());
    if (rc != SQLITE_OK) Fail(StatusFromSqlite(rc));
    if (linked != 0 && error != EEXIST) Fail(ERROR_CANTOPEN);
  }

  std::mutex& mutex() { return mutex_; }
  sqlite3* db() { return db_; }
  // Counts committed writes of every process; see RegChangeCounter.
  std::atomic<uint64_t>* stamp() { return stamp_; }
  void Written() { stamp_->fetch_add(1, std::memory_order_release); }
  int64_t classesId() const { return classesId_; }

  // Statements stay prepared for the life of the hive.
  sqlite3_stmt* Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      Fail(StatusFromSqlite(rc));
    }
    statements_.emplace(sql, stmt);
    return stmt;
  }

  // Folds the write-ahead log back into the file, so that replaced values
  // leave no old copies behind. Readers in other processes may keep it from
  // finishing; that is fine, writes are durable already.
  void Checkpoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }

 private:
  Hive() = default;
  int64_t EnsureClassesKey(bool readOnly);

  // The counter lives in a small file beside the hive, mapped shared, so a
  // write in any process shows in every other one without a query. Where
  // the file cannot be had the counter is this process's own.
  void MapStamp(const fs::path& file, bool readOnly) {
    const std::string path = file.string() + "-stamp";
    const int fd =
        open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat st {};
    const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (st.st_size >= static_cast<off_t>(sizeof(uint64_t)) ||
                        (!readOnly && ftruncate(fd, sizeof(uint64_t)) == 0));
    if (sized) {
      void* map = mmap(nullptr, sizeof(uint64_t), readOnly ? PROT_READ : PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        stampMap_ = map;
        stamp_ = static_cast<std::atomic<uint64_t>*>(map);
      }
    }
    close(fd);
  }

  std::atomic<uint64_t> localStamp_{0};
  std::atomic<uint64_t>* stamp_ = &localStamp_;
  void* stampMap_ = nullptr;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  int64_t classesId_ = -1;
};

// A cached statement in use; it is reset for the next user when this ends.
class Statement {
 public:
  Statement(Hive& hive, const char* sql) : stmt_(hive.Prepare(sql)) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    // A null pointer would bind SQL NULL; an empty name is still a name.
    Check(sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "",
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int index, const void* data, size_t size) {
    static const char kEmpty = 0;
    Check(sqlite3_bind_blob(stmt_, index, size ? data : &kEmpty, static_cast<int>(size),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is there.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    Check(rc);
    return rc == SQLITE_ROW;
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  const void* Blob(int column) { return sqlite3_column_blob(stmt_, column); }
  size_t Bytes(int column) { return static_cast<size_t>(sqlite3_column_bytes(stmt_, column)); }

 private:
  sqlite3_stmt* stmt_;
};

// The open transaction of each hive a RegistryBatch has written, with the
// hive's connection held until the batch ends.
struct BatchHive {
  Hive* hive;
  std::unique_lock<std::mutex> lock;
  bool written = false;
  // SQLite ended the transaction itself (a full disk, an I/O error): the
  // changes before are gone, so nothing more may join it.
  bool lost = false;
};

struct BatchState {
  // A list, so a joining hive moves none that a call holds.
  std::list<BatchHive> hives;

  BatchHive* Find(Hive& hive) {
    for (BatchHive& open : hives)
      if (open.hive == &hive) return &open;
    return nullptr;
  }
};

// One batch per process: a batch holds several hives' connections, and no
// other thread ever waits for one hive while holding another.
std::mutex g_batchMutex;
thread_local BatchState* t_batch = nullptr;

// One transaction with the hive's connection held for its whole length;
// inside a batch, a savepoint of the batch's transaction.
class Transaction {
 public:
  Transaction(Hive& hive, bool write) : hive_(hive), write_(write) {
    batch_ = t_batch ? t_batch->Find(hive) : nullptr;
    if (!batch_ && t_batch && write) batch_ = JoinBatch();
    if (batch_) {
      if (batch_->lost) Fail(ERROR_REGISTRY_IO_FAILED);
      Check(sqlite3_exec(hive.db(), "SAVEPOINT reg_call", nullptr, nullptr, nullptr));
    } else {
      lock_ = std::unique_lock<std::mutex>(hive.mutex());
      Check(
          sqlite3_exec(hive.db(), write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr));
    }
    open_ = true;
  }
  ~Transaction() {
    if (!open_) return;
    if (!batch_) {
      sqlite3_exec(hive_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (sqlite3_get_autocommit(hive_.db())) {
      batch_->lost = true;
    } else {
      sqlite3_exec(hive_.db(), "ROLLBACK TO reg_call; RELEASE reg_call", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    int rc =
        sqlite3_exec(hive_.db(), batch_ ? "RELEASE reg_call" : "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(StatusFromSqlite(rc));
    open_ = false;
    if (!write_) return;
    if (batch_) {
      batch_->written = true;
    } else {
      hive_.Written();
    }
  }

 private:
  BatchHive* JoinBatch() {
    std::unique_lock<std::mutex> lock(hive_.mutex());
    Check(sqlite3_exec(hive_.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    t_batch->hives.push_back(BatchHive{&hive_, std::move(lock)});
    return &t_batch->hives.back();
  }

  Hive& hive_;
  std::unique_lock<std::mutex> lock_;
  bool write_;
  BatchHive* batch_ = nullptr;
  bool open_ = false;
};

bool KeyExists(Hive& hive, int64_t id) {
  Statement st(hive, "SELECT 1 FROM reg_keys WHERE id = ?");
  return st.Bind(1, id).Step();
}

void RequireKey(Hive& hive, int64_t id) {
  if (!KeyExists(hive, id)) Fail(ERROR_KEY_DELETED);
}

int64_t FindChild(Hive& hive, int64_t parent, std::string_view name) {
  Statement st(hive, "SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
  st.Bind(1, parent).Bind(2, FoldName(name));
  return st.Step() ? st.Int(0) : -1;
}

void Touch(Hive& hive, int64_t id) {
  Statement st(hive, "UPDATE reg_keys SET written = ? WHERE id = ?");
  st.Bind(1, NowFileTime()).Bind(2, id).Step();
}

int64_t CreateChild(Hive& hive, int64_t parent, std::string_view name) {
  Statement st(hive, "INSERT INTO reg_keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
  st.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Bind(4, NowFileTime()).Step();
  int64_t id = sqlite3_last_insert_rowid(hive.db());
  Touch(hive, parent);
  return id;
}

int64_t Hive::EnsureClassesKey(bool readOnly) {
  Transaction txn(*this, !readOnly);
  int64_t id = kRootKeyId;
  for (std::string_view name : {"Software", "Classes"}) {
    int64_t child = FindChild(*this, id, name);
    if (child < 0) {
      if (readOnly) return -1;
      child = CreateChild(*this, id, name);
    }
    id = child;
  }
  txn.Commit();
  return id;
}

std::mutex g_hivesMutex;
std::map<fs::path, std::shared_ptr<Hive>> g_hives;

// The hive of a file, opened on first use. The file is found from the
// environment each time, so a process that moves its folders gets the hive
// of the new place.
std::shared_ptr<Hive> HiveAt(const fs::path& file, bool userHive) {
  std::lock_guard<std::mutex> lock(g_hivesMutex);
  auto it = g_hives.find(file);
  if (it != g_hives.end()) return it->second;
  std::shared_ptr<Hive> hive = Hive::Open(file, userHive);
  g_hives.emplace(file, hive);
  return hive;
}

std::shared_ptr<Hive> UserHive() {
  return HiveAt(platform::ConfigHome() / "quorvale" / "user-registry.db", true);
}

std::shared_ptr<Hive> MachineHive() {
  return HiveAt(platform::MachineDir() / "machine-registry.db", false);
}

std::string UsersKeyName() {
  return std::to_string(getuid());
}

// --- Handles -----------------------------------------------------------------

// What a handle refers to: a key of a hive, or the HKEY_USERS list itself.
struct KeyRef {
  std::shared_ptr<Hive> hive;
  int64_t id = -1;
  REGSAM access = KEY_ALL_ACCESS;
  bool usersRoot = false;
};

std::mutex g_handlesMutex;
std::unordered_map<uintptr_t, KeyRef> g_handles;
uintptr_t g_nextHandle = 0x1000;

bool IsPredefined(HKEY key) {
  uintptr_t value = reinterpret_cast<uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x80000003u;
}

KeyRef Resolve(HKEY key) {
  if (key == HKEY_CURRENT_USER) return KeyRef{UserHive(), kRootKeyId};
  if (key == HKEY_LOCAL_MACHINE) return KeyRef{MachineHive(), kRootKeyId};
  if (key == HKEY_CLASSES_ROOT) {
    std::shared_ptr<Hive> hive = UserHive();
    if (hive->classesId() < 0) Fail(ERROR_FILE_NOT_FOUND);
    return KeyRef{hive, hive->classesId()};
  }
  if (key == HKEY_USERS) return KeyRef{nullptr, -1, KEY_ALL_ACCESS, true};
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == g_handles.end()) Fail(ERROR_INVALID_HANDLE);
  return it->second;
}

HKEY NewHandle(KeyRef ref) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(value, std::move(ref));
  return reinterpret_cast<HKEY>(value);
}

void RequireAccess(const KeyRef& ref, REGSAM needed) {
  if ((ref.access & needed) != needed) Fail(ERROR_ACCESS_DENIED);
}

// A path below HKEY_USERS leads into the current user's hive through its
// first element; `parts` loses that element.
KeyRef ThroughUsers(std::vector<std::string_view>* parts) {
  if (FoldName(parts->front()) != FoldName(UsersKeyName())) Fail(ERROR_FILE_NOT_FOUND);
  parts->erase(parts->begin());
  return KeyRef{UserHive(), kRootKeyId};
}

template <class F>
LSTATUS Guarded(F&& body) {
  try {
    body();
    return ERROR_SUCCESS;
  } catch (const RegFailure& failure) {
    return failure.status;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const fs::filesystem_error&) {
    return ERROR_CANTOPEN;
  }
}

// Walks `parts` below `start`; -1 when an element is missing.
int64_t Walk(Hive& hive, int64_t start, const std::vector<std::string_view>& parts) {
  int64_t id = start;
  for (std::string_view part : parts) {
    id = FindChild(hive, id, part);
    if (id < 0) return -1;
  }
  return id;
}

}  // namespace

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
  return Guarded([&] {
    if (!result) Fail(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::vector<std::string_view> parts = SplitSubKey(subKey);
    KeyRef base = Resolve(key);
    if (base.usersRoot) {
      if (parts.empty()) {
        *result = NewHandle(KeyRef{nullptr, -1, access, true});
        return;
      }
      base = ThroughUsers(&parts);
    }
    int64_t id;
    {
      Transaction txn(*base.hive, false);
      RequireKey(*base.hive, base.id);
      id = Walk(*base.hive, base.id, parts);
      txn.Commit();
    }
    if (id < 0) Fail(ERROR_FILE_NOT_FOUND);
    *result = NewHandle(KeyRef{base.hive, id, access});
  });
}

LSTATUS RegCreateKeyEx(HKEY key,
                       const char* subKey,
                       DWORD,
                       const char*,
                       DWORD,
                       REGSAM access,
                       const SECURITY_ATTRIBUTES*,
                       HKEY* result,
                       DWORD* disposition) {
  return Guarded([&] {
    if (!result) Fail(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::vector<std::string_view> parts = SplitSubKey(subKey);
    KeyRef base = Resolve(key);
    if (base.usersRoot) {
      if (parts.empty()) {
        *result = NewHandle(KeyRef{nullptr, -1, access, true});
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return;
      }
      if (FoldName(parts.front()) != FoldName(UsersKeyName())) Fail(ERROR_ACCESS_DENIED);
      base = ThroughUsers(&parts);
    }
    Hive& hive = *base.hive;
    // Most calls find the key in place; that needs no write, so it also works
    // on a hive that is read-only for this user.
    int64_t id;
    {
      Transaction txn(hive, false);
      RequireKey(hive, base.id);
      id = Walk(hive, base.id, parts);
      txn.Commit();
    }
    bool created = false;
    if (id < 0) {
      RequireAccess(base, KEY_CREATE_SUB_KEY);
      Transaction txn(hive, true);
      RequireKey(hive, base.id);
      id = base.id;
      for (std::string_view part : parts) {
        int64_t child = FindChild(hive, id, part);
        if (child < 0) {
          child = CreateChild(hive, id, part);
          created = true;
        }
        id = child;
      }
      txn.Commit();
    }
    *result = NewHandle(KeyRef{base.hive, id, access});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  KeyRef released;
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
  released = std::move(it->second);
  g_handles.erase(it);
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) {
  return Guarded([&] {
    KeyRef ref = Resolve(key);
    if (ref.usersRoot) return;
    {
      Transaction txn(*ref.hive, false);
      RequireKey(*ref.hive, ref.id);
      txn.Commit();
    }
    // A batch's changes are not in the log yet, and it holds the connection.
    if (t_batch && t_batch->Find(*ref.hive)) return;
    ref.hive->Checkpoint();
  });
}

LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  return Guarded([&] {
    std::string_view valueName = ValueName(name);
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_QUERY_VALUE);
    if (ref.usersRoot) Fail(ERROR_FILE_NOT_FOUND);
    Transaction txn(*ref.hive, false);
    RequireKey(*ref.hive, ref.id);
    Statement st(*ref.hive, "SELECT type, data FROM reg_values WHERE key = ? AND fold = ?");
    st.Bind(1, ref.id).Bind(2, FoldName(valueName));
    if (!st.Step()) Fail(ERROR_FILE_NOT_FOUND);
    if (type) *type = static_cast<DWORD>(st.Int(0));
    CopyData(st.Blob(1), st.Bytes(1), data, size);
  });
}

LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return Guarded([&] {
    std::string_view valueName = ValueName(name);
    if (!data && size) Fail(ERROR_INVALID_PARAMETER);
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_SET_VALUE);
    if (ref.usersRoot) Fail(ERROR_ACCESS_DENIED);
    Transaction txn(*ref.hive, true);
    RequireKey(*ref.hive, ref.id);
    // An existing value keeps its place in the enumeration order.
    Statement st(*ref.hive,
                 "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                 " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type,"
                 " data = excluded.data");
    st.Bind(1, ref.id).Bind(2, valueName).Bind(3, FoldName(valueName)).Bind(4, type);
    st.BindBlob(5, data, size).Step();
    Touch(*ref.hive, ref.id);
    txn.Commit();
  });
}

LSTATUS RegDeleteValue(HKEY key, const char* name) {
  return Guarded([&] {
    std::string_view valueName = ValueName(name);
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_SET_VALUE);
    if (ref.usersRoot) Fail(ERROR_FILE_NOT_FOUND);
    Transaction txn(*ref.hive, true);
    RequireKey(*ref.hive, ref.id);
    Statement st(*ref.hive, "DELETE FROM reg_values WHERE key = ? AND fold = ?");
    st.Bind(1, ref.id).Bind(2, FoldName(valueName)).Step();
    if (sqlite3_changes(ref.hive->db()) == 0) Fail(ERROR_FILE_NOT_FOUND);
    Touch(*ref.hive, ref.id);
    txn.Commit();
  });
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey) {
  return Guarded([&] {
    std::vector<std::string_view> parts = SplitSubKey(subKey);
    KeyRef base = Resolve(key);
    if (base.usersRoot) {
      if (parts.empty()) Fail(ERROR_ACCESS_DENIED);
      base = ThroughUsers(&parts);
    }
    if (parts.empty()) RequireAccess(base, DELETE);
    Hive& hive = *base.hive;
    Transaction txn(hive, true);
    RequireKey(hive, base.id);
    int64_t id = Walk(hive, base.id, parts);
    if (id < 0) Fail(ERROR_FILE_NOT_FOUND);
    if (id == kRootKeyId || id == hive.classesId()) Fail(ERROR_ACCESS_DENIED);
    {
      Statement children(hive, "SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
      if (children.Bind(1, id).Step()) Fail(ERROR_ACCESS_DENIED);
    }
    int64_t parent;
    {
      Statement st(hive, "SELECT parent FROM reg_keys WHERE id = ?");
      st.Bind(1, id).Step();
      parent = st.Int(0);
    }
    Statement(hive, "DELETE FROM reg_values WHERE key = ?").Bind(1, id).Step();
    Statement(hive, "DELETE FROM reg_keys WHERE id = ?").Bind(1, id).Step();
    Touch(hive, parent);
    txn.Commit();
  });
}

LSTATUS RegEnumKeyEx(HKEY key,
                     DWORD index,
                     char* name,
                     DWORD* nameLength,
                     DWORD*,
                     char* keyClass,
                     DWORD* classLength,
                     FILETIME* lastWriteTime) {
  return Guarded([&] {
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_ENUMERATE_SUB_KEYS);
    std::string found;
    int64_t written = 0;
    if (ref.usersRoot) {
      if (index > 0) Fail(ERROR_NO_MORE_ITEMS);
      found = UsersKeyName();
      written = NowFileTime();
    } else {
      Transaction txn(*ref.hive, false);
      RequireKey(*ref.hive, ref.id);
      Statement st(*ref.hive,
                   "SELECT name, written FROM reg_keys WHERE parent = ? ORDER BY fold"
                   " LIMIT 1 OFFSET ?");
      st.Bind(1, ref.id).Bind(2, index);
      if (!st.Step()) Fail(ERROR_NO_MORE_ITEMS);
      found = st.Text(0);
      written = st.Int(1);
    }
    CopyName(found, name, nameLength);
    if (keyClass && classLength && *classLength) keyClass[0] = '\0';
    if (classLength) *classLength = 0;
    ToFileTime(written, lastWriteTime);
  });
}

LSTATUS RegEnumValue(HKEY key,
                     DWORD index,
                     char* name,
                     DWORD* nameLength,
                     DWORD*,
                     DWORD* type,
                     BYTE* data,
                     DWORD* size) {
  return Guarded([&] {
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_QUERY_VALUE);
    if (ref.usersRoot) Fail(ERROR_NO_MORE_ITEMS);
    Transaction txn(*ref.hive, false);
    RequireKey(*ref.hive, ref.id);
    Statement st(*ref.hive,
                 "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY rowid"
                 " LIMIT 1 OFFSET ?");
    st.Bind(1, ref.id).Bind(2, index);
    if (!st.Step()) Fail(ERROR_NO_MORE_ITEMS);
    CopyName(st.Text(0), name, nameLength);
    if (type) *type = static_cast<DWORD>(st.Int(1));
    CopyData(st.Blob(2), st.Bytes(2), data, size);
  });
}

LSTATUS RegQueryInfoKey(HKEY key,
                        char* keyClass,
                        DWORD* classLength,
                        DWORD*,
                        DWORD* subKeys,
                        DWORD* maxSubKeyLength,
                        DWORD* maxClassLength,
                        DWORD* values,
                        DWORD* maxValueNameLength,
                        DWORD* maxValueLength,
                        DWORD* securityDescriptorSize,
                        FILETIME* lastWriteTime) {
  return Guarded([&] {
    KeyRef ref = Resolve(key);
    RequireAccess(ref, KEY_QUERY_VALUE);
    int64_t keyCount = 0, keyNameMax = 0, valueCount = 0, valueNameMax = 0, dataMax = 0;
    int64_t written = NowFileTime();
    if (ref.usersRoot) {
      keyCount = 1;
      keyNameMax = static_cast<int64_t>(UsersKeyName().size());
    } else {
      Transaction txn(*ref.hive, false);
      RequireKey(*ref.hive, ref.id);
      {
        Statement st(*ref.hive,
                     "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0)"
                     " FROM reg_keys WHERE parent = ?");
        st.Bind(1, ref.id).Step();
        keyCount = st.Int(0);
        keyNameMax = st.Int(1);
      }
      {
        Statement st(*ref.hive,
                     "SELECT count(*), ifnull(max(length(CAST(name AS BLOB))), 0),"
                     " ifnull(max(length(data)), 0) FROM reg_values WHERE key = ?");
        st.Bind(1, ref.id).Step();
        valueCount = st.Int(0);
        valueNameMax = st.Int(1);
        dataMax = st.Int(2);
      }
      Statement st(*ref.hive, "SELECT written FROM reg_keys WHERE id = ?");
      st.Bind(1, ref.id).Step();
      written = st.Int(0);
    }
    if (keyClass && classLength && *classLength) keyClass[0] = '\0';
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(keyCount);
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(keyNameMax);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = static_cast<DWORD>(valueCount);
    if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(valueNameMax);
    if (maxValueLength) *maxValueLength = static_cast<DWORD>(dataMax);
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    ToFileTime(written, lastWriteTime);
  });
}

LSTATUS RegConnectRegistry(const char* machineName, HKEY key, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) return ERROR_INVALID_HANDLE;
  if (machineName && *machineName) return ERROR_BAD_NETPATH;
  *result = key;
  return ERROR_SUCCESS;
}

std::shared_ptr<const std::atomic<uint64_t>> RegChangeCounter(HKEY root) {
  if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) return nullptr;
  std::shared_ptr<const std::atomic<uint64_t>> counter;
  Guarded([&] {
    KeyRef ref = Resolve(root);
    counter = std::shared_ptr<const std::atomic<uint64_t>>(ref.hive, ref.hive->stamp());
  });
  return counter;
}

namespace platform {

RegistryBatch::RegistryBatch() {
  if (t_batch) {
    outer_ = true;
    return;
  }
  g_batchMutex.lock();
  t_batch = new BatchState;
}

RegistryBatch::~RegistryBatch() {
  if (outer_ || !t_batch) return;
  for (BatchHive& open : t_batch->hives)
    if (!sqlite3_get_autocommit(open.hive->db()))
      sqlite3_exec(open.hive->db(), "ROLLBACK", nullptr, nullptr, nullptr);
  delete t_batch;
  t_batch = nullptr;
  g_batchMutex.unlock();
}

LSTATUS RegistryBatch::Commit() {
  if (outer_) return ERROR_SUCCESS;
  if (!t_batch) return ERROR_INVALID_HANDLE;
  LSTATUS status = ERROR_SUCCESS;
  for (BatchHive& open : t_batch->hives) {
    sqlite3* db = open.hive->db();
    if (status == ERROR_SUCCESS && open.lost) status = ERROR_REGISTRY_IO_FAILED;
    if (status == ERROR_SUCCESS) {
      const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) {
        if (open.written) open.hive->Written();
        continue;
      }
      status = StatusFromSqlite(rc);
    }
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  delete t_batch;
  t_batch = nullptr;
  g_batchMutex.unlock();
  return status;
}

}  // namespace platform
