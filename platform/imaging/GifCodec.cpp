// GIF through giflib. Only the first picture of a file is decoded, record by
// record, so that the frame size is checked before any pixel buffer exists.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/ImageCodecs.h"

namespace platform::codecs {
namespace {

// The read cursor that giflib carries as its user data. `position` stays at or below `size`, so
// the subtraction in ReadFromMemory cannot wrap.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Hands out at most what is left; a count below `length` is how giflib learns that the data ran
// out. A negative length reads nothing.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  size_t n = std::min<size_t>(length < 0 ? 0 : length, reader->size - reader->position);
  std::memcpy(buffer, reader->data + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buffer, buffer + length);
  return length;
}

// Closes the file on every path.
struct GifCloser {
  GifFileType* gif;
  bool writing;
  // The close result is dropped because the outcome is already decided. Closing frees the handle,
  // so error text has to be taken from gif->Error before the scope ends.
  ~GifCloser() {
    int ignored;
    if (!gif) return;
    if (writing)
      EGifCloseFile(gif, &ignored);
    else
      DGifCloseFile(gif, &ignored);
  }
};

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text ? text : "error");
}

}  // namespace

// Walks the records up to the first image descriptor, then reads that frame's rows into a canvas
// of palette indexes. `image` is written just before success, so a failed decode leaves it as it
// was.
bool DecodeGif(std::span<const uint8_t> data, Image* image, std::string* error) {
  Reader reader{data.data(), data.size(), 0};
  int code = 0;
  // giflib keeps the pointer to `reader`, which is declared before `closer` and so outlives the
  // handle.
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &code);
  if (!gif) {
    *error = GifError(code);
    return false;
  }
  GifCloser closer{gif, false};

  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      *error = GifError(gif->Error);
      return false;
    }
    if (record == TERMINATE_RECORD_TYPE) {
      *error = "GIF: no picture in file";
      return false;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int extCode;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
        *error = GifError(gif->Error);
        return false;
      }
      // The sub-blocks have to be read to their end, where `ext` becomes null, before the next
      // record can be fetched. Their contents are dropped, so a transparent colour index has no
      // effect.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          *error = GifError(gif->Error);
          return false;
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      *error = GifError(gif->Error);
      return false;
    }
    const GifImageDesc& desc = gif->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0) {
      *error = "GIF: bad frame size";
      return false;
    }
    // The canvas is the logical screen, grown when the frame reaches past it.
    uint64_t canvasWidth = std::max<uint64_t>(gif->SWidth, uint64_t(desc.Left) + desc.Width);
    // A 50 x 40 frame at (60, 50) on a 100 x 80 screen gives a 110 x 90 canvas.
    uint64_t canvasHeight = std::max<uint64_t>(gif->SHeight, uint64_t(desc.Top) + desc.Height);
    if (!ImageSizeAllowed(canvasWidth, canvasHeight)) {
      *error = "GIF: picture too large";
      return false;
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    // A frame's own map wins over the global one. All 256 entries start as opaque black, so
    // indexes beyond a short map still have a colour.
    std::vector<ImageColor> palette(256, ImageColor{0, 0, 0, 255});
    if (map) {
      for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        palette[i] = ImageColor::Rgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
      }
    } else {
      for (int i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        palette[i] = ImageColor{v, v, v, 255};
      }
    }
    const int used = map ? std::clamp(map->ColorCount, 1, 256) : 256;

    // A background index outside the map falls back to entry 0: with 4 colours, index 9 becomes 0.
    const auto background =
        static_cast<uint8_t>(gif->SBackGroundColor < used ? gif->SBackGroundColor : 0);
    std::vector<uint8_t> pixels(canvasWidth * canvasHeight, background);
    std::vector<GifPixelType> line(desc.Width);
    // giflib returns rows in file order, so the caller supplies the row's place in the frame. On a
    // 110-wide canvas with the frame at (60, 50), row 2 starts at 52 * 110 + 60 = 5780.
    auto readRow = [&](int y) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return false;
      std::memcpy(&pixels[(uint64_t(desc.Top) + y) * canvasWidth + desc.Left], line.data(),
                  desc.Width);
      return true;
    };
    bool ok = true;
    if (desc.Interlace) {
      // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2,
      // 6, then 1, 3, 5, 7, 9.
      static const int kStart[] = {0, 4, 2, 1};
      static const int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && ok; ++pass) {
        for (int y = kStart[pass]; y < desc.Height && ok; y += kStep[pass])
          ok = readRow(y);
      }
    } else {
      for (int y = 0; y < desc.Height && ok; ++y)
        ok = readRow(y);
    }
    if (!ok) {
      *error = GifError(gif->Error);
      return false;
    }
    // Keep the palette as long as the file's map unless a pixel points past it.
    uint8_t highest = *std::max_element(pixels.begin(), pixels.end());
    // With a 4-colour map and a highest index of 7, the palette keeps 8 entries, the last four
    // black.
    palette.resize(std::max<size_t>(used, size_t{highest} + 1));

    auto width = static_cast<uint32_t>(canvasWidth);
    auto height = static_cast<uint32_t>(canvasHeight);
    image->Assign(width, height, 8, std::move(pixels), std::move(palette), kImageGif);
    image->SetSourceSize(width, height);
    return true;
  }
}

// Writes one frame that covers the whole screen. 8-bit pictures keep their indexes and palette;
// deeper ones are reduced to at most 256 colours, and alpha is ignored. After a failure `out` may
// hold a partial file.
bool EncodeGif(const Image& image, std::vector<uint8_t>* out, std::string* error) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  if (width > 65535 || height > 65535) {
    *error = "GIF: picture too large";
    return false;
  }
  std::vector<uint8_t> indexes;
  std::vector<GifColorType> colors;
  if (image.GetBpp() == 8) {
    indexes.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
      std::memcpy(&indexes[size_t{y} * width], image.GetRow(y), width);
    for (const ImageColor& c : image.GetPalette())
      colors.push_back({c.red, c.green, c.blue});
  } else {
    const size_t count = size_t{width} * height;
    std::vector<GifByteType> red(count), green(count), blue(count);
    const int step = image.GetBpp() / 8;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = image.GetRow(y);
      for (uint32_t x = 0; x < width; ++x) {
        size_t i = size_t{y} * width + x;
        blue[i] = row[x * step];
        green[i] = row[x * step + 1];
        red[i] = row[x * step + 2];
      }
    }
    int mapSize = 256;
    colors.resize(256);
    indexes.resize(count);
    if (GifQuantizeBuffer(width, height, &mapSize, red.data(), green.data(), blue.data(),
                          indexes.data(), colors.data()) == GIF_ERROR) {
      *error = "GIF: colour reduction failed";
      return false;
    }
    // `mapSize` came back as the number of colours really used, so the unused tail is cut before
    // rounding up.
    colors.resize(mapSize);
  }
  // A GIF colour map holds a power of two entries, at least two.
  int mapSize = 2;
  // Five colours give a map of 8, padded with black; an empty palette gives 2.
  while (mapSize < static_cast<int>(colors.size()))
    mapSize *= 2;
  colors.resize(mapSize, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(mapSize, colors.data());
  if (!map) {
    *error = "GIF: out of memory";
    return false;
  }

  out->clear();
  int code = 0;
  GifFileType* gif = EGifOpen(out, WriteToMemory, &code);
  if (!gif) {
    GifFreeMapObject(map);
    *error = GifError(code);
    return false;
  }
  // giflib needs this order: screen, frame, then rows. The frame has no map of its own and uses
  // the screen's.
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  for (uint32_t y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, &indexes[size_t{y} * width], width) != GIF_ERROR;
  // The error is copied first because closing frees `gif`. Closing also writes the trailer, so its
  // failure counts, but an earlier error is the one reported.
  if (!ok) code = gif->Error;
  int closeCode = 0;
  if (EGifCloseFile(gif, &closeCode) == GIF_ERROR && ok) {
    ok = false;
    code = closeCode;
  }
  // giflib made its own copy of the map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  if (!ok) *error = GifError(code);
  return ok;
}

}  // namespace platform::codecs
