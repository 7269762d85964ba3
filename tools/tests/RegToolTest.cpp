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
  stored.status = RegQueryValueEx(handle, value.c_str(), nullptr, &stored.type, nullptr, &size);
  stored.bytes.resize(size);
  if (stored.status == ERROR_SUCCESS && size) {
    stored.status = RegQueryValueEx(handle, value.c_str(), nullptr, &stored.type,
                                    reinterpret_cast<BYTE*>(stored.bytes.data()), &size);
  }
  RegCloseKey(handle);
  return stored;
}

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

TEST_F(RegToolTest, WhatAddWritesThePlatformRegistryReadsAndQueryPrints) {
  struct Case {
    const char* hive;
    HKEY root;
    std::string key, value, type, data;
    DWORD storedType;
    std::string storedBytes, printed;
  };
  const std::string updater = "\"/w/build/bin/qv-updater-stub\" /AutoUpdate quorvale";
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
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "NotificationInterval", "written by the program");
  qvtest::ToolResult query =
      Reg({"query", "--hive", "HKCU", "--key", kPlayerKey, "--value", "notificationinterval"});
  EXPECT_EQ(query.exitCode, 0) << query.err;
  EXPECT_EQ(query.out, "written by the program\n");

  ASSERT_EQ(Reg({"add", "--hive", "HKCU", "--key", kPlayerKey, "--value", "NotificationInterval",
                 "--type", "REG_DWORD", "--data", "5"})
                .exitCode,
            0);
  const Stored stored = Read(HKEY_CURRENT_USER, kPlayerKey, "NotificationInterval");
  EXPECT_EQ(stored.type, REG_DWORD);
  EXPECT_EQ(stored.bytes, Dword(5));
}

TEST_F(RegToolTest, BadInputIsRefusedWithTheUsageAndWritesNothing) {
  WriteString(HKEY_CURRENT_USER, kPlayerKey, "Keep", "old");
  auto add = [](std::string hive, std::string type, std::string data) {
    return std::vector<std::string>{"add",  "--hive", hive, "--key",  kPlayerKey, "--value",
                                    "Keep", "--type", type, "--data", data};
  };
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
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
    EXPECT_EQ(result.out, "");
    const Stored kept = Read(HKEY_CURRENT_USER, kPlayerKey, "Keep");
    EXPECT_EQ(kept.type, REG_SZ);
    EXPECT_EQ(kept.bytes, std::string("old") + '\0');
  }
  // Not even the key of the refused machine-wide value was made.
  EXPECT_FALSE(std::filesystem::exists(world.MachineDir() / "machine-registry.db"));
}

TEST_F(RegToolTest, AQueryOfWhatIsNotThereFailsWithoutOutput) {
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

}  // namespace
