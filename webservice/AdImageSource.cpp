/*
 * Holds the one image source the whole program shares, guarded by a mutex; a caller's copy stays
 * valid after the source is replaced.
 */
#include "webservice/AdImageSource.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_source_mutex;
std::shared_ptr<IAdImageSource> g_source;

}  // namespace

void SetAdImageSource(std::shared_ptr<IAdImageSource> source) {
  // Declared outside the lock, so the replaced source is released after unlocking and its
  // destructor can't block on this mutex.
  std::shared_ptr<IAdImageSource> old;
  {
    std::lock_guard<std::mutex> lock(g_source_mutex);
    old = std::exchange(g_source, std::move(source));
  }
}

std::shared_ptr<IAdImageSource> GetAdImageSource() {
  std::lock_guard<std::mutex> lock(g_source_mutex);
  return g_source;
}
