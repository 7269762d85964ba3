/*
 * Exercises events and mutexes through the Win32 calls: signalling, ownership, error codes, names
 * and handle lifetime, first within one process and then against a helper child process. Waits
 * that must block run on extra threads, and their results come back through captured variables
 * that are read after a join, or through atomics. The tests on names expect each name to be unused
 * when they start, because they tell a new object from an existing one by the last error.
 */
#include "platform/threading/KernelObjects.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/folders/KnownFolders.h"
#include "platform/tests/ChildProcess.h"
#include "testsupport/PrivateWorld.h"

namespace {

class KernelObjectsTest : public qvtest::PrivateWorldTest {};

// Win32's ERROR_FILE_NOT_FOUND, which opening by name leaves as the last error when no object has
// that name.
constexpr DWORD kFileNotFound = 2;

// Two threads wait on one event, so a set that released both would show as a count of 2 where 1 is
// expected.
TEST_F(KernelObjectsTest, AutoResetEventReleasesOneWaiterPerSet) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // Only a successful wait is counted, so a failed one cannot pass for a wake-up.
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  }
  // The set may come before either thread has begun to wait. Nothing is lost then, because the
  // event stays signalled until one wait takes it.
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(qvtest::WaitFor([&] { return woken == 1; }));
  // The one release took the signal: nothing is left for a third wait.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(woken, 1);
  // The second waiter blocks without a timeout, so the joins below would never return without this
  // set.
  ASSERT_TRUE(SetEvent(event));
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(CloseHandle(event));
}

// The event is created already signalled. A wait with timeout 0 only polls the state, and two
// polls in a row succeed because a wait does not consume a manual-reset signal.
TEST_F(KernelObjectsTest, ManualResetEventStaysSetUntilReset) {
  HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  CloseHandle(event);
}

// The two events differ in reset mode: wake, at index 0, is auto-reset and stop, at index 1, is
// manual-reset. The expected answers below depend on that difference.
TEST_F(KernelObjectsTest, WaitForMultipleObjectsAnswersTheLowestSignalledIndex) {
  HANDLE wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {wake, stop};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);

  std::thread setter([&] { SetEvent(stop); });
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  setter.join();
  // Both events are now signalled. The first wait answers index 0 and consumes wake; the second
  // finds only stop, which no wait has reset, and answers index 1.
  SetEvent(wake);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);

  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE mixed[] = {wake, mutex};
  // A mutex in the list makes the whole call fail, even though this one is free. The result is
  // WAIT_FAILED and not the WAIT_TIMEOUT that a plain poll would give.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  for (HANDLE h : {wake, stop, mutex})
    CloseHandle(h);
}

// Two kinds of misuse must fail without touching another object: using a handle after its close,
// and passing a handle to a call meant for the other kind of object.
TEST_F(KernelObjectsTest, StaleAndForeignHandlesFailCleanly) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(event));
  // A new object never takes the closed one's handle.
  HANDLE next = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(next, event);
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  // Both handles are open here, so only the kind of object can be the reason for the refusal.
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_FALSE(ReleaseMutex(next));
  CloseHandle(next);
  CloseHandle(mutex);
}

// The ownership count runs 1 at creation, 2 after the wait, then 1 and 0 through the two releases.
// A third release finds nothing owned and fails.
TEST_F(KernelObjectsTest, MutexIsRecursiveAndOwnedByOneThread) {
  HANDLE mutex = CreateMutex(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // count 2

  // Both start at the value of a success (0 is WAIT_OBJECT_0), so the expected failures can only
  // come from the calls in the thread.
  DWORD other_wait = 0;
  BOOL other_release = TRUE;
  std::thread([&] {
    other_wait = WaitForSingleObject(mutex, 20);
    other_release = ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other_wait, WAIT_TIMEOUT);
  EXPECT_FALSE(other_release);

  EXPECT_TRUE(ReleaseMutex(mutex));
  // The wait comes from another thread because the owner's own wait would succeed and just raise
  // the count.
  std::thread([&] { other_wait = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(other_wait, WAIT_TIMEOUT) << "still held once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(mutex);
}

// The first thread ends while it owns the mutex. The next wait reports this as WAIT_ABANDONED but
// still grants ownership, which is why the release after it succeeds. The report is given once:
// the wait after that release is an ordinary WAIT_OBJECT_0.
TEST_F(KernelObjectsTest, MutexOfAnEndedThreadIsAbandonedToTheNextWaiter) {
  HANDLE mutex = CreateMutex(nullptr, FALSE, "abandon-me");
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST_F(KernelObjectsTest, SecondCreatorInTheProcessSharesTheNamedObject) {
  HANDLE first = CreateMutex(nullptr, TRUE, "LOTHREAD");
  ASSERT_NE(first, nullptr);
  // Creating a new object sets the last error to 0, so a caller can tell it from joining an
  // existing one, which also returns a valid handle.
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE second = CreateMutex(nullptr, TRUE, "LOTHREAD");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(first, second);

  // The second creation's initialOwner is ignored; both handles are the
  // one mutex that this thread owns once.
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(second, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  // Ownership belongs to the mutex and not to a handle. The release through second gives up what
  // was taken through first, so the count is 0 and the release through first fails.
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_FALSE(ReleaseMutex(first));
  std::thread([&] {
    other = WaitForSingleObject(first, 0);
    // The thread has to release before it ends, or the mutex would be left abandoned.
    ReleaseMutex(first);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);

  HANDLE opened = OpenMutex(SYNCHRONIZE, FALSE, "LOTHREAD");
  EXPECT_NE(opened, nullptr);
  for (HANDLE h : {first, second, opened})
    CloseHandle(h);

  // Every handle closed: the name is free and a creator makes it anew.
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "LOTHREAD"), nullptr);
  EXPECT_EQ(GetLastError(), kFileNotFound);
  HANDLE again = CreateMutex(nullptr, FALSE, "LOTHREAD");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(again);
}

// A name held by a mutex gives ERROR_INVALID_HANDLE when an event is created under it, while
// opening a name that nobody uses gives the not-found error.
TEST_F(KernelObjectsTest, NamedEventsAndMutexesShareOneNamespace) {
  HANDLE mutex = CreateMutex(nullptr, FALSE, "shared-name");
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "shared-name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "shared-name"), nullptr);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "no-such-event"), nullptr);
  EXPECT_EQ(GetLastError(), kFileNotFound);
  CloseHandle(mutex);
}

// OpenEvent takes no reset mode, so the opened handle has to follow the mode chosen at creation.
TEST_F(KernelObjectsTest, NamedEventOpenedByNameKeepsItsResetMode) {
  HANDLE created = CreateEvent(nullptr, FALSE, FALSE, "job-wake");
  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, "job-wake");
  ASSERT_NE(opened, nullptr);
  std::thread setter([&] { SetEvent(opened); });
  EXPECT_EQ(WaitForSingleObject(created, INFINITE), WAIT_OBJECT_0);
  setter.join();
  // Auto-reset through either handle: the wait took the signal.
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  CloseHandle(created);
  CloseHandle(opened);
}

// Names with parent steps, an absolute path, a backslash, or a slash and a newline are all
// accepted, but they must not steer where the object's file goes.
TEST_F(KernelObjectsTest, NamesCannotReachOutsideTheRuntimeFolder) {
  std::filesystem::path objects = platform::RuntimeDir() / "objects";
  for (const char* name : {"../../escape", "/tmp/escape", "Global\\Quorvale", "a/b\nc"}) {
    HANDLE h = CreateEvent(nullptr, TRUE, FALSE, name);
    ASSERT_NE(h, nullptr) << name;
    CloseHandle(h);
  }
  EXPECT_FALSE(std::filesystem::exists(platform::RuntimeDir() / "escape.obj"));
  EXPECT_FALSE(std::filesystem::exists(world.Root() / "escape.obj"));
  // The iterator throws if the folder does not exist, so the folder has to outlast the handles
  // closed above.
  for (const auto& entry : std::filesystem::directory_iterator(objects)) {
    EXPECT_EQ(entry.path().parent_path(), objects);
    EXPECT_EQ(entry.path().filename().string().find('/'), std::string::npos);
  }
  // An overlong name is refused outright and not shortened, since shortening could make two
  // different names meet in one object.
  EXPECT_EQ(CreateMutex(nullptr, FALSE, std::string(300, 'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(KernelObjectsTest, NamedMutexIsSeenByAnotherProcessAndFreedWhenItEnds) {
  const char* kName = "EB365BA6-94CB-4171-B72C-F81B90D1C055";
  qvtest::ChildProcess holder("hold-mutex", kName);
  // Reading the child's line puts the two processes in order: the creation below must come second
  // to find the name taken.
  ASSERT_EQ(holder.ReadLine(), "created 0");

  HANDLE mutex = CreateMutex(nullptr, FALSE, kName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex, 30), WAIT_TIMEOUT);

  // The holder ends without releasing: its process's locks go with it.
  holder.Finish();
  // The wait gives WAIT_OBJECT_0 here, unlike the WAIT_ABANDONED seen when a thread of this
  // process ends as owner.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);

  HANDLE fresh = CreateMutex(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), 0u) << "the name is free once no process has it";
  CloseHandle(fresh);
}

// The wait may begin before or after the child ends, and both orders must give WAIT_OBJECT_0. If
// the child's end did not wake a blocked wait, the join would hang.
TEST_F(KernelObjectsTest, InfiniteWaitForAnotherProcessesMutexEndsWhenItEnds) {
  qvtest::ChildProcess holder("hold-mutex", "single-instance");
  ASSERT_EQ(holder.ReadLine(), "created 0");
  HANDLE mutex = OpenMutex(SYNCHRONIZE, FALSE, "single-instance");
  ASSERT_NE(mutex, nullptr);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(mutex, INFINITE); });
  holder.Finish();
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

// The event exists before the child starts, so the child can find it by name. A set that comes
// before the waiter is ready is not lost, because the event is manual-reset.
TEST_F(KernelObjectsTest, NamedEventSetInAnotherProcessWakesTheWaiter) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, "cross-process-event");
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
  qvtest::ChildProcess setter("set-event", "cross-process-event");
  EXPECT_EQ(setter.ReadLine(), "set");
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "manual reset stays set";
  CloseHandle(event);
}

}  // namespace
