/*
 * A drag is judged once in DragEnter, which stores the verdict in m_accept; DragOver repeats it to
 * the source and pauses the owner, and DragLeave or Drop resumes the owner. Drop does not rely on
 * the verdict but probes the data object again, taking a file list before file contents. Contents
 * travel from the source's stream into memory, then into a temporary file whose path goes to the
 * owner. A failure on the way is logged and ends that drop without handing anything on.
 */
#include "player/CPlayerDropTarget.h"

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/log/Logger.h"
#include "platform/files/SafeFileWriter.h"
#include "platform/ole/Clipboard.h"
#include "platform/ole/DropFiles.h"
#include "platform/window/Input.h"

namespace {

// The index -1 asks for the whole content, and the medium is global memory, which DropFileList
// locks to read.
FORMATETC FileListFormat() {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

bool OffersFileList(IDataObject* data) {
  FORMATETC format = FileListFormat();
  return data->QueryGetData(&format) == S_OK;
}

// The first format the data object gives that is named "FileContents", as
// it enumerated it (its index included). *enumerated says whether the
// formats could be listed at all.
std::optional<FORMATETC> FindFileContents(IDataObject* data, bool* enumerated = nullptr) {
  IEnumFORMATETC* formats = nullptr;
  const bool listed = data->EnumFormatEtc(DATADIR_GET, &formats) == S_OK && formats;
  if (enumerated) *enumerated = listed;
  if (!listed) return std::nullopt;
  std::optional<FORMATETC> found;
  FORMATETC format{};
  ULONG fetched = 0;
  // The end of the list shows as a result other than S_OK. A continue in the body comes back to
  // this test and so moves on to the next format.
  while (!found && formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
    if (data->QueryGetData(&format) != S_OK) continue;
    char name[256] = {};
    // Predefined formats such as CF_HDROP have no registered name; the call returns 0 for them and
    // they are passed over.
    if (GetClipboardFormatName(format.cfFormat, name, sizeof name) > 0 &&
        std::strcmp(name, CPlayerDropTarget::kFileContentsFormat) == 0) {
      found = format;
    }
  }
  formats->Release();
  return found;
}

// All of a stream's bytes from its start; nullopt when it is too large or
// cannot be read whole.
std::optional<std::string> ReadWholeStream(IStream* stream) {
  ULARGE_INTEGER end{};
  if (FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, &end))) {
    GetLogger()->Warning("Drop: the dragged file's size cannot be had; nothing added");
    return std::nullopt;
  }
  // Checked before the buffer is allocated, as the size is only what the source claims. Exactly
  // 33554432 bytes still pass. The bound also keeps the later casts to size_t and ULONG from
  // losing bits.
  if (end.QuadPart > CPlayerDropTarget::kMaxFileContentsBytes) {
    GetLogger()->Warning(
        "Drop: the dragged file has %llu bytes, over the limit of %llu; "
        "nothing added",
        static_cast<unsigned long long>(end.QuadPart),
        static_cast<unsigned long long>(CPlayerDropTarget::kMaxFileContentsBytes));
    return std::nullopt;
  }
  if (end.QuadPart == 0) {
    GetLogger()->Info("Drop: the dragged file is empty; nothing added");
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
  ULONG read = 0;
  // Asking for the size left the position at the end, so the stream is rewound first. A short read
  // counts as a failure; if the rewind fails, the log shows 0 bytes read.
  if (FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr)) ||
      stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read) != S_OK ||
      read != bytes.size()) {
    GetLogger()->Warning("Drop: the dragged file cannot be read (%lu of %zu bytes); nothing added",
                         static_cast<unsigned long>(read), bytes.size());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

ULONG CPlayerDropTarget::AddRef() {
  return ++m_refs;
}

ULONG CPlayerDropTarget::Release() {
  // The new count is kept in a local because the member is gone once the object has deleted
  // itself.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CPlayerDropTarget::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    AddRef();
    *out = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CPlayerDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  // Each drag starts out accepted, so a refusal left over from an earlier one has no effect.
  m_accept = true;
  if (!data || OffersFileList(data)) return S_OK;
  bool enumerated = false;
  // Without an enumeration nothing says the drag is useless: it stays
  // accepted, and the drop looks again.
  if (!FindFileContents(data, &enumerated) && enumerated) {
    m_accept = false;
    if (effect) *effect = DROPEFFECT_NONE;
  }
  return S_OK;
}

HRESULT CPlayerDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  // The effect is set anew on each call, since the source's loop passes it in afresh and
  // DragEnter's answer does not carry over. The pause below happens for refused drags too.
  if (!m_accept && effect) *effect = DROPEFFECT_NONE;
  if (m_owner) m_owner->PauseForDrag();
  return S_OK;
}

HRESULT CPlayerDropTarget::DragLeave() {
  m_accept = true;
  if (m_owner) m_owner->ResumeAfterDrag();
  return S_OK;
}

HRESULT CPlayerDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
  if (m_owner) {
    if (HWND window = m_owner->GetDropWindow()) SetForegroundWindow(window);
  }
  // Both helpers use m_owner without a check of their own, so this test has to stay in front of
  // them.
  if (data && m_owner) {
    if (OffersFileList(data)) {
      DropFileList(data);
    } else if (auto format = FindFileContents(data)) {
      DropFileContents(data, *format);
    }
  }
  // Resuming comes after the files are handed over and also when nothing usable was dropped, which
  // balances the pause from DragOver.
  if (m_owner) m_owner->ResumeAfterDrag();
  return S_OK;
}

void CPlayerDropTarget::DropFileList(IDataObject* data) {
  FORMATETC format = FileListFormat();
  STGMEDIUM medium{};
  if (data->GetData(&format, &medium) != S_OK) {
    GetLogger()->Warning("Drop: the dropped file list cannot be had; nothing added");
    return;
  }
  std::vector<CString> files;
  if (medium.tymed == TYMED_HGLOBAL) {
    if (const void* drop = GlobalLock(medium.hGlobal)) {
      // The names are moved out while the memory is still locked; after the unlock the block must
      // not be read.
      for (auto& name : platform::ole::ReadDropFiles(drop))
        files.emplace_back(std::move(name));
      GlobalUnlock(medium.hGlobal);
    }
  }
  // Reached for an unexpected medium and a failed lock as well, so what GetData handed over is
  // given back in each case.
  ReleaseStgMedium(&medium);
  if (!files.empty()) m_owner->AddDroppedFiles(files, false, -1, -1);
}

void CPlayerDropTarget::DropFileContents(IDataObject* data, FORMATETC format) {
  STGMEDIUM medium{};
  if (data->GetData(&format, &medium) != S_OK) {
    GetLogger()->Warning("Drop: the dragged file's contents cannot be had; nothing added");
    return;
  }
  std::optional<std::string> bytes;
  // The medium is a union: pstm means something only when tymed says stream, so the type is tested
  // first.
  if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
    bytes = ReadWholeStream(medium.pstm);
  } else {
    GetLogger()->Info(
        "Drop: the dragged file's contents came as medium %lu, not as a stream; "
        "nothing added",
        static_cast<unsigned long>(medium.tymed));
  }
  // The bytes are a copy by now, so the source's stream can go before the slower file work starts.
  ReleaseStgMedium(&medium);
  // The reason has already been logged, by ReadWholeStream or by the branch above.
  if (!bytes) return;

  CString path = MakeTempJpgPath();
  if (path.IsEmpty()) {
    GetLogger()->Warning("Drop: no temporary file for the dragged file; nothing added");
    return;
  }
  // Whole or not at all: the empty file made for the name is replaced.
  auto written = platform::files::WriteFile(
      path.str(), *bytes, platform::files::FileAccess::kPrivate,
      platform::files::ExistingFile::kReplace, platform::files::Flush::kNone);
  if (!written) {
    GetLogger()->Warning("Drop: the dragged file cannot be written to %s (%s); nothing added",
                         path.GetString(), written.Message().c_str());
    // MakeTempJpgPath has already created the file to reserve its name, so a failed write must
    // remove it or it would stay behind.
    unlink(path.GetString());
    return;
  }
  // The true passes the file on as temporary: from here on its deletion is the import's task, not
  // this class's.
  m_owner->AddDroppedFiles({path}, true, -1, -1);
}

CString CPlayerDropTarget::MakeTempJpgPath() {
  return MakeTempFileName(".jpg", "QVDnD");
}
