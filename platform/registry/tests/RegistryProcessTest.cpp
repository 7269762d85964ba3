// Two real processes sharing one hive file.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/registry/Registry.h"
#include "testsupport/PrivateWorld.h"

namespace {

// A one-byte signal over a pipe; false when the other side went away.
bool Send(int fd, char c = 'x') {
  return write(fd, &c, 1) == 1;
}
// read gives 0 once every write end of the pipe is closed, so a peer that has ended stops the wait
// instead of hanging it. On failure `c` is left as it was.
bool Receive(int fd, char* c = nullptr) {
  char byte;
  if (read(fd, &byte, 1) != 1) return false;
  if (c) *c = byte;
  return true;
}

// `status` is that of the last step reached: the open if it failed, otherwise the query. The value
// starts as 0xFFFFFFFF, which no test here writes, so a failed open can't be taken for a stored
// number.
DWORD ReadDword(const char* path,
                const char* name,
                LSTATUS* status,
                HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  DWORD value = 0xFFFFFFFF, size = 4;
  *status = RegOpenKeyEx(root, path, 0, KEY_READ, &key);
  if (*status != ERROR_SUCCESS) return value;
  *status = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

// Creates the key when it is missing, so callers need no setup. The first step that fails gives
// the result.
LSTATUS WriteDword(const char* path, const char* name, DWORD value, HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  LSTATUS status =
      RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  RegCloseKey(key);
  return status;
}

// Runs `child` in a forked process with a pipe each way; the child's result
// is its exit code. The caller must not have used the registry of this world
// before, so the child starts with no connection of the parent's.
class Child {
 public:
  // Both pipes must exist before the fork so that each side inherits them. Each process then
  // closes the two ends it doesn't use; if it kept a copy of the other's write end, Receive would
  // never see end of file. When a pipe or the fork fails, pid_ stays at or becomes -1 and
  // started() is false.
  explicit Child(const std::function<int(int in, int out)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      // _exit skips the exit handlers and static destructors copied from the parent, and keeps the
      // child from returning into the test runner and running the remaining tests a second time.
      _exit(body(down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    out_ = down[1];
    in_ = up[0];
  }
  // The pipes are closed before the wait. A child blocked in Receive then gets end of file and
  // returns, whereas waiting first could leave both processes stuck when a test ends early on a
  // failed assertion.
  ~Child() {
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !waited_) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  int in() const { return in_; }
  int out() const { return out_; }
  // Call it once, and only when started() is true. It closes the sending pipe first, for the same
  // reason as the destructor, and sets out_ to -1 so that the descriptor isn't closed again later.
  // A child ended by a signal gives 128, which no body in these tests returns.
  int Wait() {
    close(out_);
    out_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool waited_ = false;
};

class RegistryProcessTest : public qvtest::PrivateWorldTest {};

TEST_F(RegistryProcessTest, AWriteIsSeenByTheOtherProcessAsSoonAsItReturns) {
  constexpr DWORD kRounds = 60;
  Child child([](int in, int out) {
    for (DWORD i = 0; i < kRounds; ++i) {
      if (!Receive(in)) return 2;
      LSTATUS status;
      // The parent's write of round i has returned before its signal is sent, so a stale i - 1
      // here is a failure. Each exit code names the step that failed, and the parent sees it
      // through Wait.
      if (ReadDword("Software\\PingPong", "Ping", &status) != i || status != ERROR_SUCCESS) {
        return 3;
      }
      if (WriteDword("Software\\PingPong", "Pong", i) != ERROR_SUCCESS) return 4;
      if (!Send(out)) return 5;
    }
    return 0;
  });
  ASSERT_TRUE(child.started());
  for (DWORD i = 0; i < kRounds; ++i) {
    ASSERT_EQ(WriteDword("Software\\PingPong", "Ping", i), ERROR_SUCCESS);
    ASSERT_TRUE(Send(child.out()));
    // The child answers only after its own write has returned, so the read of Pong below tests the
    // opposite direction.
    ASSERT_TRUE(Receive(child.in())) << "child stopped in round " << i;
    LSTATUS status;
    EXPECT_EQ(ReadDword("Software\\PingPong", "Pong", &status), i);
    EXPECT_EQ(status, ERROR_SUCCESS);
  }
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(RegistryProcessTest, TwoWritersAtOnceLoseNoValueAndCreateEachKeyOnce) {
  constexpr int kKeys = 120;
  // Each process creates the same keys and writes its own values into one
  // key; for every key exactly one of them must see it created.
  auto work = [](const char* who, std::string* created) {
    for (int i = 0; i < kKeys; ++i) {
      std::string path = "Software\\Race\\K" + std::to_string(i);
      HKEY key = nullptr;
      DWORD disposition = 0;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                         &key, &disposition) != ERROR_SUCCESS) {
        return false;
      }
      RegCloseKey(key);
      *created += disposition == REG_CREATED_NEW_KEY ? '1' : '0';
      // The names run from "child0" to "child119" and from "parent0" to "parent119", so the two
      // processes never write the same value and each one lost lowers the count.
      std::string name = std::string(who) + std::to_string(i);
      if (WriteDword("Software\\Race", name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) {
        return false;
      }
    }
    return true;
  };
  // The flags are gathered first and sent after the work, so the pipe adds no pauses to the race.
  Child child([&](int in, int out) {
    if (!Receive(in)) return 2;
    std::string created;
    if (!work("child", &created)) return 3;
    for (char c : created)
      Send(out, c);
    return 0;
  });
  ASSERT_TRUE(child.started());
  // The child has been waiting for this byte. Sending it just before the parent's own work lets
  // the two loops overlap.
  ASSERT_TRUE(Send(child.out()));
  std::string created;
  ASSERT_TRUE(work("parent", &created));
  std::string childCreated;
  char c;
  // Stops at 120 flags or at end of file. A child that failed therefore gives a short string and
  // fails the size check below instead of blocking the parent.
  while (childCreated.size() < kKeys && Receive(child.in(), &c))
    childCreated += c;
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_EQ(childCreated.size(), static_cast<size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    // Exactly one creator means one '1' and one '0' at the same index; equal characters mean both
    // processes or neither saw the key as new.
    EXPECT_NE(created[i], childCreated[i]) << "key " << i << " created by both or neither";
  }

  HKEY race = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &race), ERROR_SUCCESS);
  DWORD values = 0, subKeys = 0;
  ASSERT_EQ(RegQueryInfoKey(race, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                            nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(race);
  // 120 values from each process make 240, while the 120 keys are counted once though both
  // processes asked for them.
  EXPECT_EQ(values, 2u * kKeys);
  EXPECT_EQ(subKeys, static_cast<DWORD>(kKeys));
}

TEST_F(RegistryProcessTest, TheChangeCounterMovesWithEveryWriteOfEitherProcess) {
  Child child([](int in, int out) {
    if (!Receive(in)) return 2;
    if (WriteDword("Software\\Counted", "Child", 1) != ERROR_SUCCESS) return 3;
    return Send(out) ? 0 : 4;
  });
  ASSERT_TRUE(child.started());
  const auto counter = RegChangeCounter(HKEY_CURRENT_USER);
  ASSERT_NE(counter, nullptr);
  const uint64_t before = counter->load();
  LSTATUS status;
  ReadDword("Software", "Nothing", &status);
  EXPECT_EQ(counter->load(), before) << "a read is no write";
  ASSERT_EQ(WriteDword("Software\\Counted", "Parent", 1), ERROR_SUCCESS);
  const uint64_t afterOwn = counter->load();
  EXPECT_GT(afterOwn, before);
  ASSERT_TRUE(Send(child.out()));
  // The child signals after its write has returned, so the counter must have moved by now. The
  // parent makes no registry call in between that could refresh it.
  ASSERT_TRUE(Receive(child.in()));
  EXPECT_GT(counter->load(), afterOwn) << "the other process's write shows without a query";
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(RegChangeCounter(HKEY_CLASSES_ROOT), nullptr);
}

TEST_F(RegistryProcessTest, ABatchIsSeenByTheOtherProcessOnlyWholeAndOnlyAfterItsCommit) {
  // The child reports what it sees of both values: '0' neither, '2' both.
  // Its first look opens the hives before the batch holds them.
  Child child([](int in, int out) {
    // The three looks fall before the batch, inside it and after its commit.
    for (int round = 0; round < 3; ++round) {
      if (!Receive(in)) return 2;
      LSTATUS user, machine;
      const bool a = ReadDword("Software\\Batch", "A", &user) == 1 && user == ERROR_SUCCESS;
      const bool b = ReadDword("Software\\Batch", "B", &machine, HKEY_LOCAL_MACHINE) == 2 &&
                     machine == ERROR_SUCCESS;
      // '1' means half a batch was visible, which no round accepts.
      if (!Send(out, a && b ? '2' : a || b ? '1' : '0')) return 3;
    }
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(Send(child.out()));
  char opened = 0;
  ASSERT_TRUE(Receive(child.in(), &opened));
  EXPECT_EQ(opened, '0');
  const auto counter = RegChangeCounter(HKEY_CURRENT_USER);
  ASSERT_NE(counter, nullptr);
  const uint64_t before = counter->load();
  {
    // The batch covers writes to two hives, the user's and the machine's, so its commit has to
    // make both visible.
    platform::RegistryBatch batch;
    ASSERT_EQ(WriteDword("Software\\Batch", "A", 1), ERROR_SUCCESS);
    // A refused call leaves the batch going.
    EXPECT_EQ(WriteDword("Software\\\\Bad", "X", 9), ERROR_BAD_PATHNAME);
    ASSERT_EQ(WriteDword("Software\\Batch", "B", 2, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    LSTATUS status;
    EXPECT_EQ(ReadDword("Software\\Batch", "A", &status), 1u) << "the batch reads its own writes";
    // The parent now waits for the child with the batch still open, so the child's reads must
    // finish without waiting for the batch to end.
    ASSERT_TRUE(Send(child.out()));
    char seen = 0;
    ASSERT_TRUE(Receive(child.in(), &seen));
    EXPECT_EQ(seen, '0') << "the other process saw the batch before its commit";
    // The counter stays put for writes that are still pending; it moves only once the commit below
    // has made them real.
    EXPECT_EQ(counter->load(), before);
    EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
  }
  EXPECT_GT(counter->load(), before);
  ASSERT_TRUE(Send(child.out()));
  char seen = 0;
  ASSERT_TRUE(Receive(child.in(), &seen));
  EXPECT_EQ(seen, '2');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(RegistryProcessTest, ABatchEndedWithoutItsCommitLeavesNothingAndAnInnerOneIsPartOfIt) {
  ASSERT_EQ(WriteDword("Software\\Kept", "Old", 1), ERROR_SUCCESS);
  {
    platform::RegistryBatch batch;
    ASSERT_EQ(WriteDword("Software\\Kept", "Old", 2), ERROR_SUCCESS);
    {
      // The inner commit reports success but settles nothing by itself. The outer batch ends
      // without a commit, so the value written here must vanish too, although it went to the other
      // hive.
      platform::RegistryBatch inner;
      ASSERT_EQ(WriteDword("Software\\Kept\\New", "Value", 3, HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
  }
  LSTATUS status;
  EXPECT_EQ(ReadDword("Software\\Kept", "Old", &status), 1u);
  HKEY key = nullptr;
  // Not only the value but also the keys made on the way to it, Kept and New, are gone from the
  // machine's hive.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kept", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // The hives are free again for plain writes.
  EXPECT_EQ(WriteDword("Software\\Kept", "Old", 4), ERROR_SUCCESS);
  EXPECT_EQ(ReadDword("Software\\Kept", "Old", &status), 4u);
}

}  // namespace
