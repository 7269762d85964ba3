#pragma once
// Data objects: what a drop or the clipboard carries, asked for by format
// (FORMATETC) and handed over in a storage medium (STGMEDIUM). The one this
// platform makes offers a file list as CF_HDROP in global memory; readers
// may meet others (tests make their own).
#include <atomic>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Stream.h"
#include "platform/ole/GlobalMemory.h"

using CLIPFORMAT = WORD;
using REFIID = const IID&;

constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_BITMAP = 2;
constexpr CLIPFORMAT CF_OEMTEXT = 7;
constexpr CLIPFORMAT CF_DIB = 8;
constexpr CLIPFORMAT CF_UNICODETEXT = 13;
constexpr CLIPFORMAT CF_HDROP = 15;
constexpr CLIPFORMAT CF_LOCALE = 16;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;
constexpr DWORD TYMED_GDI = 16;
constexpr DWORD TYMED_MFPICT = 32;
constexpr DWORD TYMED_ENHMF = 64;

constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006B);

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumFORMATETC{0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct DVTARGETDEVICE;

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL hGlobal;
    IStream* pstm;
  };
  // When set, ReleaseStgMedium releases it instead of freeing hGlobal.
  IUnknown* pUnkForRelease;
};

// Frees what the medium holds (the block, or a reference to the stream)
// and leaves it TYMED_NULL.
void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  // S_FALSE when fewer than count were left.
  virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;
};

struct IDataObject : IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  // The data in a new medium the caller releases.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
  // S_OK when GetData would give the format.
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) { return E_NOTIMPL; }
  virtual HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
};

namespace platform::ole {

// A data object with a file list as CF_HDROP (content, index -1, global
// memory), one reference for the caller. While `pending` it offers the
// format but GetData answers E_PENDING: a drag carries its files only at
// the drop on some displays.
class FileDropData final : public IDataObject {
 public:
  static ComPtr<FileDropData> Create(std::vector<std::string> paths, bool pending = false);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;

  // The files arrived.
  void SetFiles(std::vector<std::string> paths);
  const std::vector<std::string>& files() const { return paths_; }

 private:
  FileDropData(std::vector<std::string> paths, bool pending)
      : paths_(std::move(paths)), pending_(pending) {}
  ~FileDropData() override = default;

  std::atomic<ULONG> references_{1};
  std::vector<std::string> paths_;
  bool pending_;
};

// An enumerator over a copy of the formats, one reference for the caller.
HRESULT CreateFormatEnumerator(std::vector<FORMATETC> formats, IEnumFORMATETC** out);

}  // namespace platform::ole
