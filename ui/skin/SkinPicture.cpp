/*
 * Loads skin pictures from resources or files into shared pointers, turning a failed load into one
 * warning and a null pointer. Callers test the result with IsValidPicture, which accepts null.
 */
#include "ui/skin/SkinPicture.h"

#include <string>

#include "foundation/ImageFiles.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

namespace ui {

SkinPicture LoadSkinPng(UINT id) {
  auto picture = std::make_shared<platform::ScaledPicture>();
  std::string error;
  if (!platform::LoadPictureResource("PNG", id, platform::DisplayScale(), picture.get(), &error)) {
    if (error == "missing")
      GetLogger()->Warning("skin picture PNG %u is missing; drawn plain", id);
    else
      GetLogger()->Warning("skin picture PNG %u cannot be decoded (%s); drawn plain", id,
                           error.c_str());
    return nullptr;
  }
  return picture;
}

SkinPicture LoadSkinImageFile(const char* path) {
  auto picture = std::make_shared<platform::ScaledPicture>();
  // A null path skips the load and takes the failure branch, where the message prints an empty
  // name. The picture object already exists there, so its error text can be read.
  if (!path || !picture->image.Load(path, ImageTypeFromExtension(path))) {
    GetLogger()->Warning("skin picture file \"%s\" cannot be loaded (%s); drawn plain",
                         path ? path : "", picture->image.GetLastError().c_str());
    return nullptr;
  }
  return picture;
}

bool IsValidPicture(const SkinPicture& picture) {
  return picture && picture->IsValid() && picture->GetHeight() > 0;
}

}  // namespace ui
