/*
 * Implements the data object that offers a file list as CF_HDROP, the enumerator that lists its
 * formats, and the release of storage mediums. A reader can ask QueryGetData or walk
 * EnumFormatEtc, then call GetData, which builds a new block on each call and leaves it to the
 * caller to pass to ReleaseStgMedium. Objects start with one reference and delete themselves when
 * the last is released.
 */
#include "platform/ole/DataObject.h"

#include <atomic>

#include "platform/ole/DropFiles.h"

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  switch (medium->tymed) {
    case TYMED_HGLOBAL:
      // With pUnkForRelease set, the block belongs to that object, and freeing it here as well
      // would free it twice.
      if (!medium->pUnkForRelease) GlobalFree(medium->hGlobal);
      break;
    case TYMED_ISTREAM:
      // A stream's reference is the caller's whoever else holds the data.
      if (medium->pstm) medium->pstm->Release();
      break;
    default:
      break;
  }
  if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
  // Clearing the fields makes a second release of the same medium do nothing. hGlobal shares a
  // union with pstm, so this clears the stream pointer too.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

namespace platform::ole {

namespace {

class FormatEnumerator final : public IEnumFORMATETC {
 public:
  FormatEnumerator(std::vector<FORMATETC> formats, size_t next)
      : formats_(std::move(formats)), next_(next) {}

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result is kept in a local because no member may be read after delete this.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumFORMATETC) {
      AddRef();
      *out = static_cast<IEnumFORMATETC*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override {
    // Without fetched, a caller asking for several formats could not tell how many entries were
    // filled; for a single one the result code says it.
    if (!formats || (count > 1 && !fetched)) return E_POINTER;
    ULONG given = 0;
    for (; given < count && next_ < formats_.size(); ++given)
      formats[given] = formats_[next_++];
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = formats_.size() - next_;
    // Clamped so that next_ never passes the end: with 3 formats and next_ at 1, Skip(5) moves to
    // 3 and answers S_FALSE.
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    // The copy starts at the current position, not at the beginning, and then advances on its own.
    if (!out) return E_POINTER;
    *out = new FormatEnumerator(formats_, next_);
    return S_OK;
  }

 private:
  ~FormatEnumerator() override = default;

  std::atomic<ULONG> references_{1};
  std::vector<FORMATETC> formats_;
  size_t next_;
};

constexpr FORMATETC kFileList{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

}  // namespace

HRESULT CreateFormatEnumerator(std::vector<FORMATETC> formats, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = new FormatEnumerator(std::move(formats), 0);
  return S_OK;
}

ComPtr<FileDropData> FileDropData::Create(std::vector<std::string> paths, bool pending) {
  return ComPtr<FileDropData>(new FileDropData(std::move(paths), pending));
}

ULONG FileDropData::AddRef() {
  return ++references_;
}

ULONG FileDropData::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT FileDropData::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDataObject) {
    AddRef();
    *out = static_cast<IDataObject*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FileDropData::QueryGetData(FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  if (format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
  if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (format->lindex != -1) return DV_E_LINDEX;
  // tymed is a mask of mediums the caller accepts, so global memory need only be among them.
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  return S_OK;
}

HRESULT FileDropData::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!medium) return E_INVALIDARG;
  // Cleared before any check, so a failed call leaves a medium that can still be passed to
  // ReleaseStgMedium.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
  HRESULT hr = QueryGetData(format);
  if (hr != S_OK) return hr;
  // Tested after the format, so an unsupported request gets its own error even while the files are
  // still awaited.
  if (pending_) return E_PENDING;
  HGLOBAL block = MakeDropFiles(paths_);
  if (!block) return E_OUTOFMEMORY;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  return S_OK;
}

HRESULT FileDropData::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The list is the same whether or not the files have arrived; only GetData depends on pending_.
  if (direction != DATADIR_GET) return E_NOTIMPL;
  return CreateFormatEnumerator({kFileList}, out);
}

void FileDropData::SetFiles(std::vector<std::string> paths) {
  paths_ = std::move(paths);
  // From here GetData gives the list, even if the new one is empty.
  pending_ = false;
}

}  // namespace platform::ole
