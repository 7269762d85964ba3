#pragma once
// Where the player's automation objects are found on the session bus.
namespace automation {

inline constexpr const char* kPlayerBusName = "org.quorvale.QvPlayer";
inline constexpr const char* kPlayerObjectPath = "/org/quorvale/QvPlayer/Player";
inline constexpr const char* kPlayerInterface = "org.quorvale.QvPlayer.Player";

}  // namespace automation
