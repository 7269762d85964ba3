#pragma once
// Skin pictures: PNG resources of type "PNG" by numeric id (or files), held
// as shared imaging-kit pictures and drawn at their own size with their
// alpha. A picture that is missing or cannot be decoded is reported with one
// log line and comes back empty, so callers fall back to plain painting.
// Strips of frames are drawn by CPngStrip. A resource comes at the display's
// scale; its sizes are the program's pixels either way, and platform's
// DrawImage and StretchImage draw it into them.
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/PictureResource.h"
#include "platform/imaging/Image.h"

namespace ui {

using SkinPicture = std::shared_ptr<platform::ScaledPicture>;

// The decoded PNG resource `id` at the display's scale, or null (logged)
// when it is missing or malformed.
SkinPicture LoadSkinPng(UINT id);
// The picture file at `path`, in the format its extension names (the content
// decides when the extension is unknown); null (logged) on failure.
SkinPicture LoadSkinImageFile(const char* path);
// True for a picture with a width and a height.
bool IsValidPicture(const SkinPicture& picture);

}  // namespace ui
