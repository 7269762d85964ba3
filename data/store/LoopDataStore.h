#pragma once
// CLoopDataStore: the loop folders of the data folder ("Loops/<id><suffix>/"
// with loopdata.xml and the image folders Thumbs/, Zooms/ and Originals/),
// where the loop studio keeps a draft loop's state and the plug-in data of a
// loop's frames. It holds no state; everything lives on disk.
//
// Guarantees:
// - Deleting and copying stay inside the loops folder and never follow a
//   symbolic link: folders are opened one level at a time without following
//   links, a link found in place of a file or folder is skipped (copies) or
//   removed as the link itself (deletion), and a suffix that holds a "/" is
//   refused.
// - loopdata.xml and copied files are written through the file kit
//   (platform/files): a reader sees the old or the new file, never a part
//   of one, and a write reported done survives a power cut. A file larger than kMaxLoopDataSize, nested deeper than
//   kMaxXmlDepth, with more attributes than kMaxXmlElementAttributes in one
//   element or kMaxXmlAttributes in all, or that does not parse is refused
//   with an error line; the
//   records and the folder stay as they were.
// - No operation changes the process's current folder.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CLoopItem;
class CStudioFrameItem;

// Receives the progress of a long operation as a percentage.
class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  virtual void SetProgress(int percent) = 0;
};

// The studio's frames, owned by the list; null entries are skipped.
using CStudioFrameList = std::vector<std::unique_ptr<CStudioFrameItem>>;

class CLoopDataStore {
 public:
  static constexpr const char* kLoopDataFile = "loopdata.xml";
  static constexpr const char* kDraftSuffix = "-draft";
  static constexpr size_t kMaxLoopDataSize = 16u << 20;
  static constexpr int kMaxXmlDepth = 256;
  // A frame has a dozen attributes; plug-in data may bring more. The parser
  // compares each attribute with every one before it in its element.
  static constexpr size_t kMaxXmlElementAttributes = 256;
  static constexpr size_t kMaxXmlAttributes = 262144;

  enum EImageKind { kThumbImage = 0, kZoomImage = 1, kOriginalImage = 2, kAllImages = 3 };

  // The one store, made on first use.
  static CLoopDataStore* Instance();

  // "<data folder>/Loops/<id><suffix>/"; with `create`, the loops folder and
  // the loop folder are made when missing. Empty when there is no data
  // folder or the suffix holds a "/".
  CString GetLoopFolder(DWORD loopId, const char* suffix, bool create);
  // The loop folder (made when missing), the kind's image folder (made when
  // missing; none for a kind other than 0, 1, 2) and the frame id.
  CString GetFrameImagePath(DWORD loopId, const char* suffix, DWORD frameId, int kind);
  // Whether `path` contains the loop folder followed by the kind's image
  // folder. Creates nothing.
  bool IsInImageFolder(DWORD loopId, int kind, const char* path, const char* suffix);
  bool HasLoopData(DWORD loopId, const char* suffix);
  // With `xmlOnly`, deletes loopdata.xml (true when it was deleted);
  // otherwise the whole loop folder (true when none of it is left).
  bool DeleteLoopData(DWORD loopId, const char* suffix, bool xmlOnly);
  // Deletes the frame's image of that kind, of all three with kAllImages.
  void DeleteFrameImages(DWORD loopId, DWORD frameId, int kind, const char* suffix);
  // Copies the files of the suffixed folder's Originals/ into the plain
  // folder's Originals/ (made when missing), overwriting; optionally empties
  // the target first and the source after. The source is emptied only when
  // every file was copied. False when the source folder does not exist, the
  // suffix is empty (source and target would be one folder) or a copy
  // failed.
  bool CopyOriginalsFolder(DWORD loopId, const char* suffix, bool emptyTarget, bool deleteSource);
  // Copies loopdata.xml and the files of Originals/ of the plain folder
  // into the suffixed folder (made with its Thumbs/ and Zooms/), emptying
  // the target's Originals/ first. Reports 0 to 50 to `progress` (may be
  // null). False when the plain folder has no loopdata.xml, the suffix is
  // empty, or a copy failed.
  bool CopyLoopFolder(DWORD loopId, const char* suffix, IProgressSink* progress);

  // Writes loopdata.xml of the loop folder: the full form (the draft's whole
  // state) or, with `pluginOnly`, only the plug-in data of the frames that
  // have some; in that form without any plug-in data an existing file is
  // deleted and the answer is false. False when the file could not be
  // written.
  bool SaveLoopData(const CLoopItem* loop,
                    const CStudioFrameList* frames,
                    const CStudioFrameList* deleted,
                    const char* suffix,
                    bool pluginOnly);
  // Reads loopdata.xml of the loop folder into the records. With the empty
  // suffix it updates the frames already in the list (found by id) and adds
  // none; with a suffix it appends a frame for every frame element. Fills
  // `deleted` (may be null) from the deleted frames. False, with the records
  // unchanged, when the file is missing or refused.
  bool LoadLoopData(CLoopItem* loop,
                    CStudioFrameList* frames,
                    CStudioFrameList* deleted,
                    const char* suffix);

 private:
  CLoopDataStore() = default;
};
