/*
 * Checks the DROPFILES layout from both sides: lists built by MakeDropFiles are compared byte by
 * byte and read back, and hand-made blocks, many of them malformed, are given to the readers. The
 * readers take a handle or locked data, and both ways must agree. The helpers assemble raw bytes
 * without adding terminators, so each case decides exactly where its names and its block end.
 */
#include "platform/ole/DropFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A block holding exactly these bytes.
HGLOBAL BlockHolding(const std::string& bytes) {
  // Exactly as large as the bytes, with nothing spare, so the end of the block is where a reader
  // has to stop.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

std::string DropHeader(DWORD offset, BOOL wide, POINT point = {}, BOOL non_client = FALSE) {
  // Initialized in the order of the fields, where fNC comes before fWide; the parameters are in
  // another order.
  DROPFILES header{offset, point, non_client, wide};
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// Two bytes for each UTF-16 unit and no NUL.
std::string WideBytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Reads as a drop target does, first the count and then each index. The buffer is long enough for
// the names used here, so none is cut.
std::vector<std::string> QueriedNames(HDROP drop) {
  std::vector<std::string> names;
  UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char name[260];
    DragQueryFile(drop, i, name, sizeof name);
    names.push_back(name);
  }
  return names;
}

TEST(DropFilesTest, TheListIsLaidOutWideWithADoubleNulAndReadsBack) {
  // The second path covers both widths of UTF-16: the accented letter takes one unit, the emoji a
  // surrogate pair.
  std::vector<std::string> paths{"/tmp/a b.jpg", "/home/\xC3\xBC/\xF0\x9F\x93\xB7.png"};
  HGLOBAL block = platform::ole::MakeDropFiles(paths, POINT{7, 9});
  ASSERT_NE(block, nullptr);
  auto* data = static_cast<const uint8_t*>(GlobalLock(block));
  DROPFILES header;
  std::memcpy(&header, data, sizeof header);
  EXPECT_EQ(header.pFiles, 20u);
  EXPECT_EQ(header.pt.x, 7);
  EXPECT_EQ(header.pt.y, 9);
  EXPECT_EQ(header.fNC, FALSE);
  EXPECT_EQ(header.fWide, TRUE);
  // Two zero bytes make one wide NUL between the names; the last four are the second name's NUL
  // and the one that ends the list.
  std::string expected = WideBytes(u"/tmp/a b.jpg") + std::string(2, '\0') +
                         WideBytes(u"/home/\u00FC/\U0001F4F7.png") + std::string(4, '\0');
  // 12 units and a NUL take 26 bytes, 14 units and two NULs take 32, so with the 20-byte header
  // the block has 78.
  ASSERT_EQ(GlobalSize(block), 20 + expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 20, expected.size()), expected);

  // Read through the locked data, as the readers of a drop do, and through
  // the handle.
  auto* drop = reinterpret_cast<HDROP>(const_cast<uint8_t*>(data));
  EXPECT_EQ(QueriedNames(drop), paths);
  GlobalUnlock(block);
  // The block is unlocked by now, and its handle works as the drop just as its data pointer did.
  EXPECT_EQ(QueriedNames(static_cast<HDROP>(block)), paths);
  POINT at{};
  EXPECT_TRUE(DragQueryPoint(static_cast<HDROP>(block), &at));
  EXPECT_EQ(at.x, 7);
  DragFinish(static_cast<HDROP>(block));
  EXPECT_EQ(GlobalSize(block), 0u) << "DragFinish frees the drop";
}

TEST(DropFilesTest, NamesThatAreNotUtf8KeepTheirBytesInANarrowList) {
  // The byte E9 followed by a dot is not UTF-8. One such name makes the whole list narrow, the
  // plain one included.
  std::vector<std::string> paths{"/tmp/latin1-\xE9.jpg", "/tmp/plain.jpg"};
  HGLOBAL block = platform::ole::MakeDropFiles(paths);
  const auto* header = static_cast<const DROPFILES*>(GlobalLock(block));
  EXPECT_EQ(header->fWide, FALSE);
  GlobalUnlock(block);
  EXPECT_EQ(platform::ole::ReadDropFiles(block), paths);
  GlobalFree(block);
  // Empty names and names with NUL would end or split the list.
  block = platform::ole::MakeDropFiles({"", std::string("/tmp/a\0b", 8), "/tmp/c"});
  EXPECT_EQ(platform::ole::ReadDropFiles(block), std::vector<std::string>{"/tmp/c"});
  GlobalFree(block);
}

TEST(DropFilesTest, QueriesAnswerCountLengthAndCutNamesAsTheSystemDoes) {
  // Both names are UTF-8, so the block is wide, yet sizes and answers below count UTF-8 bytes.
  HGLOBAL block = platform::ole::MakeDropFiles({"/tmp/photo.jpg", "/tmp/\xC3\xBC\xC3\xBC.jpg"});
  auto drop = static_cast<HDROP>(block);
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  // For index 1, size 8 leaves 7 bytes: five for the directory and two for the first accented
  // letter. Size 7 leaves 6, which would split that letter, so the cut moves back to 5.
  struct Case {
    const char* what;
    UINT index;
    UINT size;
    UINT answer;
    const char* name;  // what the buffer holds; null: untouched
  } cases[] = {
      {"the count", 0xFFFFFFFF, sizeof buffer, 2, nullptr},
      {"a whole name", 0, sizeof buffer, 14, "/tmp/photo.jpg"},
      {"exactly fitting", 0, 15, 14, "/tmp/photo.jpg"},
      {"one short: cut", 0, 14, 13, "/tmp/photo.jp"},
      {"room for the NUL only", 0, 1, 0, ""},
      {"no room", 0, 0, 0, nullptr},
      {"up to a whole character", 1, 8, 7, "/tmp/\xC3\xBC"},
      {"never inside a character", 1, 7, 5, "/tmp/"},
      {"past the end", 2, sizeof buffer, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Refilled for each row, so a leftover from the row before cannot pass for an untouched
    // buffer.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(DragQueryFile(drop, c.index, buffer, c.size), c.answer) << c.what;
    if (c.name) {
      EXPECT_STREQ(buffer, c.name) << c.what;
    } else {
      EXPECT_EQ(buffer[0], 'x') << c.what;
    }
  }
  // A null buffer asks for the length without the NUL.
  EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 14u);
  // Five bytes of directory, two letters of two bytes each and four of extension.
  EXPECT_EQ(DragQueryFile(drop, 1, nullptr, 0), 13u);
  GlobalFree(block);
}

TEST(DropFilesTest, BrokenListsStayInsideTheirBlock) {
  const std::string two =
      WideBytes(u"/a") + std::string(2, '\0') + WideBytes(u"/b") + std::string(4, '\0');
  // Offset 4 points into the header, whose fields would be read as names; offset 24 is valid and
  // skips the four pad bytes. Without a final NUL, /b runs to the block's end and is dropped,
  // while /a before it is kept. A lone surrogate has no UTF-8 form and reads as U+FFFD, the bytes
  // EF BF BD.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"well formed", DropHeader(20, TRUE) + two, {"/a", "/b"}},
      {"header cut short", DropHeader(20, TRUE).substr(0, 12), {}},
      {"offset past the block", DropHeader(4000, TRUE) + two, {}},
      {"offset inside the header", DropHeader(4, TRUE) + two, {}},
      {"a later offset", DropHeader(24, TRUE) + "pad!" + two, {"/a", "/b"}},
      {"no final NUL",
       DropHeader(20, TRUE) + WideBytes(u"/a") + std::string(2, '\0') + WideBytes(u"/b"),
       {"/a"}},
      {"narrow", DropHeader(20, FALSE) + std::string("/n\0/m\0\0", 7), {"/n", "/m"}},
      {"narrow without any NUL", DropHeader(20, FALSE) + "/n", {}},
      {"odd byte at the end of a wide name", DropHeader(20, TRUE) + WideBytes(u"/a") + "x", {}},
      {"empty list", DropHeader(20, TRUE) + std::string(2, '\0'), {}},
      {"a lone surrogate",
       DropHeader(20, TRUE) + WideBytes(u"/\xD800") + std::string(4, '\0'),
       {"/\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    HGLOBAL block = BlockHolding(c.bytes);
    EXPECT_EQ(platform::ole::ReadDropFiles(block), c.names) << c.what;
    // The count must match what ReadDropFiles lists, or a loop over the indexes would miss names
    // or ask for ones that do not exist.
    EXPECT_EQ(DragQueryFile(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0), c.names.size())
        << c.what;
    GlobalFree(block);
  }
  // Memory that is no block is never read.
  std::string bytes = DropHeader(20, TRUE) + two;
  // The bytes form a valid list, so the 0 comes from the address alone: it is neither a live
  // block's handle nor its data.
  EXPECT_EQ(DragQueryFile(reinterpret_cast<HDROP>(bytes.data()), 0xFFFFFFFF, nullptr, 0), 0u);
}

}  // namespace
