#pragma once
// Frame pictures decoded and scaled by a worker, waiting for the display
// control to adopt them, so the user-interface thread only copies pixels
// into a bitmap. Keyed by image path and target height; the 64 most recent
// are kept and the oldest dropped (its frame is then decoded when adopted).
// Every call may come from any thread.
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "platform/imaging/Image.h"

class PreparedImages {
 public:
  static constexpr size_t kCapacity = 64;

  void Put(const std::string& path, int height, std::shared_ptr<const platform::Image> image);
  // The picture for (path, height), removed from the list; null when none.
  std::shared_ptr<const platform::Image> Take(const std::string& path, int height);
  size_t Size();
  void Clear();

 private:
  struct Item {
    std::string path;
    int height;
    std::shared_ptr<const platform::Image> image;
  };
  std::mutex mu_;
  std::list<Item> items_;  // newest first
};

enum class FrameImageKind { kPhoto, kSearching };

// Decodes an image file and scales it to `height` keeping its aspect (width
// and height truncated), unless it is not taller than that or it is a
// searching frame's picture with height >= 144: then it keeps its size.
// Null, with one log line, when the file is missing or no picture. This is
// what the worker's job runs; the control runs it only without a prepared
// picture.
std::shared_ptr<const platform::Image> PrepareFrameImage(const std::string& path,
                                                         int height,
                                                         FrameImageKind kind);
