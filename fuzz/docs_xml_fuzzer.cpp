// docs.xml as the service or the disk may hand it over. Whatever it holds,
// the map answers every lookup, and a text it cannot use leaves it with the
// built-in entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "shell/core/docs/CDocUrlMap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The base is read from the user's settings: keep them in the scratch.
  const std::string home = fuzz::ScratchFolder() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("QV_MACHINE_DIR", (home + "/machine").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CDocUrlMap map;
  map.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz input");
  for (const char* name : {"menus", "quickhelp", "networkpage", "x", ""}) {
    const CString url = map.GetUrl(name);
    fuzz::Check(url.GetLength() <= static_cast<int>(size) * 64 + 4096, "an address stays bounded");
    (void)map.GetVar(name);
  }
  (void)map.MakeAbsoluteUrl("<infoPath>/a");
  return 0;
}
