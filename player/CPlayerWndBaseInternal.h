#pragma once
// Helpers the base's source files share.
#include <any>
#include <memory>

namespace player_wnd_base {

// The record a strip entry holds, or null.
template <class Item>
Item* Held(const std::any& data) {
  const auto* held = std::any_cast<std::shared_ptr<Item>>(&data);
  return held ? held->get() : nullptr;
}

}  // namespace player_wnd_base
