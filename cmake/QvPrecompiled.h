// Precompiled into every library and program of the tree (cmake/QvModule.cmake):
// the standard headers most files include, parsed once per target instead of
// once per file. A file still includes what it uses.
#ifdef __cplusplus
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#endif
