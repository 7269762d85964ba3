#pragma once
// Where the player's automation objects are found on the session bus.
#include "platform/com/Guid.h"

namespace automation {

inline constexpr const char* kPlayerBusName = "org.quorvale.QvPlayer";
inline constexpr const char* kPlayerObjectPath = "/org/quorvale/QvPlayer/Player";
inline constexpr const char* kPlayerInterface = "org.quorvale.QvPlayer.Player";

// The data classes: a class object at the class path makes instances at
// "<class path>/<n>" (n from 1, never reused while the player runs).
inline constexpr const char* kClassObjectInterface = "org.quorvale.QvPlayer.ClassObject";
inline constexpr const char* kInstanceInterface = "org.quorvale.QvPlayer.Instance";
inline constexpr const char* kLoopManagerPath = "/org/quorvale/QvPlayer/QVLoopManager";
inline constexpr const char* kLoopManagerInterface = "org.quorvale.QvPlayer.QVLoopManager";
inline constexpr const char* kLoopManagerEvents = "org.quorvale.QvPlayer.QVLoopManager.Events";
inline constexpr const char* kFrameManagerPath = "/org/quorvale/QvPlayer/QVFrameManager";
inline constexpr const char* kFrameManagerInterface = "org.quorvale.QvPlayer.QVFrameManager";
inline constexpr const char* kFrameManagerEvents = "org.quorvale.QvPlayer.QVFrameManager.Events";

// The error information of the data classes: the class identifier and the
// source name a failure of each carries.
inline constexpr GUID kLoopManagerClsid = {0xC7C5E219,
                                           0x9FFC,
                                           0x4E57,
                                           {0x8D, 0x3C, 0xF9, 0xFC, 0xBE, 0xF0, 0xFF, 0x86}};
inline constexpr GUID kFrameManagerClsid = {0xDCC6FEC4,
                                            0x5DDC,
                                            0x4E92,
                                            {0xAF, 0x89, 0x02, 0x9C, 0x82, 0x21, 0x24, 0xAA}};
inline constexpr const char* kLoopManagerSource = "QVLoopManager";
inline constexpr const char* kFrameManagerSource = "CoFrameManager";

}  // namespace automation
