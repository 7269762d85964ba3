/*
 * Tests the readers that turn skin XML attributes into colours, numbers and a complete font style.
 * Elements are parsed from short strings or built by hand, then read into structures whose fields
 * are compared one by one. Absent or malformed attributes must give defined values and not errors.
 */
#include "foundation/SkinXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

namespace {

TEST(SkinXmlTest, HexColoursAreRedGreenBlue) {
  struct Case {
    const char* text;
    COLORREF expected;
  };
  // A COLORREF keeps red in its lowest byte, so FF8000 becomes 0x000080FF. Bad digits cost only
  // their own component: GG8000 loses its red and keeps green 80.
  const Case cases[] = {
      {"FF8000", 0x000080FF}, {"ff8000", 0x000080FF}, {"000000", 0},        {"", 0},
      {"0000FF", 0x00FF0000}, {"12345678", 0x00783412}, {"GG8000", 0x00008000},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexColor(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseHexColor(nullptr), 0u);
}

TEST(SkinXmlTest, FontStyleOfASkinElement) {
  TiXmlDocument doc;
  doc.Parse(
      "<font name=\"title\" face=\"Tahoma\" height=\"12\" bold=\"1\" color=\"FF8000\" "
      "over=\"00FF00\" down=\"0000FF\" disabled=\"808080\"/>");
  CString name;
  FONTSTYLE style;
  ASSERT_EQ(ReadFontStyle(doc.RootElement(), &name, &style), 1);
  EXPECT_STREQ(name, "title");
  EXPECT_STREQ(style.logFont.lfFaceName, "Tahoma");
  // A height of 12 is stored negated, which in a LOGFONT asks for character height rather than
  // cell height.
  EXPECT_EQ(style.logFont.lfHeight, -12);
  EXPECT_EQ(style.logFont.lfWeight, 700);
  EXPECT_EQ(style.logFont.lfWidth, 0);
  EXPECT_EQ(style.crNormal, 0x000080FFu);
  EXPECT_EQ(style.crOver, 0x0000FF00u);
  EXPECT_EQ(style.crDown, 0x00FF0000u);
  EXPECT_EQ(style.crDisabled, 0x00808080u);
}

TEST(SkinXmlTest, MissingAttributesReadAsEmpty) {
  TiXmlDocument doc;
  doc.Parse("<font height=\"x\" bold=\"2\"/>");
  // The name and face start out filled, so the test shows that missing attributes overwrite old
  // contents.
  CString name = "kept?";
  FONTSTYLE style;
  std::strcpy(style.logFont.lfFaceName, "Old");
  ASSERT_EQ(ReadFontStyle(doc.RootElement(), &name, &style), 1);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(style.logFont.lfFaceName, "");
  EXPECT_EQ(style.logFont.lfHeight, 0);
  EXPECT_EQ(style.logFont.lfWeight, 400);
  EXPECT_EQ(style.crNormal, 0u);
  EXPECT_EQ(GetXmlAttributeInt(doc.RootElement(), "missing"), 0);
  EXPECT_EQ(GetXmlAttributeColor(doc.RootElement(), "missing"), 0u);

  EXPECT_EQ(ReadFontStyle(nullptr, &name, &style), 0);
}

TEST(SkinXmlTest, ALongFaceIsCutBetweenCharacters) {
  // 30 letters and a two-byte character: the character does not fit whole.
  std::string face(30, 'a');
  // The face field holds 31 bytes and a NUL. After 30 letters one byte is left, too little for
  // this character, so the cut falls before it.
  face += "\xC3\xBC";
  face += "tail";
  TiXmlDocument doc;
  TiXmlElement element("font");
  element.SetAttribute("face", face.c_str());
  FONTSTYLE style;
  ASSERT_EQ(ReadFontStyle(&element, nullptr, &style), 1);
  EXPECT_EQ(std::string(style.logFont.lfFaceName), std::string(30, 'a'));
}

}  // namespace
