// The display-free parts of the X11 backend: which windows bypass the
// window manager, the key table, uri-lists and INCR reassembly.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "platform/x11/KeyMap.h"
#include "platform/x11/UriList.h"
#include "platform/x11/X11Backend.h"

namespace {

using platform::x11::DecodeUriList;
using platform::x11::IsOverrideRedirect;

// These tests feed window styles, key symbols, uri-list text and transfer chunks straight into the
// backend's functions and compare the results, so none of them opens a display. Cases that differ
// only in data sit in tables or lists, and their label or text is streamed into the assertion so
// that a failure names its row. The uri-list tests check the kept paths together with the count of
// skipped lines, because either could be right while the other is wrong. The tests share no state
// and can run in any order.
TEST(OverrideRedirectTest, MenusTooltipsAndOwnedBarePopupsBypassTheManager) {
  HWND owner = reinterpret_cast<HWND>(0x10010);
  // A bare WS_POPUP is not enough to bypass the manager: the "Player" row stays managed until an
  // owner, WS_EX_TOPMOST or WS_EX_TOOLWINDOW is added. A caption, sizing frame, system menu or
  // WS_EX_APPWINDOW puts a window back under the manager. The drop list row guards a trap:
  // WS_CAPTION includes the WS_BORDER bit, so testing for a non-zero overlap with WS_CAPTION would
  // take its border for a caption.
  struct Case {
    const char* what;
    DWORD style;
    DWORD ex_style;
    HWND owner;
    const char* class_name;
    bool expected;
  } cases[] = {
      {"menu", WS_POPUP, 0, nullptr, "#32768", true},
      {"tooltip", WS_POPUP, WS_EX_TOPMOST, owner, "tooltips_class32", true},
      {"drop list", WS_POPUP | WS_BORDER, 0, owner, "ComboLBox", true},
      {"topmost alert", WS_POPUP, WS_EX_TOPMOST, nullptr, "Alert", true},
      {"tool popup", WS_POPUP, WS_EX_TOOLWINDOW, nullptr, "Balloon", true},
      {"unowned popup", WS_POPUP, 0, nullptr, "Player", false},
      {"dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, owner, "#32770", false},
      {"sizable popup", WS_POPUP | WS_THICKFRAME, 0, owner, "Mini", false},
      {"with system menu", WS_POPUP | WS_SYSMENU, WS_EX_TOPMOST, nullptr, "Pocket", false},
      {"app window", WS_POPUP, WS_EX_TOPMOST | WS_EX_APPWINDOW, nullptr, "Splash", false},
      {"overlapped", WS_OVERLAPPEDWINDOW, 0, owner, "Main", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsOverrideRedirect(c.style, c.ex_style, c.owner, c.class_name), c.expected) << c.what;
}

TEST(KeyMapTest, KeysymsAndVirtualKeysMapBothWays) {
  using platform::x11::KeysymOfVirtualKey;
  using platform::x11::VirtualKeyOfKeysym;
  // Virtual keys for letters are the upper-case codes, so the lower-case keysym gives 'A' too.
  EXPECT_EQ(VirtualKeyOfKeysym(XK_a), static_cast<UINT>('A'));
  EXPECT_EQ(VirtualKeyOfKeysym(XK_Q), static_cast<UINT>('Q'));
  EXPECT_EQ(VirtualKeyOfKeysym(XK_7), static_cast<UINT>('7'));
  EXPECT_EQ(VirtualKeyOfKeysym(XK_F4), VK_F4);
  // Several keysyms fall on one virtual key: the right Control gives the side-neutral code, and
  // the keypad's Enter gives the same code as Return.
  EXPECT_EQ(VirtualKeyOfKeysym(XK_Control_R), VK_CONTROL);
  EXPECT_EQ(VirtualKeyOfKeysym(XK_KP_Enter), VK_RETURN);
  // 0 means that no virtual key exists for the keysym; the character itself comes from
  // CharacterOfKeysym below.
  EXPECT_EQ(VirtualKeyOfKeysym(XK_odiaeresis), 0u);
  // The round trip starts from the virtual key because the other direction loses detail:
  // XK_Control_R gives VK_CONTROL, which cannot say which side was pressed.
  for (UINT vk : {UINT{'A'}, UINT{'0'}, VK_F1, VK_ESCAPE, VK_LEFT, VK_DELETE, VK_SHIFT, VK_MENU}) {
    EXPECT_EQ(VirtualKeyOfKeysym(KeysymOfVirtualKey(vk)), vk) << vk;
  }
  EXPECT_EQ(platform::x11::CharacterOfKeysym(XK_odiaeresis), U'\u00f6');
  // Keysyms of this form are 0x01000000 plus the code point, so 0x010020AC gives U+20AC without a
  // table entry.
  EXPECT_EQ(platform::x11::CharacterOfKeysym(0x010020AC), U'\u20ac');
  EXPECT_EQ(platform::x11::CharacterOfKeysym(XK_Shift_L), 0u);
}

TEST(KeyMapTest, LetterKeysOfLayoutsWithoutLatinLettersUseTheirUsLetter) {
  constexpr unsigned long kCyrillicEf = 0x6c6, kCyrillicYa = 0x6d1, kGreekAlpha = 0x7e1,
                          kHebrewShin = 0xcf9, kCyrillicZhe = 0x6d6;
  // The keysym is asked first and the key's position only fills in when it gives no virtual key.
  // Positions count along the US rows: 24 is Q, so 33, nine keys on, is P; 38 is A, so 40 is D.
  // Keycode 47 lies outside the letters and gives 0.
  struct Case {
    const char* what;
    unsigned long keysym;
    unsigned int keycode;
    UINT vk;
  } cases[] = {
      {"Russian ef on the US A key", kCyrillicEf, 38, 'A'},
      {"Russian ya on the US Z key", kCyrillicYa, 52, 'Z'},
      {"Greek alpha on the US A key", kGreekAlpha, 38, 'A'},
      {"Hebrew shin on the US A key", kHebrewShin, 38, 'A'},
      {"first and last of the top row", kCyrillicEf, 24, 'Q'},
      {"", kCyrillicEf, 33, 'P'},
      {"last of the bottom row", kCyrillicEf, 58, 'M'},
      {"Russian zhe on the US semicolon key", kCyrillicZhe, 47, 0},
      {"a Latin letter wins over its position (AZERTY)", XK_q, 38, 'Q'},
      {"a non-letter keysym keeps its key", XK_Return, 36, VK_RETURN},
      {"a digit keeps its key", XK_1, 10, '1'},
      {"no symbol, no letter position", 0, 9, 0},
      {"no symbol on a letter position", 0, 40, 'D'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::x11::VirtualKeyOfKey(c.keysym, c.keycode), c.vk) << c.what;
  }
}

TEST(UriListTest, OnlyWellFormedLocalFilesAreKept) {
  // Starting at -1 makes a decoder that does not write the count fail the test.
  int skipped = -1;
  auto paths = DecodeUriList(
      "# a comment\r\n"
      "file:///home/ann/a%20b.jpg\r\n"
      "file://localhost/tmp/c.png\r\n"
      "FILE:/tmp/short.gif\n"
      "file://otherhost/etc/passwd\r\n"
      "http://example.com/x.jpg\r\n"
      "file:///bad%zzescape\r\n"
      "file:///trunc%4\r\n"
      "file:///nul%00byte\r\n"
      "file:relative/path\r\n"
      "file://localhost\r\n"
      "file://\r\n"
      "  file:///tmp/spaced.jpg  \r\n"
      "file:///tmp/q.jpg?query#frag\r\n"
      "\r\n",
      &skipped);
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/ann/a b.jpg", "/tmp/c.png", "/tmp/short.gif",
                                             "/tmp/spaced.jpg", "/tmp/q.jpg"}));
  // The eight are the foreign host, the http line, the two broken escapes, the escaped null, the
  // relative path and the two URIs without a path. The comment and the blank line are not counted.
  EXPECT_EQ(skipped, 8);
  EXPECT_TRUE(DecodeUriList("").empty());
}

TEST(UriListTest, ControlCharactersPlainOrEscapedAreRefused) {
  // The raw bytes are followed by a dot, which ends the hex escape; a hex digit in that place
  // would be read as part of the byte.
  for (const std::string uri :
       {"file:///tmp/nul%00.jpg", "file:///tmp/line%0Afeed.jpg", "file:///tmp/cr%0d.jpg",
        "file:///tmp/bell%07.jpg", "file:///tmp/esc%1B[31m.jpg", "file:///tmp/del%7F.jpg",
        "file:///tmp/raw\x01.jpg", "file:///tmp/raw\x7F.jpg"}) {
    int skipped = -1;
    // A good line follows each bad one, to show that a refusal costs its own line and not the rest
    // of the list.
    auto paths = DecodeUriList(uri + "\r\nfile:///tmp/ok%20one.jpg\r\n", &skipped);
    EXPECT_EQ(paths, std::vector<std::string>{"/tmp/ok one.jpg"}) << uri;
    EXPECT_EQ(skipped, 1) << uri;
  }
  // The bytes of other scripts are no control characters.
  EXPECT_EQ(DecodeUriList("file:///tmp/%C3%BC%E2%82%AC.jpg"),
            std::vector<std::string>{"/tmp/\xC3\xBC\xE2\x82\xAC.jpg"});
}

TEST(UriListTest, EncodedPathsDecodeToThemselves) {
  // A literal percent sign, '#' and '?' have to be escaped on the way out: the decoder would
  // otherwise read a broken escape or cut the path at the query or fragment.
  std::vector<std::string> paths{"/tmp/a b.jpg", "/tmp/100%/ü#?.png", "/x"};
  std::string list = platform::x11::EncodeUriList(paths);
  // The URI is 21 characters long, so the 22nd shows that the line break follows at once and that
  // the slashes stay unescaped.
  EXPECT_EQ(list.substr(0, 22), "file:///tmp/a%20b.jpg\r");
  EXPECT_EQ(DecodeUriList(list), paths);
}

TEST(UriListTest, NamesOfPathMaxBytesOrMoreAreRefused) {
  struct Case {
    const char* what;
    std::string uri;
    size_t kept_length;  // 0: refused
  } cases[] = {
      {"PATH_MAX - 1 bytes", "file:///" + std::string(PATH_MAX - 2, 'a'), PATH_MAX - 1},
      {"PATH_MAX bytes", "file:///" + std::string(PATH_MAX - 1, 'a'), 0},
      {"a mebibyte", "file:///" + std::string(1 << 20, 'a'), 0},
      {"escapes that decode to PATH_MAX - 1 bytes",
       "file:///" +
           [] {
             // Each "%41" is three bytes that decode to one, so this URI is nearly three times
             // PATH_MAX long and still has to be kept: the limit applies to the decoded path.
             std::string escaped;
             for (int i = 0; i < PATH_MAX - 2; ++i)
               escaped += "%41";
             return escaped;
           }(),
       PATH_MAX - 1},
      {"escapes that decode to PATH_MAX bytes",
       "file:///" +
           [] {
             std::string escaped;
             for (int i = 0; i < PATH_MAX - 1; ++i)
               escaped += "%41";
             return escaped;
           }(),
       0},
  };
  for (const auto& c : cases) {
    int skipped = -1;
    auto paths = DecodeUriList(c.uri + "\r\nfile:///tmp/next.jpg\r\n", &skipped);
    // This one stops the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(paths.empty()) << c.what;
    EXPECT_EQ(paths.back(), "/tmp/next.jpg") << c.what;
    EXPECT_EQ(paths.size(), c.kept_length ? 2u : 1u) << c.what;
    if (c.kept_length && paths.size() == 2) {
      EXPECT_EQ(paths[0].size(), c.kept_length) << c.what;
    }
    EXPECT_EQ(skipped, c.kept_length ? 0 : 1) << c.what;
  }
}

TEST(IncrReaderTest, ChunksJoinUntilTheEmptyOneAndTheLimitHolds) {
  // The chunks add up to 6 + 3 = 9 bytes, within the limit of 10. Reaching the data's end is not
  // enough for done(); the empty chunk is what ends an INCR transfer.
  platform::x11::IncrReader reader(10);
  EXPECT_TRUE(reader.Add("hello "));
  EXPECT_TRUE(reader.Add("you"));
  EXPECT_FALSE(reader.done());
  EXPECT_TRUE(reader.Add(""));
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.data(), "hello you");
  EXPECT_FALSE(reader.Add("late"));  // a chunk after the end fails it
  EXPECT_TRUE(reader.failed());

  // Four bytes fill the limit exactly and are accepted; the fifth fails the reader.
  platform::x11::IncrReader small(4);
  EXPECT_TRUE(small.Add("abcd"));
  EXPECT_FALSE(small.Add("e"));
  EXPECT_TRUE(small.failed());
  // The failure is lasting: even the empty end chunk is refused, so a cut-off transfer cannot pass
  // for a finished one.
  EXPECT_FALSE(small.Add(""));
}

}  // namespace
