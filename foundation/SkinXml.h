#pragma once
// Font and colour attributes of the skin descriptions (XML elements read
// with TinyXML). An attribute that is absent reads as empty.
#include "platform/CString.h"
#include "platform/LogFont.h"
#include "platform/types.h"

class TiXmlElement;

// A skin element's text style: the font (only face name, height and weight
// set) and its colours in the four states of a control.
struct FONTSTYLE {
  LOGFONT logFont;
  COLORREF crNormal = 0;
  COLORREF crOver = 0;
  COLORREF crDown = 0;
  COLORREF crDisabled = 0;
};

// Reads "name" into `name` and "face", "height", "bold", "color", "over",
// "down", "disabled" into `style`: height is minus the "height" number (a
// character height), weight 700 for bold 1 and 400 otherwise; a face name
// longer than 31 bytes is cut at the last whole character that fits.
// 1 when `element` exists, else 0 and nothing is touched.
int ReadFontStyle(const TiXmlElement* element, CString* name, FONTSTYLE* style);

// The attribute as a decimal integer; 0 when missing, empty or not a number.
int GetXmlAttributeInt(const TiXmlElement* element, const char* name);
// The attribute through ParseHexColor; 0 when missing.
COLORREF GetXmlAttributeColor(const TiXmlElement* element, const char* name);
// "RRGGBB" (hexadecimal): the first two characters red, the two after them
// green, the last two blue; 0 for empty text, and a part that is not
// hexadecimal counts 0.
COLORREF ParseHexColor(const char* text);
