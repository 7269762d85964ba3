#pragma once
// Temporary files that carry a frame image between the service and an
// image cache. Each is a new file in the temporary folder, made exclusively
// and readable by this user only, so that no other process can slip a file
// or a link in under its name.
#include <string>

// "<prefix>XXXXXX.tmp" in the temporary folder, created empty; its path, or
// empty (with errno set) when no file could be made. The caller deletes it.
std::string MakeTempImageFile(const char* prefix);
