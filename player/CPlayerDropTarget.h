#pragma once
// The main player window's drop target: files dragged from another program
// onto the window go to its owner's AddDroppedFiles, as a list of paths
// (CF_HDROP) or, from programs that drag a file's bytes instead of a file
// ("FileContents" as a stream, as mail programs do with attachments), as one
// temporary ".jpg" file handed over for the import job to delete. A drag
// that carries neither is refused while it lasts and its drop does nothing.
// The owner is paused on every drag-over and resumed when the drag leaves or
// ends. Called on the UI thread only, as registered targets are.
//
// Differences from the original target, each for a reason:
// - A dragged stream over 32 MiB is refused (one log line) instead of read
//   whole into memory: no photo is that large, and a source may claim any
//   size.
// - The temporary name comes from MakeTempFileName (created exclusively), and
//   a file that cannot be written whole is removed and not handed on; the
//   original handed on the path of a file it had failed to create.
// - The medium of a stream that cannot be read is still released.
// - Dropped names are read at their full length, not cut at 260 characters,
//   which would name another file or none.
#include <vector>

#include "platform/CString.h"
#include "platform/ole/DragDrop.h"

// What the drop target reports to (the main window).
class IPlayerDropOwner {
 public:
  // `loop` and `frame` -1: the place under the mouse. `temporary`: the
  // files are the drop's own and go with the import.
  virtual void AddDroppedFiles(const std::vector<CString>& files,
                               bool temporary,
                               int loop,
                               int frame) = 0;
  virtual void PauseForDrag() = 0;
  virtual void ResumeAfterDrag() = 0;
  // The window brought to the front by a drop.
  virtual HWND GetDropWindow() = 0;

 protected:
  ~IPlayerDropOwner() = default;
};

class CPlayerDropTarget final : public IDropTarget {
 public:
  // A dragged stream larger than this is not taken.
  static constexpr ULONGLONG kMaxFileContentsBytes = 32ull << 20;
  static constexpr const char* kFileContentsFormat = "FileContents";

  // The count starts at 0: the creator's first AddRef is its reference.
  CPlayerDropTarget() = default;
  CPlayerDropTarget(const CPlayerDropTarget&) = delete;
  CPlayerDropTarget& operator=(const CPlayerDropTarget&) = delete;

  void SetOwner(IPlayerDropOwner* owner) { m_owner = owner; }

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

  // A new, empty, exclusively created temporary file "QVDnD....jpg"; empty
  // when none can be made.
  static CString MakeTempJpgPath();

 private:
  ~CPlayerDropTarget() override = default;

  void DropFileList(IDataObject* data);
  void DropFileContents(IDataObject* data, FORMATETC format);

  ULONG m_refs = 0;
  IPlayerDropOwner* m_owner = nullptr;
  bool m_accept = true;
};
