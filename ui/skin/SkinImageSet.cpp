/*
 * Keeps pictures in the order they were appended and draws or measures them by zero-based index,
 * with the index and the picture checked again at each use.
 */
#include "ui/skin/SkinImageSet.h"

#include "platform/gdi/ImageDraw.h"

namespace ui {

int CSkinImageSet::AddPng(UINT id) {
  return AddImage(LoadSkinPng(id));
}

int CSkinImageSet::AddImage(const SkinPicture& picture) {
  if (!IsValidPicture(picture)) return -1;
  pictures_.push_back(picture);
  // This is the new count, not the index: the first picture returns 1 and is drawn with index 0.
  return GetCount();
}

const platform::ScaledPicture* CSkinImageSet::ValidAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  const SkinPicture& picture = pictures_[static_cast<size_t>(index)];
  // Validity was tested on appending, but the picture is shared and another holder may have
  // changed it since.
  return IsValidPicture(picture) ? picture.get() : nullptr;
}

int CSkinImageSet::Draw(HDC dc, int index, int x, int y) const {
  const platform::ScaledPicture* picture = ValidAt(index);
  if (!picture) return 0;
  platform::DrawImage(dc, *picture, x, y);
  return 1;
}

SIZE CSkinImageSet::GetImageSize(int index) const {
  const platform::ScaledPicture* picture = ValidAt(index);
  if (!picture) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(picture->GetWidth()), static_cast<LONG>(picture->GetHeight())};
}

SkinPicture CSkinImageSet::GetImage(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return pictures_[static_cast<size_t>(index)];
}

}  // namespace ui
