#pragma once
// Skin pictures: PNG resources of type "PNG" by numeric id.
#include "platform/imaging/Image.h"
#include "platform/types.h"

namespace ui {

// Decodes PNG `id` into `picture`. A missing or unreadable picture leaves
// `picture` empty, logs one line naming `use` and answers false.
bool LoadSkinPng(UINT id, platform::Image* picture, const char* use);

}  // namespace ui
