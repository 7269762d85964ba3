#pragma once
// CWalCheckpointer copies the write-ahead log of a database back into the
// database file on a thread of its own, through a connection of its own,
// so that the thread that commits never waits for that copy and the two
// flushes it takes. A passive checkpoint blocks neither readers nor
// writers: commits go on while it runs, and whatever it could not copy
// waits for the next request. Failures are logged and leave the log as it
// is (SQLite reads it as part of the database).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class thread_ex;
struct sqlite3;

class CWalCheckpointer {
 public:
  // Opens its connection to `path`; without one every Request answers
  // false.
  explicit CWalCheckpointer(const std::string& path);
  // Stops the thread; a checkpoint running finishes first.
  ~CWalCheckpointer();
  CWalCheckpointer(const CWalCheckpointer&) = delete;
  CWalCheckpointer& operator=(const CWalCheckpointer&) = delete;

  // Asks for a checkpoint soon; never waits. False when this checkpointer
  // cannot run one (no connection).
  bool Request();
  // Checkpoints that ran to the end so far, for tests.
  int CompletedCheckpoints();

 private:
  void Run();

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  int completed_ = 0;
  std::shared_ptr<thread_ex> thread_;
};
