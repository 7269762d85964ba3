/*
 * Turns the attributes of one TinyXML element into numbers, colours and a complete font style.
 * Every read goes through AttributeText, which gives "" for a missing element or attribute, so the
 * parsers behind it never receive null and fall back to 0. ReadFontStyle combines these readers
 * and is the one function here that tells a missing element from missing attributes.
 */
#include "foundation/SkinXml.h"

#include <tinyxml.h>

#include "platform/gdi/Gdi.h"
#include "platform/text/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* AttributeText(const TiXmlElement* element, const char* name) {
  const char* text = element ? element->Attribute(name) : nullptr;
  return text ? text : "";
}

// The whole part has to parse: "1G" stops strtol at the G and gives 0, while a lone "F" gives 15.
int HexPart(const std::string& text, size_t at, size_t length) {
  if (at >= text.size()) return 0;
  const std::string part = text.substr(at, length);
  char* end = nullptr;
  const long value = std::strtol(part.c_str(), &end, 16);
  return (end && *end == '\0' && value >= 0 && value <= 255) ? static_cast<int>(value) : 0;
}

}  // namespace

COLORREF ParseHexColor(const char* text) {
  const std::string value = text ? text : "";
  if (value.empty()) return 0;
  const int red = HexPart(value, 0, 2);
  const int green = HexPart(value, 2, 2);
  // Blue is counted from the end of the text, so the two-character "FF" is both red 255 and blue
  // 255, with green 0.
  const int blue = HexPart(value, value.size() >= 2 ? value.size() - 2 : 0, 2);
  return RGB(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
}

int GetXmlAttributeInt(const TiXmlElement* element, const char* name) {
  return std::atoi(AttributeText(element, name));
}

COLORREF GetXmlAttributeColor(const TiXmlElement* element, const char* name) {
  return ParseHexColor(AttributeText(element, name));
}

int ReadFontStyle(const TiXmlElement* element, CString* name, FONTSTYLE* style) {
  if (!element || !style) return 0;
  style->logFont = LOGFONT{};
  if (name) *name = AttributeText(element, "name");
  const char* face = AttributeText(element, "face");
  // The LOGFONT was reset above, so copying at most LF_FACESIZE - 1 bytes leaves the closing zero
  // in place.
  if (*face) std::memcpy(style->logFont.lfFaceName, face, platform::Utf8PrefixLength(face, LF_FACESIZE - 1));
  style->logFont.lfHeight = -GetXmlAttributeInt(element, "height");
  style->logFont.lfWeight = GetXmlAttributeInt(element, "bold") == 1 ? 700 : 400;
  style->crNormal = GetXmlAttributeColor(element, "color");
  style->crOver = GetXmlAttributeColor(element, "over");
  style->crDown = GetXmlAttributeColor(element, "down");
  style->crDisabled = GetXmlAttributeColor(element, "disabled");
  return 1;
}
