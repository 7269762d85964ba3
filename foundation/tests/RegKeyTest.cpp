/*
 * Tests the registry key wrapper and, in the second half, the shared settings built on top of it.
 * Typed values are written through the wrapper and checked as raw bytes through the plain registry
 * calls, or planted as raw bytes and read back through the typed readers, so an error made the
 * same way in writing and reading still shows. The fixture drops the cached settings before each
 * test, because some getters remember their first answer for the whole process.
 */
#include "foundation/RegKey.h"

#include <cstring>
#include <string>

#include "foundation/RegistrySettings.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

constexpr const char kRoot[] = "SOFTWARE\\Quorvale Player";

class RegKeyTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { ResetRegistrySettingsCacheForTesting(); }

  // Raw bytes and type of a value, read past RegKey.
  static std::string Raw(const char* path, const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
    DWORD size = 0;
    std::string data;
    if (RegQueryValueEx(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    } else {
      data = "<none>";
    }
    RegCloseKey(key);
    return data;
  }

  static void PutRaw(const char* path, const char* name, DWORD type, const std::string& bytes) {
    // Creates the key when it is missing and stores exactly the bytes given, without adding a
    // terminator. That allows records the typed writers would not produce, such as a string
    // without its NUL.
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.SetValue(name, bytes.data(), static_cast<DWORD>(bytes.size()), type));
  }
};

TEST_F(RegKeyTest, OpenReportsDispositionAndReopensCleanly) {
  RegKey key;
  DWORD disposition = 0;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, true, 0, nullptr, &disposition));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY first = key.GetHandle();

  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, true, 0, nullptr, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // The first handle was closed by the second open.
  EXPECT_EQ(RegFlushKey(first), ERROR_INVALID_HANDLE);

  // Without the create argument a missing key is an error. The object was open before this call,
  // and the failure leaves it closed with a null handle rather than still on the old key. Closing
  // it once more counts as success.
  EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, "SOFTWARE\\Missing", KEY_ALL_ACCESS));
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.GetHandle(), nullptr);
  EXPECT_EQ(key.Close(), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, ClosedKeyAnswersWithoutTouchingTheRegistry) {
  RegKey key;
  // The failed open leaves a known error code behind. The calls below must fail without replacing
  // it, which the check after them relies on to show that the registry was not asked.
  key.Open(HKEY_CURRENT_USER, "SOFTWARE\\Missing", KEY_ALL_ACCESS);
  ASSERT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);
  char name[16];
  DWORD length = sizeof name, size = 0;
  CString text;
  EXPECT_FALSE(key.SetValue("x", "a", 1, REG_SZ));
  EXPECT_FALSE(key.WriteString("x", "a"));
  EXPECT_FALSE(key.QueryValue("x", nullptr, &size, nullptr));
  EXPECT_FALSE(key.DeleteValue("x"));
  EXPECT_FALSE(key.EnumKey(0, name, &length));
  EXPECT_FALSE(key.QueryString("x", text));
  EXPECT_FALSE(key.Flush());
  EXPECT_FALSE(key.DeleteTree(true));
  // Counts and sizes use -1 for failure, so a closed key can be told from an empty one, which
  // gives 0.
  EXPECT_EQ(key.GetSubKeyCount(), -1);
  EXPECT_EQ(key.GetValueCount(), -1);
  EXPECT_EQ(key.GetValueSize("x"), -1);
  EXPECT_EQ(key.LastError(), ERROR_FILE_NOT_FOUND);

  // Typed reads give their defaults; typed writes fail.
  EXPECT_EQ(key.ReadDword("x", 17), 17u);
  EXPECT_EQ(key.ReadInt("x", -3), -3);
  EXPECT_EQ(key.ReadDouble("x", 2.5), 2.5);
  EXPECT_EQ(key.ReadString("x", "dflt"), CString("dflt"));
  EXPECT_FALSE(key.WriteDword("x", 1));
  EXPECT_EQ(Raw(kRoot, "x"), "<none>");
}

TEST_F(RegKeyTest, TypedValuesAreStoredLittleEndianWithTheirTypes) {
  RegKey key(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key.IsOpen());
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE sixteen[16];
  for (int i = 0; i < 16; ++i)
    sixteen[i] = static_cast<BYTE>(0xF0 + i);
  LOGFONT font;
  font.lfHeight = -12;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 0xEE;
  strcpy(font.lfFaceName, "Sans");

  ASSERT_TRUE(key.WriteDword("Dword", 0x01020304));
  ASSERT_TRUE(key.WriteInt("Int", -2));
  ASSERT_TRUE(key.WriteUint("Uint", 4000000000u));
  ASSERT_TRUE(key.WriteDouble("Double", 1.5));
  ASSERT_TRUE(key.WriteBinary32("Bin32", 0xAABBCCDD));
  ASSERT_TRUE(key.WriteBinary8("Bin8", eight));
  ASSERT_TRUE(key.WriteBinary16("Bin16", sixteen));
  ASSERT_TRUE(key.WriteBinary("Blob", "xyz", 3));
  ASSERT_TRUE(key.WriteFont("Font", font));

  // Expected bytes, lowest first: 0x01020304 is stored as 04 03 02 01 and -2 as FE FF FF FF. The
  // double 1.5 has the bit pattern 0x3FF8000000000000, so its only nonzero bytes, F8 and 3F, come
  // last. The lengths are spelled out because a plain literal would end at its first zero byte.
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Dword", REG_DWORD, std::string("\x04\x03\x02\x01", 4)},
      {"Int", REG_DWORD, std::string("\xFE\xFF\xFF\xFF", 4)},
      {"Double", REG_BINARY, std::string("\0\0\0\0\0\0\xF8\x3F", 8)},
      {"Bin32", REG_BINARY, std::string("\xDD\xCC\xBB\xAA", 4)},
      {"Bin8", REG_BINARY, std::string("\1\2\3\4\5\6\7\x08", 8)},
      {"Blob", REG_BINARY, "xyz"},
  };
  for (const Case& c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Raw(kRoot, c.name, &type), c.bytes) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // The record is 28 bytes of numbers followed by a 32-byte face name, 60 in all. Height sits at
  // offset 0 (-12 is F4 FF FF FF), weight at 16 (700 is 0x02BC, so BC 02 00 00), italic at 20,
  // character set at 23 and the face at 28.
  std::string fontRecord = Raw(kRoot, "Font");
  ASSERT_EQ(fontRecord.size(), 60u);
  EXPECT_EQ(fontRecord.substr(0, 4), std::string("\xF4\xFF\xFF\xFF", 4));
  EXPECT_EQ(fontRecord.substr(16, 4), std::string("\xBC\x02\0\0", 4));
  EXPECT_EQ(fontRecord.substr(20, 4), std::string("\x01\0\0\xEE", 4));
  EXPECT_EQ(fontRecord.substr(28, 5), std::string("Sans\0", 5));

  EXPECT_EQ(key.ReadDword("Dword", 0), 0x01020304u);
  EXPECT_EQ(key.ReadInt("Int", 0), -2);
  EXPECT_EQ(key.ReadUint("Uint", 0), 4000000000u);
  EXPECT_EQ(key.ReadDouble("Double", 0), 1.5);
  EXPECT_EQ(key.ReadBinary32("Bin32", 0), 0xAABBCCDDu);
  BYTE back8[8] = {}, back16[16] = {};
  EXPECT_TRUE(key.ReadBinary8("Bin8", back8));
  EXPECT_EQ(memcmp(back8, eight, 8), 0);
  EXPECT_TRUE(key.ReadBinary16("Bin16", back16));
  EXPECT_EQ(memcmp(back16, sixteen, 16), 0);
  // The reader allocates the buffer and hands it over through the pointer. The return value is the
  // byte count, which the caller needs because the data has no terminator.
  std::unique_ptr<BYTE[]> blob;
  EXPECT_EQ(key.ReadBinary("Blob", &blob), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.get()), 3), "xyz");
  LOGFONT back;
  ASSERT_TRUE(key.ReadFont("Font", &back));
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(back.lfCharSet, 0xEE);
  EXPECT_STREQ(back.lfFaceName, "Sans");
}

TEST_F(RegKeyTest, TypedReadsOfTheWrongSizeGiveTheDefault) {
  // Two and five bytes lie on either side of the four a DWORD needs, and both must be refused
  // rather than padded or cut.
  PutRaw(kRoot, "Short", REG_DWORD, std::string("\x07\x00", 2));
  PutRaw(kRoot, "Long", REG_BINARY, std::string("\x07\0\0\0\0", 5));
  // Four bytes of text, which pass the size check of a DWORD read: 61 62 00 00 read lowest byte
  // first is 0x6261.
  PutRaw(kRoot, "TextFour", REG_SZ, std::string("ab\0\0", 4));
  // A font record of the right size, 28 + 32 = 60 bytes, whose face name fills its field and
  // leaves no room for a terminator.
  PutRaw(kRoot, "FaceNoNul", REG_BINARY, std::string(28, '\0') + std::string(32, 'F'));
  RegKey key(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS);

  EXPECT_EQ(key.ReadDword("Short", 99), 99u);
  EXPECT_EQ(key.ReadDword("Long", 99), 99u);
  EXPECT_EQ(key.ReadDword("Missing", 99), 99u);
  // Four bytes are read whatever the value's type.
  EXPECT_EQ(key.ReadDword("TextFour", 99), 0x6261u);
  EXPECT_EQ(key.ReadDouble("Long", 4.0), 4.0);
  BYTE buffer[16];
  EXPECT_FALSE(key.ReadBinary8("Long", buffer));
  EXPECT_FALSE(key.ReadBinary16("Long", buffer));
  std::unique_ptr<BYTE[]> none;
  // Zero bytes and a pointer that stays null are how a missing value is reported here.
  EXPECT_EQ(key.ReadBinary("Missing", &none), 0u);
  EXPECT_EQ(none, nullptr);

  LOGFONT font;
  ASSERT_TRUE(key.ReadFont("FaceNoNul", &font));
  // The last of the 32 face bytes gives way to a terminator, which leaves 31 letters.
  EXPECT_EQ(strlen(font.lfFaceName), 31u);
}

TEST_F(RegKeyTest, StringsUpTo258CharactersAreRead) {
  RegKey key(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, true);
  // Both sides of the limit: 258 characters and their NUL take 259 bytes and are read, while 259
  // characters take 260 bytes and fail with ERROR_MORE_DATA.
  const std::string fits(258, 'a'), tooLong(259, 'b');
  ASSERT_TRUE(key.WriteString("Fits", fits.c_str()));
  ASSERT_TRUE(key.SetStringValue("TooLong", tooLong.c_str()));
  ASSERT_TRUE(key.SetDefaultValue("unnamed"));
  // Stored as three bytes with no NUL. The read must end the string itself instead of running on
  // past the data.
  PutRaw(kRoot, "NoNul", REG_SZ, "abc");

  EXPECT_EQ(key.GetValueSize("Fits"), 259);
  EXPECT_EQ(key.ReadString("Fits", "dflt").str(), fits);
  CString out;
  EXPECT_FALSE(key.QueryString("TooLong", out));
  EXPECT_EQ(key.LastError(), ERROR_MORE_DATA);
  EXPECT_EQ(key.ReadString("TooLong", "dflt"), CString("dflt"));
  EXPECT_EQ(key.ReadString("NoNul", "dflt"), CString("abc"));
  // An empty name addresses the key's default value, the one SetDefaultValue wrote above.
  EXPECT_EQ(key.ReadString("", "dflt"), CString("unnamed"));
}

TEST_F(RegKeyTest, DeleteTreeRefusesSubkeysUnlessRecursive) {
  // Creating the deep path also creates A on the way, so Tree ends up with two direct subkeys, A
  // and B. Each handle is closed at the end of its pass, before the tree is deleted.
  for (const char* path : {"SOFTWARE\\Tree\\A\\Deep", "SOFTWARE\\Tree\\B"}) {
    RegKey make(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(make.WriteDword("v", 1));
  }
  RegKey tree(HKEY_CURRENT_USER, "SOFTWARE\\Tree", KEY_ALL_ACCESS);
  // A refusal must change nothing: the object stays open and both subkeys are still there.
  EXPECT_FALSE(tree.DeleteTree(false));
  EXPECT_EQ(tree.LastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(tree.IsOpen());
  EXPECT_EQ(tree.GetSubKeyCount(), 2);

  // Deleting the tree also closes the object, since the key its handle stood for no longer exists.
  EXPECT_TRUE(tree.DeleteTree(true));
  EXPECT_FALSE(tree.IsOpen());
  RegKey gone;
  EXPECT_FALSE(gone.Open(HKEY_CURRENT_USER, "SOFTWARE\\Tree", KEY_ALL_ACCESS));

  RegKey leaf(HKEY_CURRENT_USER, "SOFTWARE\\Leaf", KEY_ALL_ACCESS, true);
  EXPECT_TRUE(leaf.DeleteTree(false));
}

TEST_F(RegKeyTest, MoveValuesToMovesWhatFitsAndLeavesTheRest) {
  const char* from = "SOFTWARE\\Old";
  const char* to = "SOFTWARE\\New";
  RegKey source(HKEY_CURRENT_USER, from, KEY_ALL_ACCESS, true);
  EXPECT_FALSE(source.MoveValuesTo(to));  // no values: nothing to do

  // Six values on both sides of what can be moved. The DWORD, the short string and the three-byte
  // binary fit. The nine-byte binary, the string of 259 characters and the multi-string do not.
  ASSERT_TRUE(source.WriteDword("Number", 5));
  ASSERT_TRUE(source.WriteString("Text", "hello"));
  ASSERT_TRUE(source.WriteBinary("Short", "\x01\x02\x03", 3));
  ASSERT_TRUE(source.WriteBinary("Nine", "123456789", 9));
  ASSERT_TRUE(source.WriteString("Long", std::string(259, 'x').c_str()));
  PutRaw(from, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));

  // The destination is not created: nothing moves.
  EXPECT_FALSE(source.MoveValuesTo(to));
  EXPECT_EQ(source.GetValueCount(), 6);

  RegKey destination(HKEY_CURRENT_USER, to, KEY_ALL_ACCESS, true);
  // Returns true although three values stay behind, so success does not mean that the source is
  // now empty.
  EXPECT_TRUE(source.MoveValuesTo(to));
  EXPECT_EQ(destination.ReadDword("Number", 0), 5u);
  EXPECT_EQ(destination.ReadString("Text", ""), CString("hello"));
  DWORD type = 0;
  // Binary data arrives as eight bytes whatever its length was: the three bytes are followed by
  // five zeros. A reader of moved values cannot rely on the old size.
  EXPECT_EQ(Raw(to, "Short", &type), std::string("\x01\x02\x03\0\0\0\0\0", 8));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(destination.GetValueCount(), 3);

  std::vector<std::string> left;
  for (DWORD i = 0;; ++i) {
    char name[300];
    // Set again on each pass because the enumeration call takes the buffer size in this variable
    // and returns the name's length in it.
    DWORD length = sizeof name;
    if (!source.EnumValue(i, name, &length, nullptr, nullptr, nullptr)) break;
    left.push_back(name);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"Nine", "Long", "Multi"}));
}

TEST_F(RegKeyTest, ConnectReachesOnlyThisMachine) {
  RegKey key;
  // A null or empty machine name means the local machine. The handle is then the predefined root
  // itself, not a newly opened key.
  EXPECT_TRUE(key.ConnectMachine(nullptr));
  EXPECT_EQ(key.GetHandle(), HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(key.ConnectUsers(""));
  EXPECT_EQ(key.GetSubKeyCount(), 1);
  // Another host is refused as an unreachable network path, and the failure also closes the root
  // that was connected before.
  EXPECT_FALSE(key.ConnectMachine("otherhost"));
  EXPECT_EQ(key.LastError(), ERROR_BAD_NETPATH);
  EXPECT_FALSE(key.IsOpen());
  // A name of 52 characters is turned down as an invalid parameter, a different error from the one
  // a well-formed host name gets.
  EXPECT_FALSE(key.ConnectUsers(std::string(52, 'm').c_str()));
  EXPECT_EQ(key.LastError(), ERROR_INVALID_PARAMETER);
}

// --- Shared settings --------------------------------------------------------

class RegistrySettingsTest : public RegKeyTest {};

// The client id and the first-launch flag are not cached. Each is asked for before its value
// exists and again after the write, and the second answer follows the registry without a reset.
TEST_F(RegistrySettingsTest, IdentityValuesHaveTheirDefaults) {
  EXPECT_STREQ(GetRegistryRoot(), "SOFTWARE\\Quorvale Player");
  EXPECT_EQ(GetClientId(), 0u);
  EXPECT_TRUE(IsFirstLaunch());

  RegKey root(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS, true);
  EXPECT_EQ(GetClientId(), 0u);
  ASSERT_TRUE(root.WriteDword("ClientId", 4242));
  ASSERT_TRUE(root.WriteDword("FirstLaunch", 0));
  EXPECT_EQ(GetClientId(), 4242u);
  EXPECT_FALSE(IsFirstLaunch());
}

TEST_F(RegistrySettingsTest, PartnerCodeIsReadOncePerProcess) {
  EXPECT_EQ(GetPartnerCode(), CString("QV"));
  // The settings root is made on the way.
  RegKey root(HKEY_CURRENT_USER, kRoot, KEY_ALL_ACCESS);
  ASSERT_TRUE(root.IsOpen());
  ASSERT_TRUE(root.WriteString("Partner", "ACME"));
  // The first call fixed the answer for the process, so the value written since then is not seen
  // until the cache is reset.
  EXPECT_EQ(GetPartnerCode(), CString("QV"));

  ResetRegistrySettingsCacheForTesting();
  EXPECT_EQ(GetPartnerCode(), CString("ACME"));
}

TEST_F(RegistrySettingsTest, ScreenSaverLoopIsCachedEvenWhenItCannotBeStored) {
  EXPECT_EQ(GetScreenSaverLoopId(), 0u);
  // The key does not exist, so nothing is written, but the choice holds.
  SetScreenSaverLoopId(7);
  EXPECT_EQ(GetScreenSaverLoopId(), 7u);
  EXPECT_EQ(Raw("SOFTWARE\\Quorvale Player\\Settings\\ScreenSaver", "LoopLocalId"), "<none>");

  // The stored 9 differs from the cached 7, so the next read shows which of the two the getter
  // uses.
  RegKey saver(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\ScreenSaver",
               KEY_ALL_ACCESS, true);
  ASSERT_TRUE(saver.WriteDword("LoopLocalId", 9));
  EXPECT_EQ(GetScreenSaverLoopId(), 7u);  // not read again
  // Now that the key exists, the setter writes the registry as well as the cache. The reset
  // further down proves it, because 11 can then only come from the stored value.
  SetScreenSaverLoopId(11);
  EXPECT_EQ(saver.ReadDword("LoopLocalId", 0), 11u);

  ResetRegistrySettingsCacheForTesting();
  EXPECT_EQ(GetScreenSaverLoopId(), 11u);
}

TEST_F(RegistrySettingsTest, WindowPlacementIsA44ByteRecord) {
  WINDOWPLACEMENT placement;
  placement.flags = 2;
  placement.showCmd = 3;
  placement.ptMinPosition = {-1, -2};
  placement.ptMaxPosition = {5, 6};
  placement.rcNormalPosition = {10, 20, 310, 220};
  SaveWindowPlacement(placement, "MiniModeDlg");

  // Eleven four-byte fields, lowest byte first: the length 44 (0x2C), flags, show command, the two
  // points and the normal rectangle. The right edge 310 is 0x136 and so reads 36 01 00 00, and the
  // bottom 220 is 0xDC. The size is passed explicitly because the data is full of zero bytes.
  const std::string expected(
      "\x2C\0\0\0"
      "\x02\0\0\0"
      "\x03\0\0\0"
      "\xFF\xFF\xFF\xFF"
      "\xFE\xFF\xFF\xFF"
      "\x05\0\0\0"
      "\x06\0\0\0"
      "\x0A\0\0\0"
      "\x14\0\0\0"
      "\x36\x01\0\0"
      "\xDC\0\0\0",
      44);
  DWORD type = 0;
  EXPECT_EQ(Raw("SOFTWARE\\Quorvale Player\\WindowPlacement", "MiniModeDlg", &type), expected);
  EXPECT_EQ(type, REG_BINARY);

  WINDOWPLACEMENT back;
  // Registry value names ignore case, so the lower-case name finds the same record.
  ASSERT_TRUE(RestoreWindowPlacement(&back, "minimodedlg"));
  EXPECT_EQ(back.length, 44u);
  EXPECT_EQ(back.flags, 2u);
  EXPECT_EQ(back.showCmd, 3u);
  EXPECT_EQ(back.ptMinPosition.x, -1);
  EXPECT_EQ(back.ptMinPosition.y, -2);
  EXPECT_EQ(back.ptMaxPosition.y, 6);
  EXPECT_EQ(back.rcNormalPosition.left, 10);
  EXPECT_EQ(back.rcNormalPosition.bottom, 220);
}

TEST_F(RegistrySettingsTest, WindowPlacementOfAnotherSizeIsNotApplied) {
  WINDOWPLACEMENT untouched;
  untouched.rcNormalPosition = {1, 2, 3, 4};
  WINDOWPLACEMENT out = untouched;
  EXPECT_FALSE(RestoreWindowPlacement(&out, "PocketDlg"));  // no key yet

  // Forty bytes instead of 44. Were they copied in spite of that, the left edge would become
  // 0x01010101 and not stay 1.
  PutRaw("SOFTWARE\\Quorvale Player\\WindowPlacement", "PocketDlg", REG_BINARY,
         std::string(40, '\x01'));
  EXPECT_FALSE(RestoreWindowPlacement(&out, "PocketDlg"));
  EXPECT_EQ(out.rcNormalPosition.left, 1);
  EXPECT_EQ(out.rcNormalPosition.bottom, 4);
  EXPECT_EQ(out.showCmd, untouched.showCmd);
}

// The saved record round-trips through real windows: a maximized window's
// normal rect and show state come back on another window.
TEST_F(RegistrySettingsTest, WindowPlacementRoundTripsThroughRealWindows) {
  qvtest::MessageLog log;
  HWND first = qvtest::MakeWindow(&log, RECT{40, 60, 340, 260}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Maximizing first makes the window's current rectangle differ from its normal one, so the test
  // can tell which of them was saved.
  ShowWindow(first, SW_MAXIMIZE);
  WINDOWPLACEMENT saved;
  ASSERT_TRUE(GetWindowPlacement(first, &saved));
  SaveWindowPlacement(saved, "MiniModeDlg");
  DestroyWindow(first);

  HWND second = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_OVERLAPPEDWINDOW);
  WINDOWPLACEMENT restored;
  ASSERT_TRUE(RestoreWindowPlacement(&restored, "MiniModeDlg"));
  // The second window starts hidden, small and at another position, so whatever matches below must
  // come from the record.
  ASSERT_TRUE(SetWindowPlacement(second, &restored));
  EXPECT_TRUE(IsZoomed(second));
  // The normal rectangle becomes the window's actual one only after leaving the maximized state.
  ShowWindow(second, SW_RESTORE);
  RECT rect;
  GetWindowRect(second, &rect);
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 60);
  EXPECT_EQ(rect.right, 340);
  EXPECT_EQ(rect.bottom, 260);
  DestroyWindow(second);
}

}  // namespace
