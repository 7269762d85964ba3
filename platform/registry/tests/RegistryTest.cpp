/*
 * Exercises the registry calls inside one process, from paths, value types and enumeration to
 * rights, handles, roots, damaged files and threads. The fixture's Create and Open collect the
 * handles they obtain, and TearDown closes them, so a test that closes a handle itself gets it
 * from the raw calls instead. SetString and SetDword write values, and Query reads them back as
 * raw bytes with type and status. Many checks use another spelling or another root than the write
 * did, so that they test how names are resolved as well as what is stored.
 */
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/PrivateWorld.h"

namespace {

class RegistryTest : public qvtest::PrivateWorldTest {
 protected:
  // Close results are ignored, because the list may hold a null from a failed Create or the handle
  // of a key the test has since deleted.
  void TearDown() override {
    for (HKEY key : opened_)
      RegCloseKey(key);
  }

  // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
  // After a failure the test goes on with a null handle, so its later checks are likely to fail as
  // well.
  HKEY Create(HKEY root,
              const char* path,
              DWORD* disposition = nullptr,
              REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, access, nullptr, &key, disposition),
              ERROR_SUCCESS)
        << path;
    opened_.push_back(key);
    return key;
  }

  // Returns the status without judging it, so tests can use it for refusals too. Only a handle
  // from a successful open is kept for closing.
  LSTATUS Open(HKEY root, const char* path, HKEY* key, REGSAM access = KEY_ALL_ACCESS) {
    LSTATUS status = RegOpenKeyEx(root, path, 0, access, key);
    if (status == ERROR_SUCCESS) opened_.push_back(*key);
    return status;
  }

  // The size counts the closing NUL: "abcdef" is stored as 7 bytes.
  static void SetString(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }

  static void SetDword(HKEY key, const char* name, DWORD value) {
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
  }

  // The value's bytes, or nothing with the status in `status`.
  static std::string Query(HKEY key,
                           const char* name,
                           DWORD* type = nullptr,
                           LSTATUS* status = nullptr) {
    // Asks twice: a null buffer first gets the size, then a buffer of that size gets the bytes. An
    // empty value and a missing one both come back as an empty string, so only `status` tells them
    // apart.
    DWORD size = 0;
    LSTATUS rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
    if (status) *status = rc;
    if (rc != ERROR_SUCCESS) return std::string();
    std::string data(size, '\0');
    rc = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status) *status = rc;
    data.resize(size);
    return data;
  }

  std::vector<HKEY> opened_;
};

TEST_F(RegistryTest, CreateReportsNewThenExistingAndMakesEveryLevel) {
  DWORD disposition = 0;
  // The disposition speaks of the last key in the path; the levels above it are made on the way
  // without being reported.
  Create(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\General", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

  // Another letter case and one closing backslash still name the same key.
  Create(HKEY_CURRENT_USER, "software\\QUORVALE PLAYER\\settings\\general\\", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  HKEY middle = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Quorvale Player\\Settings", &middle), ERROR_SUCCESS);
  // An empty path stands for the key behind the handle, which exists already.
  Create(middle, "", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryTest, OpenFindsKeysWithoutRegardToCaseAndRejectsBadPaths) {
  // C3 A9 is é in UTF-8, and C3 89 in the cases below is É, so folding only ASCII letters would
  // miss the match.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Caf\xC3\xA9");
  SetDword(key, "Count", 3);

  struct Case {
    const char* path;
    LSTATUS expected;
  } cases[] = {
      {"SOFTWARE\\CAF\xC3\x89", ERROR_SUCCESS},  // non-ASCII letters fold too
      {"software\\caf\xC3\xA9\\", ERROR_SUCCESS},
      {"Software\\Missing", ERROR_FILE_NOT_FOUND},
      {"\\Software", ERROR_BAD_PATHNAME},
      {"Software\\\\Caf\xC3\xA9", ERROR_BAD_PATHNAME},
      {"Software\\Caf\xC3\xA9\\\\", ERROR_BAD_PATHNAME},
  };
  // One backslash at the end is accepted, but a leading one or a doubled one, even at the end,
  // makes the path bad. That is a different answer from a well-formed path that leads nowhere.
  for (const Case& c : cases) {
    HKEY found = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, c.path, &found), c.expected) << c.path;
    if (c.expected == ERROR_SUCCESS) {
      // Finding the value, stored as "Count", shows that the open reached the same key and that
      // value names ignore case too.
      EXPECT_EQ(Query(found, "COUNT").size(), 4u) << c.path;
    }
  }
  // One character over the limit is refused as a bad parameter, not as a bad path.
  std::string longName(kMaxRegistryKeyName + 1, 'k');
  HKEY unused = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &unused, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Types");
  const uint64_t qword = 0x0102030405060708ull;
  struct Case {
    const char* name;
    DWORD type;
    // The lengths are given by hand because the data holds NUL bytes, at which a plain literal
    // would be cut off. "a\0bc\0\0" is 1 + 1 + 2 + 1 + 1 = 6 bytes: two strings, each with its
    // NUL, and the NUL that ends the list.
    std::string bytes;
  } cases[] = {
      {"Text", REG_SZ, std::string("hello\0", 6)},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%/x\0", 9)},
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Number", REG_DWORD, std::string("\x2A\0\0\0", 4)},
      {"Bytes", REG_BINARY, std::string("\0\xFF\0\x01", 4)},
      {"Big", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8)},
      {"Empty", REG_BINARY, std::string()},
      {"", REG_SZ, std::string("unnamed\0", 8)},
  };
  // All values are written before the first is read, so one that overwrote another would be
  // noticed.
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                            static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS)
        << c.name;
  }
  for (const Case& c : cases) {
    DWORD type = 0;
    LSTATUS status;
    EXPECT_EQ(Query(key, c.name, &type, &status), c.bytes) << c.name;
    EXPECT_EQ(status, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // A null name is the unnamed value too.
  EXPECT_EQ(Query(key, nullptr), std::string("unnamed\0", 8));
  // Written under a null name and read back under "", it replaces the text stored above: both
  // names mean one value. The size 2 is the letter and its NUL.
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("n"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(Query(key, ""), std::string("n\0", 2));
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingValues) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sizes");
  SetString(key, "Name", "abcdef");

  DWORD size = 3;
  char small[3] = {'x', 'x', 'x'};
  // Three bytes are offered for seven. The call must report the full size and leave the buffer
  // alone, not hand out the first part of the text.
  EXPECT_EQ(RegQueryValueEx(key, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(std::string(small, 3), "xxx");

  DWORD type = 0;
  size = 0;
  // Without a buffer the call is a question about size and type, so it succeeds even though the
  // size passed in is 0.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(type, REG_SZ);

  // A buffer whose size isn't given is refused, since the call couldn't know how much it may
  // write.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
            ERROR_INVALID_PARAMETER);
  LSTATUS status;
  Query(key, "Other", nullptr, &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "Other"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "NAME"), ERROR_SUCCESS);
  Query(key, "Name", nullptr, &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationOrdersKeysByNameAndValuesByFirstWrite) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Enum");
  // Created with "beta" first, so the sorted result expected below can't come from the order of
  // creation.
  for (const char* name : {"beta", "Alpha", "gamma"})
    Create(key, name);
  for (const char* name : {"Zed", "first", "Mid"})
    SetDword(key, name, 1);
  SetDword(key, "ZED", 2);  // rewriting keeps its place and its first spelling

  std::vector<std::string> keys;
  char name[64];
  DWORD length = sizeof name;
  // The call replaces length with the name's length without its NUL, so it must be reset before
  // each round. Otherwise "Alpha" would leave 5, just enough for "beta", which would leave 4, and
  // "gamma", which needs 6, would end the loop early.
  for (DWORD i = 0; (length = sizeof name, RegEnumKeyEx(key, i, name, &length, nullptr, nullptr,
                                                        nullptr, nullptr)) == ERROR_SUCCESS;
       ++i) {
    EXPECT_EQ(length, strlen(name));
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    // Fresh variables in each round, because the call overwrites size as well.
    DWORD type = 0, data = 0, size = sizeof data;
    length = sizeof name;
    LSTATUS status =
        RegEnumValue(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    values.push_back(std::string(name) + "=" + std::to_string(data));
  }
  // "Zed" was written first and rewritten last, yet it keeps the first place and carries the new
  // number.
  EXPECT_EQ(values, (std::vector<std::string>{"Zed=2", "first=1", "Mid=1"}));

  length = 5;  // "Alpha" needs six bytes with its NUL
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  // The name has room this time and only the data is too short, with 2 bytes for a 4-byte number.
  // The size needed must still come back.
  DWORD type = 0, data = 0, size = 2;
  length = sizeof name;
  EXPECT_EQ(
      RegEnumValue(key, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryTest, QueryInfoCountsSubkeysAndValues) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Info");
  Create(key, "short");
  Create(key, "a longer name");
  SetString(key, "v", "0123456789");
  SetDword(key, "value name", 1);

  // Starting at 99 keeps an output the call never filled from passing as a right answer.
  DWORD subKeys = 99, maxSubKey = 99, values = 99, maxValueName = 99, maxValue = 99;
  FILETIME written;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                            &maxValueName, &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  // "a longer name" has 13 characters and "value name" below has 10; lengths of names leave out
  // the NUL.
  EXPECT_EQ(maxSubKey, 13u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 10u);
  // Data is measured in bytes as stored, so the ten digits count 11 with their NUL.
  EXPECT_EQ(maxValue, 11u);
  // A FILETIME counts steps of 100 nanoseconds from 1601, so the high half is zero only for the
  // first seven minutes or so of that year.
  EXPECT_NE(written.dwHighDateTime, 0u);

  HKEY empty = Create(HKEY_CURRENT_USER, "Software\\Info\\short");
  ASSERT_EQ(RegQueryInfoKey(empty, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                            &values, &maxValueName, &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  // One sum checks five outputs. Each still held a number above zero from the first call, so a
  // single one left unfilled would show.
  EXPECT_EQ(subKeys + maxSubKey + values + maxValueName + maxValue, 0u);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeysAndRoots) {
  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Tree\\Child");
  SetDword(parent, "x", 1);

  // The refusal must also leave the key in place, which the open below confirms.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_ACCESS_DENIED);
  HKEY still = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Tree", &still), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree\\child"), ERROR_SUCCESS);
  DWORD data = 0, size = 4;
  // The handle outlives its key. It gives an answer of its own, not the one for an invalid handle,
  // so a caller can tell a deleted key from a handle that was closed.
  EXPECT_EQ(RegQueryValueEx(parent, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(parent), ERROR_KEY_DELETED);
  // A key made again under the same name is a new key: no old values return.
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\Tree\\Child");
  LSTATUS status;
  Query(again, "x", nullptr, &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  // An empty path deletes the handle's own key. The child has to go first; only then is `still`,
  // the handle of Software\Tree, free of subkeys and allowed to go.
  EXPECT_EQ(RegDeleteKey(again, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(still, ""), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  // Software\Classes can't be deleted because HKEY_CLASSES_ROOT stands on it; removing it would
  // take away the ground of another root.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Classes"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_USERS, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
  // Sub is there so that the reader has a subkey to list.
  Create(HKEY_CURRENT_USER, "Software\\Rights\\Sub");
  HKEY reader = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Rights", &reader, KEY_READ), ERROR_SUCCESS);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(reader, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader, "x"), ERROR_ACCESS_DENIED);
  HKEY unused = nullptr;
  // What counts is the right of the handle passed in, not the KEY_ALL_ACCESS asked for the new
  // key.
  EXPECT_EQ(RegCreateKeyEx(reader, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &unused, nullptr),
            ERROR_ACCESS_DENIED);
  char name[16];
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(reader, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);

  HKEY writer = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Rights", &writer, KEY_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(writer, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
            ERROR_SUCCESS);
  DWORD size = 0;
  // Writing doesn't include reading: even a question about the size alone is refused.
  EXPECT_EQ(RegQueryValueEx(writer, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, HandlesAreCheckedAndClosedOnce) {
  // Uses the raw call, not Create, because this test closes the handle itself and TearDown would
  // close it again.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\H", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle must be recognised as such by every later call, the second close included.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegFlushKey(nullptr), ERROR_INVALID_HANDLE);
  // Roots are fixed handles that nobody opens. Closing one succeeds and changes nothing, as the
  // flush after it shows.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, RootsLiveInTheirOwnFiles) {
  HKEY user = Create(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player");
  SetString(user, "Where", "user");
  HKEY machine = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvale Player");
  SetString(machine, "Where", "machine");

  EXPECT_TRUE(std::filesystem::exists(world.ConfigHome() / "quorvale/user-registry.db"));
  EXPECT_TRUE(std::filesystem::exists(world.MachineDir() / "machine-registry.db"));
  // Both roots hold the same path and value name. If they shared storage, the later "machine"
  // would have replaced "user".
  EXPECT_EQ(Query(user, "Where"), std::string("user\0", 5));
  EXPECT_EQ(Query(machine, "Where"), std::string("machine\0", 8));

  // HKEY_CLASSES_ROOT is the user's Software\Classes.
  HKEY ticket = Create(HKEY_CLASSES_ROOT, ".qv");
  // The empty name sets the key's unnamed value, which is read below through the other root.
  SetString(ticket, "", "Quorvale.ticket");
  HKEY same = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Classes\\.qv", &same), ERROR_SUCCESS);
  EXPECT_EQ(Query(same, ""), std::string("Quorvale.ticket\0", 16));

  // HKEY_USERS has one key, the current user, and nothing else can go there.
  char name[32];
  DWORD length = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(HKEY_USERS, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The one subkey is named after the numeric user id in decimal, for example "1000".
  EXPECT_EQ(std::string(name), std::to_string(getuid()));
  length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(HKEY_USERS, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  HKEY viaUsers = nullptr;
  // For user id 1000 this is "1000\SOFTWARE\Quorvale Player", which must lead to the key made
  // through HKEY_CURRENT_USER.
  std::string path = std::to_string(getuid()) + "\\SOFTWARE\\Quorvale Player";
  ASSERT_EQ(Open(HKEY_USERS, path.c_str(), &viaUsers), ERROR_SUCCESS);
  EXPECT_EQ(Query(viaUsers, "Where"), std::string("user\0", 5));
  HKEY unused = nullptr;
  EXPECT_EQ(
      RegCreateKeyEx(HKEY_USERS, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &unused, nullptr),
      ERROR_ACCESS_DENIED);
  // Opening another name says that it doesn't exist, while creating it is denied.
  EXPECT_EQ(Open(HKEY_USERS, "Other", &unused), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ConnectReachesOnlyThisMachine) {
  HKEY key = nullptr;
  // A null or an empty machine name means this machine, and the root comes back as it was passed
  // in, not as a new handle.
  EXPECT_EQ(RegConnectRegistry(nullptr, HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegConnectRegistry("", HKEY_USERS, &key), ERROR_SUCCESS);
  EXPECT_EQ(key, HKEY_USERS);
  EXPECT_EQ(RegConnectRegistry("\\\\server", HKEY_LOCAL_MACHINE, &key), ERROR_BAD_NETPATH);
  // The user's own root can't be connected to, even on this machine.
  EXPECT_EQ(RegConnectRegistry(nullptr, HKEY_CURRENT_USER, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DamagedHiveIsReportedAndLeftAlone) {
  // An empty file is a hive that lost its settings, not a new one.
  for (const std::string& damaged : {std::string(4096, 'Q'), std::string()}) {
    SCOPED_TRACE(damaged.size());
    // No registry call precedes the first of these writes, so the damaged bytes are in place
    // before the hive is opened.
    qvtest::WriteFile(world.ConfigHome() / "quorvale/user-registry.db", damaged);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_BADDB);
    DWORD size = 0;
    // The failed create must not have put a fresh hive in place of the damaged one; otherwise this
    // query would report a missing value instead.
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "x", nullptr, nullptr, nullptr, &size),
              ERROR_BADDB);
    // Compared byte for byte, so any attempt to repair or start the file anew would show.
    EXPECT_EQ(qvtest::ReadFile(world.ConfigHome() / "quorvale/user-registry.db"), damaged);
  }
}

TEST_F(RegistryTest, ThreadsWritingOneKeyLoseNothing) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Threads");
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is taken by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([key, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread 0 uses 0 to 49, thread 1 uses 1000 to 1049 and so on, so no two threads share a
        // name and none can hide another's loss.
        DWORD value = static_cast<DWORD>(t * 1000 + i);
        std::string name = "v" + std::to_string(value);
        // The status isn't checked here; a failed write shows as a value missing from the 200
        // counted at the end.
        RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
      }
    });
  }
  // Every thread must have finished before the count, or writes still on their way would look
  // lost.
  for (auto& thread : threads)
    thread.join();
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                            nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>(kThreads * kEach));
}

}  // namespace
