#pragma once
// Compiled statements of one connection kept for reuse (internal to the
// access layer). A statement that its PreparedStatement or ResultSet is done
// with is reset, its parameters cleared, and kept idle under its SQL text, so
// the next prepare of the same text skips SQLite's compiler. Idle statements
// hold no lock and no transaction. Bounded in statements and in texts; once
// closed it keeps nothing and finalizes what comes back.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { Close(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // An idle statement compiled from exactly `sql`, or null.
  sqlite3_stmt* Take(const char* sql);
  // Keeps a statement that ran without error for reuse (or finalizes it).
  void Recycle(sqlite3_stmt* statement);
  // Finalizes the idle statements; with `for_good`, later ones too.
  void Clear(bool for_good);
  void Close() { Clear(true); }

 private:
  static constexpr size_t kMaxIdle = 64;
  static constexpr size_t kMaxTexts = 256;

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  std::mutex mutex_;
  // Texts stay once seen (the program's statements are fixed texts), so a
  // statement going back and forth allocates nothing.
  using Idle =
      std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>>;
  Idle idle_;
  // The entry used last: a statement run in a loop finds it without hashing.
  Idle::value_type* last_ = nullptr;

  Idle::value_type* Find(const char* sql);
  size_t idle_count_ = 0;
  bool closed_ = false;
};
