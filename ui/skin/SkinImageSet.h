#pragma once
// An ordered list of shared skin pictures, drawn by index. Pictures are
// shared with whoever copied a pointer and freed with the last pointer; the
// count is reference-counted thread-safely, the pictures themselves are used
// on the user-interface thread only.
#include <vector>

#include "ui/skin/SkinPicture.h"

namespace ui {

class CSkinImageSet {
 public:
  // Loads the PNG resource `id` and appends it: the new count, or -1 with
  // nothing appended when the picture cannot be loaded.
  int AddPng(UINT id);
  // Appends a picture that is already loaded: the new count, or -1 when it is
  // not valid.
  int AddImage(const SkinPicture& picture);
  // Draws picture `index` at its own size (the program's pixels) with alpha: 0 when the index is
  // outside the list or the picture is not valid, else 1.
  int Draw(HDC dc, int index, int x, int y) const;
  // (0, 0) when the index is outside the list or the picture is not valid.
  SIZE GetImageSize(int index) const;
  // The shared picture, or null outside the list.
  SkinPicture GetImage(int index) const;
  int GetCount() const { return static_cast<int>(pictures_.size()); }
  void RemoveAll() { pictures_.clear(); }

 private:
  const platform::ScaledPicture* ValidAt(int index) const;

  std::vector<SkinPicture> pictures_;
};

}  // namespace ui
