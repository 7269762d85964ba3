/*
 * Runs qv-reg as a process of its own and checks its exit code, its output and what it leaves in
 * the registry. Read and WriteString go to the registry through the platform's API and not through
 * the tool, so a mistake that add and query share would still show. The tests of refused input
 * store a value first, make the bad call, and then look for that value unchanged. Single calls and
 * batches are held to the same messages, with the line's number added in a batch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

using qvtest::RunTool;

constexpr char kPlayerKey[] = "SOFTWARE\\Quorvale Player";

// One value as the registry returns it. The bytes are raw: a REG_SZ keeps its closing NUL and a
// REG_DWORD is four bytes. When the key cannot be opened only status is set, and type stays
// REG_NONE.
struct Stored {
  LSTATUS status = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::string bytes;
};

Stored Read(HKEY hive, const std::string& key, const std::string& value) {
  Stored stored;
  HKEY handle = nullptr;
  stored.status = RegOpenKeyEx(hive, key.c_str(), 0, KEY_QUERY_VALUE, &handle);
  if (stored.status != ERROR_SUCCESS) return stored;
  DWORD size = 0;
  // Without a buffer the call reports just the type and the size, which is how the string below
  // gets its length.
  stored.status = RegQueryValueEx(handle, value.c_str(), nullptr, &stored.type, nullptr, &size);
  stored.bytes.resize(size);
  // A value of no bytes is complete after the first call. In the second, size goes in as the room
  // in the buffer.
  if (stored.status == ERROR_SUCCESS && size) {
    stored.status = RegQueryValueEx(handle, value.c_str(), nullptr, &stored.type,
                                    reinterpret_cast<BYTE*>(stored.bytes.data()), &size);
  }
  RegCloseKey(handle);
  return stored;
}

// Stores a REG_SZ the way a program using the API does. The length counts the closing NUL, so
// "old" is stored as 4 bytes. The function returns void because ASSERT_EQ needs that, and a failed
// ASSERT_EQ leaves this helper but not the test that called it.
void WriteString(HKEY hive,
                 const std::string& key,
                 const std::string& value,
                 const std::string& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(
      RegCreateKeyEx(hive, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueEx(handle, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                    static_cast<DWORD>(text.size() + 1)),
      ERROR_SUCCESS);
  RegCloseKey(handle);
}

// The number's bytes in the host's own order, to compare with what Read returns. On a
// little-endian machine 8443, which is 0x20FB, gives FB 20 00 00.
std::string Dword(DWORD number) {
  std::string bytes(sizeof number, '\0');
  memcpy(bytes.data(), &number, sizeof number);
  return bytes;
}

class RegToolTest : public qvtest::PrivateWorldTest {
 protected:
  qvtest::ToolResult Reg(const std::vector<std::string>& args) {
    return RunTool(QV_REG_PROGRAM, args, world.Temp());
  }
};

// Each case is added by the tool, read through the API and then queried by the tool. The middle
// step matters: without it, a wrong form written by add and undone by query would pass.
TEST_F(RegToolTest, WhatAddWritesThePlatformRegistryReadsAndQueryPrints) {
  struct Case {
    const char* hive;
    HKEY root;
    std::string key, value, type, data;
    DWORD storedType;
    // storedBytes includes the closing NUL of a string, while printed has the newline that query
    // puts after the data instead.
    std::string storedBytes, printed;
  };
  const std::string updater = "\"/w/build/bin/qv-updater-stub\" /AutoUpdate quorvale";
  // Besides plain values these cover hexadecimal data (0x1F90 is 4096 + 3840 + 144 = 8080), hive
  // and type names in lower case, the long name of a hive, the largest 32-bit number, and quotes
  // within the data. An empty string is stored as a single NUL and printed as an empty line.
  const std::vector<Case> cases = {
      {"HKLM", HKEY_LOCAL_MACHINE, kPlayerKey, "SitePort", "REG_DWORD", "8443", REG_DWORD,
       Dword(8443), "8443\n"},
      {"HKLM", HKEY_LOCAL_MACHINE, kPlayerKey, "AdServerPort", "REG_DWORD", "0x1F90", REG_DWORD,
       Dword(8080), "8080\n"},
      {"hklm", HKEY_LOCAL_MACHINE, kPlayerKey, "Largest", "reg_dword", "4294967295", REG_DWORD,
       Dword(0xFFFFFFFF), "4294967295\n"},
      {"HKLM", HKEY_LOCAL_MACHINE,
       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer",
       "AutoUpdateString", "REG_SZ", updater, REG_SZ, updater + '\0', updater + "\n"},
      {"HKCU", HKEY_CURRENT_USER, std::string(kPlayerKey) + "\\Settings", "infoserver", "REG_SZ",
       "https://127.0.0.1:8443/", REG_SZ, std::string("https://127.0.0.1:8443/") + '\0',
       "https://127.0.0.1:8443/\n"},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, std::string(kPlayerKey) + "\\UserProfile", "Email",
       "REG_SZ", "", REG_SZ, std::string(1, '\0'), "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    qvtest::ToolResult add = Reg({"add", "--hive", c.hive, "--key", c.key, "--value", c.value,
                                  "--type", c.type, "--data", c.data});
    // Ends the whole test and not just this case, since the checks below mean nothing when the
    // value was not written.
    ASSERT_EQ(add.exitCode, 0) << add.err;
    const Stored stored = Read(c.root, c.key, c.value);
    ASSERT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, c.storedType);
    EXPECT_EQ(stored.bytes, c.storedBytes);
    qvtest::ToolResult query = Reg({"query", "--hive", c.hive, "--key", c.key, "--value", c.value});
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, c.printed);
  }
}

TEST_F(RegToolTest, AnAddReplacesTheValueAndItsTypeAndQueryReadsWhatTheProgramWrote) {
  // The value is stored as "NotificationInterval" and queried as "notificationinterval", so the
  // lookup has to ignore case.
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "NotificationInterval", "written by the program");
  qvtest::ToolResult query =
      Reg({"query", "--hive", "HKCU", "--key", kPlayerKey, "--value", "notificationinterval"});
  EXPECT_EQ(query.exitCode, 0) << query.err;
  EXPECT_EQ(query.out, "written by the program\n");

  ASSERT_EQ(Reg({"add", "--hive", "HKCU", "--key", kPlayerKey, "--value", "NotificationInterval",
                 "--type", "REG_DWORD", "--data", "5"})
                .exitCode,
            0);
  // The string stored before took 23 bytes with its NUL. Finding exactly the four bytes of 5 shows
  // that neither the old type nor a tail of the old data remains.
  const Stored stored = Read(HKEY_CURRENT_USER, kPlayerKey, "NotificationInterval");
  EXPECT_EQ(stored.type, REG_DWORD);
  EXPECT_EQ(stored.bytes, Dword(5));
}

TEST_F(RegToolTest, BadInputIsRefusedWithTheUsageAndWritesNothing) {
  // Nearly all the calls below name this same value, so one that wrote in spite of its error would
  // change "old" or its type.
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "Keep", "old");
  // Varies only the hive, the type and the data. The key and the value's name are good, so a
  // refusal must come from one of those three.
  auto add = [](std::string hive, std::string type, std::string data) {
    return std::vector<std::string>{"add",  "--hive", hive, "--key",  kPlayerKey, "--value",
                                    "Keep", "--type", type, "--data", data};
  };
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // The numbers sit at the edges of what is accepted: 4294967296 is one more than 32 bits hold,
  // "0x" has no digits, and " 5" would pass a parser that skips blanks. The bad number is also
  // tried on HKLM, which the check after the loop relies on.
  const std::vector<Case> cases = {
      {add("HKXX", "REG_SZ", "new"), "unknown hive \"HKXX\""},
      {add("HKCR", "REG_SZ", "new"), "unknown hive \"HKCR\""},
      {add("HKCU", "REG_BINARY", "new"), "unknown type \"REG_BINARY\""},
      {add("HKCU", "REG_DWORD", "12x"), "REG_DWORD data \"12x\" is not a 32-bit number"},
      {add("HKLM", "REG_DWORD", "12x"), "REG_DWORD data \"12x\" is not a 32-bit number"},
      {add("HKCU", "REG_DWORD", "-1"), "REG_DWORD data \"-1\" is not a 32-bit number"},
      {add("HKCU", "REG_DWORD", "4294967296"),
       "REG_DWORD data \"4294967296\" is not a 32-bit number"},
      {add("HKCU", "REG_DWORD", "0x"), "REG_DWORD data \"0x\" is not a 32-bit number"},
      {add("HKCU", "REG_DWORD", " 5"), "REG_DWORD data \" 5\" is not a 32-bit number"},
      {add("HKCU", "REG_DWORD", ""), "REG_DWORD data \"\" is not a 32-bit number"},
      {{"add", "--hive", "HKCU", "--key", kPlayerKey, "--value", "Keep", "--type", "REG_SZ"},
       "--data is missing"},
      {{"add", "--hive", "HKCU", "--key", kPlayerKey, "--value", "Keep", "--type", "REG_SZ",
        "--data"},
       "--data needs a value"},
      {{"add", "--hive", "HKCU", "--key", kPlayerKey, "--value", "Keep", "--type", "REG_SZ",
        "--data", "new", "--force", "yes"},
       "unknown option \"--force\""},
      {{"add", "--hive", "HKCU", "--hive", "HKLM", "--key", kPlayerKey, "--value", "Keep", "--type",
        "REG_SZ", "--data", "new"},
       "--hive is given twice"},
      {{"add", "--hive", "HKCU", "--key", "", "--value", "Keep", "--type", "REG_SZ", "--data",
        "new"},
       "the key is empty"},
      {{"query", "--hive", "HKCU", "--key", kPlayerKey, "--value", "Keep", "--data", "new"},
       "unknown option \"--data\""},
      {{"delete", "--hive", "HKCU"}, "unknown command \"delete\""},
      {{}, "no command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const qvtest::ToolResult result = Reg(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("qv-reg: " + c.problem), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: qv-reg add"), std::string::npos);
    // The usage belongs on the error stream, because a script that captures the output would
    // otherwise take it for data.
    EXPECT_EQ(result.out, "");
    // Read again after each case, so that a stray write is reported under the case that made it.
    const Stored kept = Read(HKEY_CURRENT_USER, kPlayerKey, "Keep");
    EXPECT_EQ(kept.type, REG_SZ);
    EXPECT_EQ(kept.bytes, std::string("old") + '\0');
  }
  // Not even the key of the refused machine-wide value was made.
  EXPECT_FALSE(std::filesystem::exists(world.MachineDir() / "machine-registry.db"));
}

TEST_F(RegToolTest, AQueryOfWhatIsNotThereFailsWithoutOutput) {
  // Makes the key exist, so the first case fails on the value and the second on the key. The
  // arguments are well formed in both, hence exit code 1 and not 2.
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "Present", "x");
  struct Case {
    std::string key, value, said;
  };
  const std::vector<Case> cases = {
      {kPlayerKey, "Absent", "\"Absent\" in \"SOFTWARE\\Quorvale Player\": not found"},
      {std::string(kPlayerKey) + "\\Nowhere", "Present",
       "the key \"SOFTWARE\\Quorvale Player\\Nowhere\": not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const qvtest::ToolResult result =
        Reg({"query", "--hive", "HKCU", "--key", c.key, "--value", c.value});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

TEST_F(RegToolTest, ABatchWritesEveryLinesValueInBothHives) {
  const std::string batch = world.Temp() / "values.batch";
  qvtest::WriteFile(
      batch,
      "# the player's settings\n"
      "add --hive HKLM --key 'SOFTWARE\\Quorvale Player' --value SitePort "
      "--type REG_DWORD --data 0x1F90\n"
      "\n"
      "  add\t--hive HKLM --key \"SOFTWARE\\Quorvale Player\" --value CAFile --type "
      "REG_SZ --data '/w/a b/ca.pem'\r\n"
      "add --hive HKLM --key SOFTWARE\\Uninstall --value AutoUpdateString --type REG_SZ "
      "--data '\"/w/bin/qv-updater-stub\" /AutoUpdate quorvale'\n"
      "add --hive HKCU --key 'SOFTWARE\\Quorvale Player\\UserProfile' --value "
      "LastName --type REG_SZ --data 'O'\"'\"'Neil '\"\\\"\\\\\"\n"
      "add --hive HKCU --key SOFTWARE\\Empty --value Email --type REG_SZ --data ''");
  const qvtest::ToolResult result = Reg({"--batch", batch});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // An empty pair of quotes still counts as a word: Email is stored as an empty string, one NUL,
  // and its --data is not taken to be missing.
  const struct {
    HKEY root;
    std::string key, value;
    DWORD type;
    std::string bytes;
  } stored[] = {
      {HKEY_LOCAL_MACHINE, kPlayerKey, "SitePort", REG_DWORD, Dword(8080)},
      {HKEY_LOCAL_MACHINE, kPlayerKey, "CAFile", REG_SZ, std::string("/w/a b/ca.pem") + '\0'},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Uninstall", "AutoUpdateString", REG_SZ,
       std::string("\"/w/bin/qv-updater-stub\" /AutoUpdate quorvale") + '\0'},
      {HKEY_CURRENT_USER, std::string(kPlayerKey) + "\\UserProfile", "LastName", REG_SZ,
       std::string("O'Neil \"\\") + '\0'},
      {HKEY_CURRENT_USER, "SOFTWARE\\Empty", "Email", REG_SZ, std::string(1, '\0')},
  };
  for (const auto& s : stored) {
    SCOPED_TRACE(s.value);
    const Stored read = Read(s.root, s.key, s.value);
    ASSERT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_EQ(read.type, s.type);
    EXPECT_EQ(read.bytes, s.bytes);
  }
}

TEST_F(RegToolTest, ABatchWithABadLineAnywhereWritesNothing) {
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "Keep", "old");
  const std::string good =
      "add --hive HKCU --key 'SOFTWARE\\Quorvale Player' --value Keep --type REG_SZ --data new\n"
      "add --hive HKLM --key 'SOFTWARE\\Quorvale Player' --value Added --type REG_DWORD --data 1\n";
  const std::string add = "add --hive HKCU --key K --value V ";
  // Exit code 2 is the rule for a line the tool itself rejects; the last case sets 1 because there
  // the registry is what refuses.
  struct Case {
    std::string line, said;
    int exitCode = 2;
  };
  // In the second case the batch holds "a\" and its last quote is escaped, so the word never
  // closes. In the last one the key is A\B with two backslashes, which stay two inside single
  // quotes.
  const std::vector<Case> cases = {
      {add + "--type REG_SZ --data 'open", "line 3: a ' is not closed"},
      {add + "--type REG_SZ --data \"a\\\"", "line 3: a \" is not closed"},
      {"add --hive HKXX --key K --value V --type REG_SZ --data x", "line 3: unknown hive \"HKXX\""},
      {add + "--type REG_BINARY --data x", "line 3: unknown type \"REG_BINARY\""},
      {add + "--type REG_DWORD --data 12x",
       "line 3: REG_DWORD data \"12x\" is not a 32-bit number"},
      {add + "--type REG_SZ", "line 3: --data is missing"},
      {add + "--type REG_SZ --data x --force yes", "line 3: unknown option \"--force\""},
      {"query --hive HKCU --key K --value V", "line 3: \"query\" is not add"},
      // Refused by the registry itself: the lines before it are not kept.
      {"add --hive HKCU --key 'A\\\\B' --value V --type REG_SZ --data x",
       "line 3: cannot open the key \"A\\\\B\": not a key path", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string batch = world.Temp() / "bad.batch";
    // Good lines stand on both sides of the bad one, so neither stopping at it nor skipping over
    // it would pass.
    qvtest::WriteFile(batch, good + c.line + "\n" + good);
    const qvtest::ToolResult result = Reg({"--batch", batch});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find("qv-reg: " + c.said), std::string::npos) << result.err;
    const Stored kept = Read(HKEY_CURRENT_USER, kPlayerKey, "Keep");
    EXPECT_EQ(kept.bytes, std::string("old") + '\0');
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kPlayerKey, "Added").status, ERROR_FILE_NOT_FOUND);
  }
  // A batch that cannot be read counts as a bad argument, as does --batch with no file named.
  const qvtest::ToolResult missing = Reg({"--batch", (world.Temp() / "none.batch").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read the batch"), std::string::npos) << missing.err;
  EXPECT_EQ(Reg({"--batch"}).exitCode, 2);
}

}  // namespace
