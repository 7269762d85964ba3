#pragma once
// The caption a photo carries in the IPTC block (the Photoshop 3.0 APP13
// segment) of its JPEG file, read with libiptcdata. One object per file;
// it owns the file's IPTC data and frees it with itself.
//
// A file without IPTC data, one that cannot be read, and one whose block
// does not parse all have no data: LoadFromJpeg answers false and every
// dataset is absent. Nothing in a file's bytes is trusted beyond the block's
// own lengths, which the library checks.
//
// Differences from the original class: texts come back as UTF-8, the
// program's 8-bit text. A dataset the file marks as UTF-8 (the coded
// character set ESC % G), or whose bytes are valid UTF-8, is kept; any other
// is read as Latin-1. The text is cut at 1,999 bytes on a character
// boundary, and at the first NUL byte. Only reading is built here.
#include <cstddef>

#include "platform/CString.h"

struct _IptcData;

class CIptcCaption {
 public:
  static constexpr size_t kMaxTextBytes = 1999;

  CIptcCaption() = default;
  ~CIptcCaption();
  CIptcCaption(const CIptcCaption&) = delete;
  CIptcCaption& operator=(const CIptcCaption&) = delete;

  // Reads the IPTC data of the JPEG file at `path` (any data held before is
  // dropped); true when the file has IPTC data.
  bool LoadFromJpeg(const char* path);

  // The first dataset of the libiptcdata tag name `tagName` ("Caption"):
  // false without data, for an unknown name or when there is no such
  // dataset, and `text` is then left as it was.
  bool GetDataset(const char* tagName, CString& text) const;

  // A news agency's credit: when the text holds "AFP PHOTO" and a "read"
  // after it, the stretch from "AFP PHOTO" to the end of that "read" becomes
  // "(Photo by"; any other text comes back unchanged.
  static CString RewriteAgencyCredit(const CString& text);

 private:
  void Free();

  _IptcData* data_ = nullptr;
};
