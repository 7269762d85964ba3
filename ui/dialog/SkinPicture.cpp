/*
 * Loads skin pictures from the program's resources and reports failure through the log and the
 * result, so a caller can carry on without the picture.
 */
#include "ui/dialog/SkinPicture.h"

#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

namespace ui {

bool LoadSkinPng(UINT id, platform::Image* picture, const char* use) {
  *picture = platform::Image();
  auto bytes = platform::FindResource("PNG", id);
  if (bytes.empty()) {
    GetLogger()->Warning("skin: PNG %u for the %s is missing; drawn plain", id, use);
    return false;
  }
  // Both the decoder's answer and the image must pass; otherwise whatever was decoded is dropped.
  if (!picture->Decode(bytes, platform::kImagePng) || !picture->IsValid()) {
    *picture = platform::Image();
    GetLogger()->Warning("skin: PNG %u for the %s cannot be read; drawn plain", id, use);
    return false;
  }
  return true;
}

}  // namespace ui
