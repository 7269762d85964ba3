/*
 * Wraps an SQLite connection and its prepared statements. A Statement is compiled in its
 * constructor, bound, then stepped row by row or run to the end, and finalized in its destructor.
 * Failures in opening, preparing, binding, stepping and Exec become std::runtime_error with
 * SQLite's text. Bind indexes start at 1, while column indexes start at 0.
 */
#include "devservice/Database.h"

#include <stdexcept>

namespace devservice {

namespace {

[[noreturn]] void Fail(sqlite3* db, const char* what) {
  // The text belongs to the connection's latest call, so it must be read before the connection is
  // used again.
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  // The destructor does not run after a throw here, but nothing leaks: SQLite sets the statement
  // to null when preparing fails.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, "prepare");
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not live until Step.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(db_, "step");
}

int Statement::Run() {
  while (Step()) {
  }
  // SQLite updates this count for INSERT, UPDATE and DELETE only; after other statements it is
  // still the previous count.
  return sqlite3_changes(db_);
}

int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // Asked after the text call, which may convert the value and change its size. Using the size
  // keeps embedded zero bytes; NULL becomes an empty string, which IsNull tells apart.
  int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size))
              : std::string();
}

std::string Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
              : std::string();
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
  const char* name = path.empty() ? ":memory:" : path.c_str();
  // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so two threads must not
  // use it at once.
  if (sqlite3_open_v2(name, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite usually returns a handle even when opening fails; it has to be closed, but only after
    // its message was copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  // Waits up to five seconds for a lock held by another connection before a call fails as busy.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
  // SQLite refuses to close a connection with unfinalized statements, so each Statement must be
  // gone before its Database.
  sqlite3_close(db_);
}

void Database::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    // SQLite allocated the message, so it is copied and freed before the throw.
    sqlite3_free(message);
    throw std::runtime_error(std::string("exec: ") + text);
  }
}

}  // namespace devservice
