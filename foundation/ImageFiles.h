#pragma once
// Helpers that turn photos of any format the imaging kit reads into the files
// the rest of the system works with: the JPEG upload copy (within 1024 x 1024
// pixels, quality 85), 144-pixel-high JPEG thumbnails, rotated thumbnails,
// plain colour pictures, and a picture's size read from its header. New files
// go to the temporary folder under names from MakeTempFileName, or to a path
// the caller names; no helper changes its source. Every helper reports
// failure by its result and never leaves a partly written file.
#include "platform/CString.h"
#include "platform/types.h"

// Format codes by file extension (lower-cased text after the last dot, or the
// whole text when it has none): 1 BMP, 2 GIF, 3 JPEG, 4 PNG, 5 icon, 6 WBMP,
// 7 metafile, 0 anything else.
int ImageTypeFromExtension(const char* path);

// The upload copy: the picture fitted into 1024 x 1024 as a JPEG named
// "RESIZED<title>.jpg" in the temporary folder; a JPEG that already fits is
// copied unchanged. The destination is handed back whenever a name was made.
bool PrepareUploadCopy(const char* sourcePath, CString* destinationPath);

// A thumbnail 144 pixels high (aspect kept) as a JPEG, in a temporary file
// "THUMB<file name>" or at `destinationPath`. A JPEG of at most 144 pixels is
// copied unchanged and its width is not handed back. `width` may be null.
bool CreateTempThumbnail(const char* sourcePath, CString* destinationPath, int* width);
bool CreateThumbnailFile(const char* sourcePath, const char* destinationPath, int* width);

// Turns the picture by `angle` degrees (clockwise) and makes a thumbnail of it
// at most 144 pixels high ("qv_thumb<file name>" in the temporary folder).
bool CreateRotatedThumbnail(const char* sourcePath,
                            SHORT angle,
                            int* width,
                            CString* destinationPath);

// What RotateFrameThumbnail needs of the data service, which lives in a layer
// above this one and hands itself down.
class CFrameImageService {
 public:
  virtual ~CFrameImageService() = default;
  // A local file of the frame's image, fetched from its URL.
  virtual bool GetURLFrameImage(DWORD loopId, DWORD frameId, const char* url, CString* path) = 0;
  // A local file of the frame's image, without counting a view.
  virtual bool GetFrameImage(DWORD loopId, DWORD frameId, CString* path) = 0;
  // Stores `path` (which the caller keeps) as the frame's new thumbnail.
  virtual bool SetThumbnailImage(DWORD loopId, DWORD frameId, const char* path) = 0;
};

// The fields of a frame that RotateFrameThumbnail reads.
struct FrameImageRef {
  DWORD loopId = 0;
  DWORD frameId = 0;
  CString zoomUrl;
};

// Rotates a frame's picture into a new thumbnail and stores it through the
// data service.
bool RotateFrameThumbnail(const FrameImageRef* frame,
                          SHORT angle,
                          int* width,
                          CFrameImageService* service);

// Writes a JPEG of one colour (0x00BBGGRR) at the encoder's default quality.
bool SaveImageAsJpegViaGdiPlus(SIZE size, COLORREF color, const char* path);

// The index of the imaging kit's encoder for `mimeType` ("image/bmp",
// "image/jpeg", "image/gif", "image/png"), its format code in `format`; -1
// when there is none.
int GetEncoderClsid(const char* mimeType, int* format);

// Width and height from a JPEG, GIF or PNG header, reading only as far as the
// header; false (outputs untouched) for anything else or a damaged header.
bool GetImageFileSize(const char* path, int* width, int* height);

// GetImageFileSize for files read again and again (the strip's thumbnails on
// every reload): answers from memory while the file is the same one, by its
// inode, size and change times, and had not changed for a second when it was
// read, so that a rewrite within the file system's clock tick is not missed.
bool GetImageFileSizeRemembered(const char* path, int* width, int* height);
