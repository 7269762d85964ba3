/*
 * Scales photos into JPEG upload copies and thumbnails, and reads picture sizes straight from file
 * headers. The size comes from the header first, so that Load can be asked for an already shrunk
 * picture; the later steps then calculate with the source size and not with the decoded one. A
 * temporary name is asked for only once the picture has loaded, and a temporary file whose writing
 * failed is unlinked. Sizes that are asked for repeatedly sit in one process-wide map behind a
 * mutex.
 */
#include "foundation/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/AppFolders.h"
#include "platform/files/SafeFileWriter.h"
#include "platform/imaging/Image.h"

namespace {

namespace fs = std::filesystem;
using platform::Image;

constexpr uint32_t kUploadSide = 1024;
constexpr uint32_t kThumbnailHeight = 144;
constexpr int kJpegQuality = 85;
constexpr uint32_t kJpegCodecOption = 8;

// Copies byte for byte over `target`, so that a failed copy leaves no
// partial file. The copies are temporaries made again from the photo when
// lost, as the pictures Image::Save writes.
bool CopyFileReplacing(const char* source, const char* target) {
  const platform::files::UniqueFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return false;
  // `in` outlives this call, so its descriptor is still open while the callback copies from it; it
  // is closed on return, whatever the result.
  return platform::files::ReplaceFile(
             target, [&](int fd) { return platform::files::CopyAll(in.Get(), fd); },
             platform::files::FileAccess::kPrivate, platform::files::ExistingFile::kReplace,
             platform::files::Flush::kNone)
      .ok();
}

// Before every JPEG write: the system's quality and codec option, and a
// 24-bit picture unless it is a JPEG or grey already.
void PrepareForJpeg(Image* image) {
  // Has to run after Load, because the type and the greyness are those of the loaded picture.
  if (image->GetType() != platform::kImageJpeg && !image->IsGrayScale()) image->IncreaseBpp(24);
  image->SetJpegQuality(kJpegQuality);
  image->SetCodecOption(kJpegCodecOption);
}

// The upload copy's scale: 1024 over the longer side, in single precision,
// or 1 for a picture that fits.
float UploadScale(uint32_t width, uint32_t height) {
  // The exact 1.0f matters: PrepareUploadCopy compares with it to decide whether to copy or to
  // encode. A larger picture gives less than 1, so 2048 x 1536 gives 0.5 and ends as 1024 x 768.
  if (width <= kUploadSide && height <= kUploadSide) return 1.0f;
  return width >= height ? static_cast<float>(kUploadSide) / static_cast<float>(width)
                         : static_cast<float>(kUploadSide) / static_cast<float>(height);
}

// 144 divided by the height, times the width, in single precision, truncated.
uint32_t ThumbnailWidth(uint32_t width, uint32_t height) {
  // `height` must not be 0. A picture of 1000 x 1152 gives 0.125 and a width of 125; one only 7
  // pixels wide at that height gives 0.875, which truncates to 0.
  const float ratio = static_cast<float>(kThumbnailHeight) / static_cast<float>(height);
  return static_cast<uint32_t>(ratio * static_cast<float>(width));
}

// Drops the folders, so that only the last path component goes into the temporary name.
std::string FileName(const char* path) {
  return fs::path(path).filename().string();
}

// Does the work of CreateTempThumbnail and CreateThumbnailFile; a null `givenDestination` means a
// temporary file. A picture that is too high or no JPEG is resampled and encoded, anything else is
// copied. A low picture of another format is enlarged on the way: a PNG of 100 x 72 becomes 200 x
// 144. `destinationOut` is set before the file is written, so it can hold a name although the
// result is false.
bool MakeThumbnail(const char* sourcePath,
                   const char* givenDestination,
                   CString* destinationOut,
                   int* width) {
  if (!sourcePath || !*sourcePath) return false;
  Image image;
  platform::DecodeOptions options;
  options.fitHeight = kThumbnailHeight;
  // Knowing the size from the header, a JPEG (or the upload copy just made
  // of it) is shrunk to the thumbnail while it is decoded (or copied).
  int headerWidth = 0, headerHeight = 0;
  if (GetImageFileSize(sourcePath, &headerWidth, &headerHeight) && headerWidth > 0 &&
      headerHeight > static_cast<int>(kThumbnailHeight)) {
    const uint32_t target =
        ThumbnailWidth(static_cast<uint32_t>(headerWidth), static_cast<uint32_t>(headerHeight));
    // A very narrow picture can truncate to a width of 0, which is no size to ask the decoder for;
    // only the height is given then.
    if (target > 0) {
      options.fitWidth = target;
      options.exactFit = true;
    }
  }
  if (!image.Load(sourcePath, ImageTypeFromExtension(sourcePath), options)) return false;
  // Called only after loading and resampling, so a picture that fails there uses up no temporary
  // name.
  auto destination = [&] {
    return givenDestination ? CString(givenDestination)
                            : MakeTempFileName(FileName(sourcePath).c_str(), "THUMB");
  };

  const uint32_t sourceHeight = image.GetSourceHeight();
  // Decided by the source height: a JPEG 3000 pixels high may already be decoded down to 144, and
  // by its decoded height it would be copied at full size.
  if (sourceHeight > kThumbnailHeight || image.GetType() != platform::kImageJpeg) {
    PrepareForJpeg(&image);
    const uint32_t target = ThumbnailWidth(image.GetSourceWidth(), sourceHeight);
    if (!image.Resample(target, kThumbnailHeight, platform::ResampleFilter::kBilinear))
      return false;
    if (width) *width = static_cast<int>(target);
    CString path = destination();
    if (path.IsEmpty()) return false;
    if (destinationOut) *destinationOut = path;
    if (image.Save(path.str(), platform::kImageJpeg)) return true;
    // Only a temporary made here is removed; a path named by the caller is left to the caller.
    if (!givenDestination) unlink(path);
    return false;
  }

  CString path = destination();
  if (path.IsEmpty()) return false;
  if (destinationOut) *destinationOut = path;
  // A small JPEG is copied to spare it a second lossy encoding.
  if (CopyFileReplacing(sourcePath, path)) return true;
  if (!givenDestination) unlink(path);
  return false;
}

struct Encoder {
  const char* mimeType;
  int format;
};
// The position in this table is what GetEncoderClsid returns, so reordering the rows changes its
// results.
constexpr Encoder kEncoders[] = {
    {"image/bmp", platform::kImageBmp},
    {"image/jpeg", platform::kImageJpeg},
    {"image/gif", platform::kImageGif},
    {"image/png", platform::kImagePng},
};

}  // namespace

// Judges by the text alone and never opens the file. Only the last dot counts, so "trip.png.JPG"
// is a JPEG.
int ImageTypeFromExtension(const char* path) {
  if (!path || !*path) return platform::kImageUnknown;
  std::string text = path;
  size_t dot = text.rfind('.');
  std::string ext = dot == std::string::npos ? text : text.substr(dot + 1);
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp") return platform::kImageBmp;
  if (ext == "gif") return platform::kImageGif;
  if (ext == "jpg" || ext == "jpeg") return platform::kImageJpeg;
  if (ext == "png") return platform::kImagePng;
  if (ext == "ico") return platform::kImageIcon;
  if (ext == "wbmp") return platform::kImageWbmp;
  if (ext == "wmf" || ext == "emf") return platform::kImageMetafile;
  return platform::kImageUnknown;
}

// Ends in one of three ways: a fitting JPEG is copied, a picture that the decoder brought to the
// target size is written from the rows encoded meanwhile, and the rest is resampled and saved. The
// first two avoid encoding the picture from memory.
bool PrepareUploadCopy(const char* sourcePath, CString* destinationPath) {
  if (!sourcePath || !*sourcePath) return false;
  Image image;
  platform::DecodeOptions options;
  options.fitWidth = kUploadSide;
  options.fitHeight = kUploadSide;
  // Knowing the size from the header, a JPEG is shrunk while it is decoded.
  int headerWidth = 0, headerHeight = 0;
  if (GetImageFileSize(sourcePath, &headerWidth, &headerHeight) && headerWidth > 0 &&
      headerHeight > 0) {
    const float scale =
        UploadScale(static_cast<uint32_t>(headerWidth), static_cast<uint32_t>(headerHeight));
    if (scale != 1.0f) {
      // Truncated exactly as the target size is further down. If the two calculations differed,
      // the decoded size would miss the target and the rows encoded so far would go unused. 2048 x
      // 1365 gives 1024 x 682 in both places.
      options.fitWidth = static_cast<uint32_t>(static_cast<float>(headerWidth) * scale);
      options.fitHeight = static_cast<uint32_t>(static_cast<float>(headerHeight) * scale);
      options.exactFit = true;
    }
  }
  // A JPEG's picture goes back to Load's memory below, for the thumbnail.
  const int format = ImageTypeFromExtension(sourcePath);
  options.handedBack = format == platform::kImageJpeg;
  // A JPEG shrunk while it decodes is encoded as its rows come.
  platform::JpegRowEncoder encoder(kJpegQuality);
  // Load only gets a pointer, so `encoder` has to live until Finish is called below.
  options.rows = &encoder;
  if (!image.Load(sourcePath, format, options)) return false;
  // The same 24-bit rule as in PrepareForJpeg; the quality and codec option are set further down,
  // only where this picture itself is encoded.
  if (image.GetType() != platform::kImageJpeg && !image.IsGrayScale()) image.IncreaseBpp(24);

  const uint32_t width = image.GetSourceWidth();
  const uint32_t height = image.GetSourceHeight();
  // Calculated again from the loaded picture, because GetImageFileSize gives no size for formats
  // such as BMP.
  const float scale = UploadScale(width, height);
  const std::string name = fs::path(sourcePath).stem().string() + ".jpg";
  CString destination = MakeTempFileName(name.c_str(), "RESIZED");
  if (destination.IsEmpty()) return false;
  // Set before anything is written: after a failure the caller may hold a name whose file is gone
  // again.
  if (destinationPath) *destinationPath = destination;

  bool ok;
  // Both conditions are needed: a fitting PNG also has scale 1 but must still become a JPEG.
  if (scale == 1.0f && image.GetType() == platform::kImageJpeg) {
    ok = CopyFileReplacing(sourcePath, destination);
    image.RememberAsLoaded(sourcePath);
  } else {
    const auto targetWidth = static_cast<uint32_t>(static_cast<float>(width) * scale);
    const auto targetHeight = static_cast<uint32_t>(static_cast<float>(height) * scale);
    std::vector<uint8_t> encoded;
    // The sizes are compared first, so Finish is asked only when the rows belong to a picture of
    // the target size. When it returns false, the resampling below takes over.
    if (image.GetWidth() == targetWidth && image.GetHeight() == targetHeight &&
        encoder.Finish(&encoded)) {
      ok = platform::files::WriteFile(
               destination.str(),
               std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()),
               platform::files::FileAccess::kPrivate, platform::files::ExistingFile::kReplace,
               platform::files::Flush::kNone)
               .ok();
    } else {
      ok = image.Resample(targetWidth, targetHeight, platform::ResampleFilter::kBilinear);
      image.SetJpegQuality(kJpegQuality);
      image.SetCodecOption(kJpegCodecOption);
      ok = ok && image.Save(destination.str(), platform::kImageJpeg);
    }
    // The thumbnail of the same photo usually follows: it shrinks this copy.
    if (ok) image.RememberAsLoaded(sourcePath);
  }
  if (!ok) unlink(destination);
  return ok;
}

bool CreateTempThumbnail(const char* sourcePath, CString* destinationPath, int* width) {
  return MakeThumbnail(sourcePath, nullptr, destinationPath, width);
}

bool CreateThumbnailFile(const char* sourcePath, const char* destinationPath, int* width) {
  // Refused here because MakeThumbnail takes null as a wish for a temporary file, whose name this
  // caller would not learn.
  if (!destinationPath || !*destinationPath) return false;
  return MakeThumbnail(sourcePath, destinationPath, nullptr, width);
}

// Unlike MakeThumbnail, it leaves a low picture at its size, and hands the path back only once the
// file is written. `width` is set earlier, so it can change even when saving fails.
bool CreateRotatedThumbnail(const char* sourcePath,
                            SHORT angle,
                            int* width,
                            CString* destinationPath) {
  if (!sourcePath || !*sourcePath) return false;
  // A quarter turn only swaps the sides, so the decoder may shrink already.
  const bool quarterTurn = angle % 90 == 0;
  // Odd quarter turns swap the sides: 90 gives 1, 270 gives 3 and -90 gives -1, whose remainder -1
  // is also not 0; 180 gives 2 and swaps nothing.
  const bool sidesSwap = quarterTurn && (angle / 90) % 2 != 0;
  platform::DecodeOptions options;
  // After a swap the source width becomes the height, so that is the side to shrink to 144. For
  // other angles the final height is known only after the turn, so no limit is set.
  if (quarterTurn) (sidesSwap ? options.fitWidth : options.fitHeight) = kThumbnailHeight;
  Image image;
  if (!image.Load(sourcePath, platform::kImageUnknown, options)) return false;
  PrepareForJpeg(&image);
  if (!image.Rotate(angle)) return false;

  uint32_t turnedWidth = image.GetWidth(), turnedHeight = image.GetHeight();
  // The picture in memory may already be shrunk, so the proportions come from the source size.
  // 1152 x 800 turned by 90 counts as 800 x 1152 and gives a thumbnail 100 wide.
  if (quarterTurn) {
    turnedWidth = sidesSwap ? image.GetSourceHeight() : image.GetSourceWidth();
    turnedHeight = sidesSwap ? image.GetSourceWidth() : image.GetSourceHeight();
  }
  int resultWidth = static_cast<int>(image.GetWidth());
  if (turnedHeight > kThumbnailHeight) {
    const uint32_t target = ThumbnailWidth(turnedWidth, turnedHeight);
    if (!image.Thumbnail(target, kThumbnailHeight)) return false;
    resultWidth = static_cast<int>(target);
  }
  if (width) *width = resultWidth;

  CString name = MakeTempFileName(FileName(sourcePath).c_str(), "qv_thumb");
  if (name.IsEmpty()) return false;
  if (!image.Save(name.str(), platform::kImageJpeg)) {
    unlink(name);
    return false;
  }
  if (destinationPath) *destinationPath = name;
  return true;
}

// Fetches the picture as a local file, rotates it into a temporary thumbnail and hands that to the
// service. An empty `zoomUrl` selects the frame's own image instead of the one at the URL.
bool RotateFrameThumbnail(const FrameImageRef* frame,
                          SHORT angle,
                          int* width,
                          CFrameImageService* service) {
  if (!frame || !service) return false;
  CString image;
  const bool fetched =
      frame->zoomUrl.IsEmpty()
          ? service->GetFrameImage(frame->loopId, frame->frameId, &image)
          : service->GetURLFrameImage(frame->loopId, frame->frameId, frame->zoomUrl, &image);
  if (!fetched || image.IsEmpty()) return false;
  CString thumbnail;
  if (!CreateRotatedThumbnail(image, angle, width, &thumbnail)) return false;
  const bool stored = service->SetThumbnailImage(frame->loopId, frame->frameId, thumbnail);
  // The service does not take the file over, so it is removed here whether or not storing worked.
  unlink(thumbnail);
  return stored;
}

bool SaveImageAsJpegViaGdiPlus(SIZE size, COLORREF color, const char* path) {
  // Negative sides have to be refused before the casts below, which would turn them into huge
  // unsigned ones.
  if (!path || size.cx <= 0 || size.cy <= 0) return false;
  Image image;
  if (!image.Create(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), 24))
    return false;
  // Red is the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
  image.Fill(platform::ImageColor::Rgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  int format = 0;
  if (GetEncoderClsid("image/jpeg", &format) < 0) return false;
  return image.Save(path, format);
}

// The comparison is exact, including case. The result is the row in kEncoders and not the format
// code: "image/jpeg" returns 1.
int GetEncoderClsid(const char* mimeType, int* format) {
  if (!mimeType) return -1;
  for (size_t i = 0; i < std::size(kEncoders); ++i) {
    if (std::strcmp(kEncoders[i].mimeType, mimeType) == 0) {
      if (format) *format = kEncoders[i].format;
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

// Reads a header forwards through a window of the file: most headers sit in
// the first read, where a stdio stream would read again after every seek.
class HeaderReader {
 public:
  // The descriptor is borrowed: the caller closes it, after the last Read.
  explicit HeaderReader(int fd) : fd_(fd) {}
  // `count` may be at most the window's 8192 bytes, since Cover needs all of them in one piece. A
  // failed read leaves the position where it was.
  bool Read(uint8_t* out, size_t count) {
    if (!Cover(count)) return false;
    std::memcpy(out, window_ + (pos_ - start_), count);
    pos_ += count;
    return true;
  }
  // Moves by `offset` from here; false before the start. Past the end shows
  // as a short read later.
  bool Skip(long offset) {
    // Only the position moves; nothing is read until the next Read, so skipping a large segment
    // costs no input.
    if (offset < 0 && static_cast<uint64_t>(-offset) > pos_) return false;
    pos_ += offset;
    return true;
  }

 private:
  // Makes `count` bytes from the position available. A refill begins at the position itself, so
  // after a jump from 4000 to 9000 the bytes between are never read. Near the end of the file
  // fewer bytes arrive, and the last comparison reports it.
  bool Cover(size_t count) {
    if (pos_ >= start_ && pos_ + count <= start_ + filled_) return true;
    const ssize_t got = pread(fd_, window_, sizeof window_, static_cast<off_t>(pos_));
    if (got < 0) return false;
    start_ = pos_;
    filled_ = static_cast<size_t>(got);
    return count <= filled_;
  }

  int fd_;
  uint8_t window_[8192];
  uint64_t start_ = 0, pos_ = 0;
  // Zero makes the first Read fill the window.
  size_t filled_ = 0;
};

}  // namespace

// Recognises the format by its first bytes, whatever the extension. Both outputs are written only
// on success and must not be null then.
bool GetImageFileSize(const char* path, int* width, int* height) {
  if (!path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  HeaderReader reader(fd);
  auto readBytes = [&](uint8_t* buffer, size_t count) { return reader.Read(buffer, count); };
  uint8_t head[3];
  if (!readBytes(head, 3)) return false;

  if (head[0] == 0xFF && head[1] == 0xD8) {
    // The third byte read is already the 0xFF of the first marker; stepping back lets each round
    // of the loop start on a marker.
    if (!reader.Skip(-1)) return false;
    // Every marker moves forward through the file, so a damaged file ends in
    // a short read.
    for (;;) {
      uint8_t marker[4];
      if (!readBytes(marker, 4) || marker[0] != 0xFF) return false;
      const uint8_t code = marker[1];
      // Big-endian, and it counts its own two bytes: 00 10 is 16, with 14 bytes of content
      // following.
      const int length = (marker[2] << 8) | marker[3];
      const bool startOfFrame = (code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7) ||
                                (code >= 0xC9 && code <= 0xCF);
      if (startOfFrame) {
        // One byte of sample precision, then the height before the width, both big-endian: 04 38
        // 07 80 is 1080 high and 1920 wide.
        uint8_t frame[6];
        if (!readBytes(frame, 6)) return false;
        *height = (frame[1] << 8) | frame[2];
        *width = (frame[3] << 8) | frame[4];
        return true;
      }
      if (length < 2) return false;
      // Reading 12 bytes and skipping length - 14 ends where the other segments' length - 2 does:
      // for 16, 12 and 2 make 14. An APP0 segment shorter than 14 is refused.
      if (code == 0xE0) {
        if (length - 14 < 0) return false;
        uint8_t app0[12];
        if (!readBytes(app0, 12)) return false;
        if (!reader.Skip(length - 14)) return false;
      } else if (!reader.Skip(length - 2)) {
        return false;
      }
    }
  }
  if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
    // The version, then width and height in little-endian order, then three bytes not needed here:
    // 40 01 is a width of 320.
    uint8_t rest[10];
    if (!readBytes(rest, 10)) return false;
    if (std::memcmp(rest, "89a", 3) != 0 && std::memcmp(rest, "87a", 3) != 0) return false;
    const int w = rest[3] | (rest[4] << 8);
    const int h = rest[5] | (rest[6] << 8);
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
  }
  if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N') {
    uint8_t rest[23];
    if (!readBytes(rest, 23)) return false;
    static const uint8_t kSignature[] = {'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(rest, kSignature, 5) != 0) return false;
    auto be32 = [&](int offset) {
      // Offsets count from the start of the file, of which `head` took three bytes: the width at
      // 16 begins at rest[13].
      const uint8_t* p = rest + offset - 3;
      return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    const uint32_t w = be32(16), h = be32(20);
    // Larger values would not fit the int outputs.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }
  return false;
}

namespace {

// The identity of a file as stat saw it, together with the size read from it then.
struct RememberedSize {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified, changed;
  int width, height;
};

// The change time is compared too, because a program can set the modification time back after
// rewriting a file, but not the change time.
bool SameFile(const RememberedSize& entry, const struct stat& now) {
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return entry.device == now.st_dev && entry.inode == now.st_ino && entry.size == now.st_size &&
         same(entry.modified, now.st_mtim) && same(entry.changed, now.st_ctim);
}

// Each loaded thumbnail once, with room to spare; past that it starts over.
constexpr size_t kMaxRememberedSizes = 16384;

// Looked up by the caller's text, without a string made for each lookup.
struct PathHash {
  using is_transparent = void;
  // Works together with std::equal_to<> in the map: both must be transparent for find to take a
  // string_view.
  size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

// `lock` guards `entries`; it is not held while a picture file is read.
struct RememberedSizes {
  std::mutex lock;
  std::unordered_map<std::string, RememberedSize, PathHash, std::equal_to<>> entries;
};

RememberedSizes& Remembered() {
  // Never deleted, so the map stays usable for code that still runs while the program exits.
  static RememberedSizes* sizes = new RememberedSizes();
  return *sizes;
}

}  // namespace

bool GetImageFileSizeRemembered(const char* path, int* width, int* height) {
  if (!path) return false;
  struct stat now;
  // stat follows links, so the entry describes the file a link points to.
  if (stat(path, &now) != 0 || !S_ISREG(now.st_mode)) return false;
  RememberedSizes& sizes = Remembered();
  {
    std::lock_guard<std::mutex> lock(sizes.lock);
    auto found = sizes.entries.find(std::string_view(path));
    if (found != sizes.entries.end()) {
      if (SameFile(found->second, now)) {
        *width = found->second.width;
        *height = found->second.height;
        return true;
      }
      // Dropped at once, because the new state may be too recent to be stored below.
      sizes.entries.erase(found);
    }
  }
  // Read without the lock, so a slow file does not hold up other lookups. Two threads may read the
  // same file; the later one replaces the entry.
  int w = 0, h = 0;
  if (!GetImageFileSize(path, &w, &h)) return false;
  *width = w;
  *height = h;
  // A change in the same clock tick as the one seen would keep the times.
  timespec clock;
  clock_gettime(CLOCK_REALTIME, &clock);
  // Whole seconds are compared: a change at second 100 counts as settled from second 102 on, so
  // more than one second has passed.
  const bool settled = now.st_ctim.tv_sec + 1 < clock.tv_sec;
  if (!settled) return true;
  // Kept under the times seen before the read: a change during the read
  // shows as other times next time.
  const RememberedSize entry{now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim, w, h};
  std::lock_guard<std::mutex> lock(sizes.lock);
  if (sizes.entries.size() >= kMaxRememberedSizes) sizes.entries.clear();
  sizes.entries.insert_or_assign(path, entry);
  return true;
}
