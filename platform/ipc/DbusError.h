#pragma once
// A D-Bus error reply and how it maps to a COM status, both ways. A status
// with no error name of its own travels as Failed with the status in front
// of its text ("0x80004005: ..."), so it comes back unchanged.
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace platform::ipc {

struct DbusError {
  std::string name;
  std::string message;
};

inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* kUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr const char* kServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char* kNameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char* kTimedOut = "org.freedesktop.DBus.Error.TimedOut";
inline constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
inline constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";
inline constexpr const char* kNoMemory = "org.freedesktop.DBus.Error.NoMemory";
inline constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";
inline constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
inline constexpr const char* kSpawnPrefix = "org.freedesktop.DBus.Error.Spawn.";
// The data service's own failures: "<code>: <message>" and nothing else.
inline constexpr const char* kServiceError = "org.quorvale.QvPlayer.Error.Service";

// The status a caller sees for an error reply.
HRESULT HResultFromDbusError(const DbusError& error);
// The error reply that stands for a failed status.
DbusError DbusErrorFromHResult(HRESULT hr, std::string_view message = {});

}  // namespace platform::ipc
