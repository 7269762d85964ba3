#include "ui/skin/SkinPicture.h"

#include "foundation/ImageFiles.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

namespace ui {

SkinPicture LoadSkinPng(UINT id) {
  auto bytes = platform::FindResource("PNG", id);
  if (bytes.empty()) {
    GetLogger()->Warning("skin picture PNG %u is missing; drawn plain", id);
    return nullptr;
  }
  auto picture = std::make_shared<platform::Image>();
  if (!picture->Decode(bytes, platform::kImagePng)) {
    GetLogger()->Warning("skin picture PNG %u cannot be decoded (%s); drawn plain", id,
                         picture->GetLastError().c_str());
    return nullptr;
  }
  return picture;
}

SkinPicture LoadSkinImageFile(const char* path) {
  auto picture = std::make_shared<platform::Image>();
  if (!path || !picture->Load(path, ImageTypeFromExtension(path))) {
    GetLogger()->Warning("skin picture file \"%s\" cannot be loaded (%s); drawn plain",
                         path ? path : "", picture->GetLastError().c_str());
    return nullptr;
  }
  return picture;
}

bool IsValidPicture(const SkinPicture& picture) {
  return picture && picture->IsValid() && picture->GetHeight() > 0;
}

}  // namespace ui
