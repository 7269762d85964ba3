// JPEG through libjpeg(-turbo). libjpeg reports fatal errors through a
// callback that must not return; it jumps back to the setjmp point of the
// caller. Every object with a destructor is constructed before that point, so
// the jump skips none.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/imaging/AreaShrink.h"
#include "platform/imaging/ImageCodecs.h"

namespace platform::codecs {

// Outside the anonymous namespace: the row encoder's state holds one, and
// one of the destination below.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

namespace {

// A progressive file with more scans than this is hostile: each scan makes the
// decoder walk the whole picture again.
constexpr int kMaxScans = 1000;

[[noreturn]] void OnFatal(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings that mean the picture is incomplete or damaged end the decoding;
// libjpeg would otherwise fill the rest with grey and call it success.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      OnFatal(cinfo);
    default:
      cinfo->err->num_warnings++;
  }
}

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG file has more than %d scans", kMaxScans);
    longjmp(err->jump, 1);
  }
}

void InitErrors(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = OnFatal;
  err->pub.emit_message = OnMessage;
  err->message[0] = '\0';
}

}  // namespace

// The file grows in a vector of its own, up to a limit. libjpeg's memory
// destination frees its first buffer when it grows and keeps the latest to
// itself until the file is finished, so a file given up half way could be
// neither freed nor handed back.
struct VectorDestination : jpeg_destination_mgr {
  std::vector<uint8_t> bytes;
  // One byte more than the file may have: libjpeg asks for room as soon as
  // the buffer is full, before it knows whether another byte follows.
  size_t room = 0;

  VectorDestination() : jpeg_destination_mgr{} {}
  void Attach(j_compress_ptr cinfo, uint64_t limitBytes) {
    room = static_cast<size_t>(std::min<uint64_t>(limitBytes, SIZE_MAX - 1)) + 1;
    init_destination = Start;
    empty_output_buffer = Grow;
    term_destination = End;
    cinfo->dest = this;
  }

  static VectorDestination* Of(j_compress_ptr cinfo) {
    return static_cast<VectorDestination*>(cinfo->dest);
  }
  static void Start(j_compress_ptr cinfo) {
    VectorDestination* d = Of(cinfo);
    d->bytes.clear();
    Resize(cinfo, 0, std::min(size_t{64} << 10, d->room));
  }
  // Called with the whole buffer written; the encoder keeps its own copy of
  // the position meanwhile, so free_in_buffer may be stale here.
  static boolean Grow(j_compress_ptr cinfo) {
    VectorDestination* d = Of(cinfo);
    const size_t used = d->bytes.size();
    if (used >= d->room) {
      auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
      std::snprintf(err->message, sizeof err->message, "the file would be larger than %zu bytes",
                    d->room - 1);
      longjmp(err->jump, 1);
    }
    Resize(cinfo, used, used <= d->room / 2 ? used * 2 : d->room);
    return TRUE;
  }
  static void End(j_compress_ptr cinfo) {
    VectorDestination* d = Of(cinfo);
    d->bytes.resize(d->bytes.size() - d->free_in_buffer);
  }
  // Makes the buffer `size` bytes, the `used` written so far kept.
  static void Resize(j_compress_ptr cinfo, size_t used, size_t size) {
    VectorDestination* d = Of(cinfo);
    bool resized = false;
    try {
      d->bytes.resize(size);
      resized = true;
    } catch (const std::bad_alloc&) {
    }
    // Outside the handler: the jump must not leave an exception behind.
    if (!resized) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
    d->next_output_byte = d->bytes.data() + used;
    d->free_in_buffer = d->bytes.size() - used;
  }
};

namespace {

// Adobe writes CMYK inverted: 255 means no ink.
void CmykToBgr(const uint8_t* cmyk, uint8_t* row, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* s = cmyk + size_t{x} * 4;
    unsigned c = inverted ? s[0] : 255 - s[0];
    unsigned m = inverted ? s[1] : 255 - s[1];
    unsigned y = inverted ? s[2] : 255 - s[2];
    unsigned k = inverted ? s[3] : 255 - s[3];
    row[x * 3 + 0] = static_cast<uint8_t>(y * k / 255);
    row[x * 3 + 1] = static_cast<uint8_t>(m * k / 255);
    row[x * 3 + 2] = static_cast<uint8_t>(c * k / 255);
  }
}

std::atomic<bool> g_splitDecoding{true};

// The entropy decoding of one scan is a single sequence, but skipping rows
// costs only that part of the work. So a large picture is decoded in two
// parts at once: the caller's decoder reads the upper rows, and a second
// decoder of its own skips them and reads the rest. Skipping costs about 60 %
// of decoding, so the split sits low enough that both finish together while
// the upper part also feeds the shrinker.
constexpr double kUpperShare = 0.62;
constexpr uint64_t kMinSplitPixels = uint64_t{1} << 20;
constexpr uint32_t kSplitAlign = 16;
// A shrinking decode holds the lower part's rows whole until the shrinker
// gets to them; beyond this the second thread is not worth the memory.
constexpr size_t kMaxLowerRowBytes = size_t{64} << 20;

bool MayUseSecondCore() {
  cpu_set_t cpus;
  return sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) >= 2;
}

// The rows from `first` down, decoded on a thread of its own into `rows`
// (row y at (y - first) * rowBytes), with the upper decoder's colour space
// and scale; finished rows are published as they come.
class LowerRows {
 public:
  LowerRows(std::span<const uint8_t> data,
            J_COLOR_SPACE space,
            unsigned scaleNum,
            uint32_t width,
            uint32_t height,
            uint32_t first,
            size_t rowBytes,
            uint8_t* rows)
      : data_(data),
        space_(space),
        scaleNum_(scaleNum),
        width_(width),
        height_(height),
        first_(first),
        rowBytes_(rowBytes),
        rows_(rows),
        thread_([this] { Run(); }) {}

  ~LowerRows() {
    cancelled_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

  // Row y once it is decoded; null when the part failed.
  const uint8_t* WaitForRow(uint32_t y) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || first_ + done_ > y; });
    if (first_ + done_ > y) return rows_ + (y - first_) * rowBytes_;
    return nullptr;
  }

  // Waits for the whole part; false with the reason when it failed.
  bool Finish(std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
    if (!ok_) *error = error_;
    return ok_;
  }

 private:
  void Publish(uint32_t done, bool finished, bool ok, const std::string& error = {}) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = done;
      if (finished) {
        finished_ = true;
        ok_ = ok;
        error_ = error;
      }
    }
    changed_.notify_all();
  }

  void Run() {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress{};
    std::vector<uint8_t> cmykRow;
    cinfo.err = &err.pub;
    InitErrors(&err);
    if (setjmp(err.jump)) {
      jpeg_destroy_decompress(&cinfo);
      Publish(0, true, false, std::string("JPEG: ") + err.message);
      return;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = OnProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data_.data(), static_cast<unsigned long>(data_.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = space_;
    if (scaleNum_) {
      cinfo.scale_num = scaleNum_;
      cinfo.scale_denom = 8;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != width_ || cinfo.output_height != height_) {
      jpeg_destroy_decompress(&cinfo);
      Publish(0, true, false, "JPEG: parts of the picture disagree in size");
      return;
    }
    const bool cmyk = space_ == JCS_CMYK;
    const bool inverted = cinfo.saw_Adobe_marker;
    if (cmyk) cmykRow.resize(size_t{width_} * 4);
    jpeg_skip_scanlines(&cinfo, first_);
    uint32_t done = 0;
    while (cinfo.output_scanline < height_ && !cancelled_.load(std::memory_order_relaxed)) {
      uint8_t* row = rows_ + size_t{done} * rowBytes_;
      JSAMPROW target = cmyk ? cmykRow.data() : row;
      if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
      if (cmyk) CmykToBgr(cmykRow.data(), row, width_, inverted);
      if (++done % 16 == 0) Publish(done, false, true);
    }
    if (cinfo.output_scanline < height_) {
      jpeg_destroy_decompress(&cinfo);
      Publish(done, true, false, "JPEG: incomplete picture");
      return;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    Publish(done, true, true);
  }

  const std::span<const uint8_t> data_;
  const J_COLOR_SPACE space_;
  const unsigned scaleNum_;
  const uint32_t width_, height_, first_;
  const size_t rowBytes_;
  uint8_t* const rows_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t done_ = 0;
  bool finished_ = false;
  bool ok_ = false;
  std::string error_;
  std::thread thread_;  // last: it starts once everything above is set
};

}  // namespace

void SetJpegSplitDecoding(bool enabled) {
  g_splitDecoding.store(enabled);
}

void FittedSize(uint32_t width,
                uint32_t height,
                const DecodeOptions& options,
                uint32_t* fittedWidth,
                uint32_t* fittedHeight) {
  double scale = 1.0;
  if (options.fitWidth) scale = std::min(scale, double(options.fitWidth) / width);
  if (options.fitHeight) scale = std::min(scale, double(options.fitHeight) / height);
  *fittedWidth = static_cast<uint32_t>(std::ceil(width * scale));
  *fittedHeight = static_cast<uint32_t>(std::ceil(height * scale));
}

namespace {

// The second decoder and the rows it fills, kept outside the frame that
// calls setjmp: after the jump back, a local changed since then may read
// stale (the thread would go unjoined), memory behind a pointer does not.
struct LowerPart {
  std::unique_ptr<uint8_t[]> rows;
  std::unique_ptr<LowerRows> decoder;  // after `rows`: joined before they go
};

bool DecodeJpegWith(std::span<const uint8_t> data,
                    const DecodeOptions& options,
                    Image* image,
                    std::string* error,
                    LowerPart* const lower) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress{};
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> cmykRow;
  std::vector<uint8_t> decodedRow;
  std::optional<AreaShrinker> shrinker;
  std::vector<ImageColor> palette;

  cinfo.err = &err.pub;
  InitErrors(&err);
  if (setjmp(err.jump)) {
    lower->decoder.reset();
    jpeg_destroy_decompress(&cinfo);
    *error = std::string("JPEG: ") + err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = OnProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);

  const uint32_t sourceWidth = cinfo.image_width;
  const uint32_t sourceHeight = cinfo.image_height;
  if (!ImageSizeAllowed(sourceWidth, sourceHeight)) {
    jpeg_destroy_decompress(&cinfo);
    *error = "JPEG: picture too large";
    return false;
  }

  bool cmyk = false;
  int bpp = 24;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      bpp = 8;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
  }

  unsigned scaleNum = 0;
  if (options.fitWidth || options.fitHeight) {
    uint32_t neededWidth, neededHeight;
    FittedSize(sourceWidth, sourceHeight, options, &neededWidth, &neededHeight);
    if (options.exactFit) {
      neededWidth = std::max(neededWidth, options.fitWidth);
      neededHeight = std::max(neededHeight, options.fitHeight);
    }
    // 3/8 has no fast inverse transform and decodes no faster than 4/8,
    // which then leaves more pixels to shrink but costs less overall.
    cinfo.scale_denom = 8;
    for (unsigned num : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) {
      cinfo.scale_num = scaleNum = num;
      jpeg_calc_output_dimensions(&cinfo);
      if (cinfo.output_width >= neededWidth && cinfo.output_height >= neededHeight) break;
    }
  }

  jpeg_start_decompress(&cinfo);
  const uint32_t width = cinfo.output_width;
  const uint32_t height = cinfo.output_height;
  const size_t channels = bpp / 8;
  const size_t rowBytes = size_t{width} * channels;
  const bool shrink = options.exactFit && options.fitWidth && options.fitHeight &&
                      options.fitWidth <= width && options.fitHeight <= height &&
                      (options.fitWidth < width || options.fitHeight < height);
  const uint32_t outWidth = shrink ? options.fitWidth : width;
  const uint32_t outHeight = shrink ? options.fitHeight : height;
  pixels.resize(size_t{outWidth} * outHeight * channels);
  if (shrink) {
    decodedRow.resize(rowBytes);
    shrinker.emplace(width, height, outWidth, outHeight, channels, pixels.data());
  }
  if (cmyk) cmykRow.resize(size_t{width} * 4);
  const bool inverted = cinfo.saw_Adobe_marker;
  const bool feeding = shrink && options.rows && options.rows->Begin(outWidth, outHeight, bpp);
  uint32_t fed = 0;
  auto shrinkRow = [&](const uint8_t* row) {
    shrinker->AddRow(row);
    if (!feeding) return;
    for (const uint32_t done = shrinker->RowsDone(); fed < done; ++fed)
      options.rows->AddRow(pixels.data() + size_t{fed} * outWidth * channels);
  };

  // Rows from `upperEnd` down come from the second decoder: straight into
  // the picture, or, when shrinking, into rows of their own for the shrinker.
  uint32_t upperEnd = height;
  if (g_splitDecoding.load(std::memory_order_relaxed) && !jpeg_has_multiple_scans(&cinfo) &&
      uint64_t{sourceWidth} * sourceHeight >= kMinSplitPixels && height >= 4 * kSplitAlign &&
      MayUseSecondCore()) {
    upperEnd = static_cast<uint32_t>(height * kUpperShare) / kSplitAlign * kSplitAlign;
    if (shrink && rowBytes * (height - upperEnd) > kMaxLowerRowBytes) upperEnd = height;
  }
  if (upperEnd < height) {
    uint8_t* rows = pixels.data() + rowBytes * upperEnd;
    if (shrink) {
      // Every byte is written by the lower decoder before it is read.
      lower->rows = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * (height - upperEnd));
      rows = lower->rows.get();
    }
    lower->decoder = std::make_unique<LowerRows>(data, cinfo.out_color_space, scaleNum, width,
                                                 height, upperEnd, rowBytes, rows);
  }

  while (cinfo.output_scanline < upperEnd) {
    uint8_t* row = shrink ? decodedRow.data() : pixels.data() + rowBytes * cinfo.output_scanline;
    JSAMPROW target = cmyk ? cmykRow.data() : row;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
    if (cmyk) CmykToBgr(cmykRow.data(), row, width, inverted);
    if (shrink) shrinkRow(row);
  }
  if (cinfo.output_scanline < upperEnd) {
    lower->decoder.reset();
    jpeg_destroy_decompress(&cinfo);
    *error = "JPEG: incomplete picture";
    return false;
  }
  if (lower->decoder) {
    // The upper decoder stops here; the lower one reads to the end.
    jpeg_destroy_decompress(&cinfo);
    for (uint32_t y = upperEnd; shrink && y < height; ++y) {
      const uint8_t* row = lower->decoder->WaitForRow(y);
      if (!row) break;
      shrinkRow(row);
    }
    const bool ok = lower->decoder->Finish(error);
    lower->decoder.reset();
    if (!ok) return false;
  } else {
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }

  if (bpp == 8) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      palette[i] = ImageColor{v, v, v, 255};
    }
  }
  image->Assign(outWidth, outHeight, bpp, std::move(pixels), std::move(palette), kImageJpeg);
  image->SetSourceSize(sourceWidth, sourceHeight);
  return true;
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> data,
                const DecodeOptions& options,
                Image* image,
                std::string* error) {
  LowerPart lower;
  return DecodeJpegWith(data, options, image, error, &lower);
}

bool EncodeJpeg(const Image& image,
                int quality,
                std::vector<uint8_t>* out,
                std::string* error,
                uint64_t limitBytes) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination destination;
  std::vector<uint8_t> converted;

  cinfo.err = &err.pub;
  InitErrors(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    *error = std::string("JPEG: ") + err.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  destination.Attach(&cinfo, limitBytes);

  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  const bool grey = image.IsGrayScale();
  cinfo.image_width = width;
  cinfo.image_height = height;
  switch (image.GetBpp()) {
    case 8:
      cinfo.input_components = grey ? 1 : 3;
      cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
      converted.resize(size_t{width} * cinfo.input_components);
      break;
    case 24:
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_EXT_BGR;
      break;
    default:
      cinfo.input_components = 4;
      cinfo.in_color_space = JCS_EXT_BGRX;
      break;
  }
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  const auto& palette = image.GetPalette();
  while (cinfo.next_scanline < height) {
    const uint8_t* row = image.GetRow(cinfo.next_scanline);
    JSAMPROW line;
    if (image.GetBpp() == 8) {
      for (uint32_t x = 0; x < width; ++x) {
        const ImageColor& c = row[x] < palette.size() ? palette[row[x]] : ImageColor{};
        if (grey) {
          converted[x] = c.green;
        } else {
          converted[x * 3 + 0] = c.blue;
          converted[x * 3 + 1] = c.green;
          converted[x * 3 + 2] = c.red;
        }
      }
      line = converted.data();
    } else {
      line = const_cast<JSAMPROW>(row);
    }
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  *out = std::move(destination.bytes);
  return true;
}

}  // namespace platform::codecs

namespace platform {

struct JpegRowEncoder::State {
  jpeg_compress_struct cinfo;
  codecs::ErrorManager err;
  codecs::VectorDestination destination;
  bool started = false;
  bool failed = false;
  int quality = 75;
};

JpegRowEncoder::JpegRowEncoder(int quality) : state_(new State) {
  state_->quality = std::clamp(quality, 1, 100);
  state_->cinfo.err = &state_->err.pub;
  codecs::InitErrors(&state_->err);
  jpeg_create_compress(&state_->cinfo);
  state_->destination.Attach(&state_->cinfo, kMaxImageFileBytes);
}

JpegRowEncoder::~JpegRowEncoder() {
  jpeg_destroy_compress(&state_->cinfo);
  delete state_;
}

// Each call into libjpeg sets its own jump point: a failure marks the
// encoder failed, and every later call does nothing.
bool JpegRowEncoder::Begin(uint32_t width, uint32_t height, int bpp) {
  State* s = state_;
  if (s->started || (bpp != 8 && bpp != 24)) return false;
  s->started = true;
  if (setjmp(s->err.jump)) {
    s->failed = true;
    return false;
  }
  s->cinfo.image_width = width;
  s->cinfo.image_height = height;
  s->cinfo.input_components = bpp == 8 ? 1 : 3;
  s->cinfo.in_color_space = bpp == 8 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&s->cinfo);
  jpeg_set_quality(&s->cinfo, s->quality, TRUE);
  jpeg_start_compress(&s->cinfo, TRUE);
  return true;
}

void JpegRowEncoder::AddRow(const uint8_t* row) {
  State* s = state_;
  if (!s->started || s->failed || s->cinfo.next_scanline >= s->cinfo.image_height) return;
  if (setjmp(s->err.jump)) {
    s->failed = true;
    return;
  }
  JSAMPROW line = const_cast<JSAMPROW>(row);
  jpeg_write_scanlines(&s->cinfo, &line, 1);
}

bool JpegRowEncoder::Finish(std::vector<uint8_t>* out) {
  State* s = state_;
  if (!s->started || s->failed || s->cinfo.next_scanline < s->cinfo.image_height) return false;
  if (setjmp(s->err.jump)) {
    s->failed = true;
    return false;
  }
  jpeg_finish_compress(&s->cinfo);
  *out = std::move(s->destination.bytes);
  s->failed = true;  // the file is handed over once
  return true;
}

}  // namespace platform
