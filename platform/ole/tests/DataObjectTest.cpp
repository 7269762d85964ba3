/*
 * Exercises a data object that offers a single file list in a global block: the requests it
 * answers, its state while the files are still to come, and the enumerator of its formats. The
 * last test covers ReleaseStgMedium, which gives back what a medium holds. A successful GetData
 * hands the medium to the caller, so it is paired with a release, and live block counts show that
 * nothing stays behind.
 */
#include "platform/ole/DataObject.h"

#include <gtest/gtest.h>

#include "platform/ole/DropFiles.h"

namespace {

TEST(DataObjectTest, AFileListAnswersOnlyForItsOwnFormat) {
  auto data = platform::ole::FileDropData::Create({"/tmp/a.jpg"});
  // Each failing row differs from the first in one field, so its answer is the error for that
  // field. tymed is a set of bits: a request for several media succeeds when a global block is
  // among them.
  struct Case {
    const char* what;
    FORMATETC format;
    HRESULT answer;
  } cases[] = {
      {"the file list", {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK},
      {"among other media",
       {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM},
       S_OK},
      {"text", {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
      {"a stream only", {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED},
      {"an icon", {CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
      {"one item of it", {CF_HDROP, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
  };
  for (auto& c : cases) {
    // Both calls must give the same answer, since callers ask with QueryGetData before they fetch.
    EXPECT_EQ(data->QueryGetData(&c.format), c.answer) << c.what;
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&c.format, &medium), c.answer) << c.what;
    if (c.answer == S_OK) {
      EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
      // Null means that no other object owns the block, and releasing the medium frees it.
      EXPECT_EQ(medium.pUnkForRelease, nullptr);
      EXPECT_EQ(platform::ole::ReadDropFiles(medium.hGlobal),
                std::vector<std::string>{"/tmp/a.jpg"});
    } else {
      // A failed call leaves the medium empty, which lets the release below run for every row.
      EXPECT_EQ(medium.tymed, TYMED_NULL) << c.what;
    }
    ReleaseStgMedium(&medium);
  }
  EXPECT_EQ(data->QueryGetData(nullptr), E_INVALIDARG);
}

TEST(DataObjectTest, FilesStillToComeAreOfferedButNotGiven) {
  size_t blocks = platform::ole::LiveGlobalBlocks();
  // The second argument marks the files as pending: the format is offered at once, but GetData
  // answers E_PENDING until SetFiles supplies them.
  auto data = platform::ole::FileDropData::Create({}, true);
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  EXPECT_EQ(data->QueryGetData(&format), S_OK);
  EXPECT_EQ(data->GetData(&format, &medium), E_PENDING);
  data->SetFiles({"/tmp/late.png"});
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks + 1);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << "the medium's block is freed";
}

TEST(DataObjectTest, TheEnumeratorListsTheFileListOnce) {
  auto data = platform::ole::FileDropData::Create({"/tmp/a.jpg"});
  IEnumFORMATETC* formats = nullptr;
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
  EXPECT_EQ(formats, nullptr);
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC got[2]{};
  // Starts at a value the call cannot answer, so the 1 below proves it was written. Two were asked
  // for and one exists, hence S_FALSE.
  ULONG fetched = 9;
  EXPECT_EQ(formats->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_HDROP);
  EXPECT_EQ(got[0].lindex, -1);
  EXPECT_EQ(data->QueryGetData(&got[0]), S_OK);
  EXPECT_EQ(formats->Next(1, got, nullptr), S_FALSE) << "at the end";
  // Cloned at the end, then the original is rewound: the clone must stay at the end, which shows
  // that the two positions are separate.
  IEnumFORMATETC* copy = nullptr;
  ASSERT_EQ(formats->Clone(&copy), S_OK);
  EXPECT_EQ(formats->Reset(), S_OK);
  EXPECT_EQ(formats->Skip(1), S_OK);
  EXPECT_EQ(formats->Skip(1), S_FALSE);
  EXPECT_EQ(copy->Next(1, got, nullptr), S_FALSE) << "a clone starts where its original was";
  copy->Release();
  formats->Release();

  void* unknown = nullptr;
  EXPECT_EQ(data->QueryInterface(IID_IDataObject, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<IDataObject*>(data.get()));
  // Gives back the reference that the successful QueryInterface added.
  static_cast<IDataObject*>(unknown)->Release();
  EXPECT_EQ(data->QueryInterface(IID_IEnumFORMATETC, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
}

// Counts its releases; stands for the object that owns a medium's data.
struct MediumHolder : IUnknown {
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  // Starts with the one reference the medium will give up. Nothing is deleted at 0, so the holder
  // can live on the stack.
  ULONG count = 1;
};

TEST(DataObjectTest, ReleasingAMediumFreesWhatItHoldsOnce) {
  size_t blocks = platform::ole::LiveGlobalBlocks();
  // Someone else's block: only its holder is released.
  MediumHolder holder;
  HGLOBAL block = GlobalAlloc(GHND, 4);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  medium.pUnkForRelease = &holder;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(holder.count, 0u);
  // A freed block would answer 0 here.
  EXPECT_EQ(GlobalSize(block), 4u) << "the holder's block lives on";
  GlobalFree(block);
  // A stream gives up the caller's reference.
  auto stream = platform::MemoryStream::Create();
  // This second reference belongs to the medium; the first stays with stream.
  stream->AddRef();
  medium.tymed = TYMED_ISTREAM;
  medium.pstm = stream.get();
  medium.pUnkForRelease = nullptr;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  ReleaseStgMedium(&medium);  // a second release does nothing
  // The count went 1, 2, then back to 1 at the first release, so adding one gives 2. Had the
  // repeated release taken another, this would not hold.
  EXPECT_EQ(stream->AddRef(), 2u) << "one reference was given up, once";
  stream->Release();
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks);
}

}  // namespace
