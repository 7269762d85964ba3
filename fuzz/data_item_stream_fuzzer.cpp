// The item records' archive read from its stream form. Input: one byte that
// picks the class (its value modulo 16: the nine record classes, then seven
// arrays), then VARIANTs in the stream form. A record reads its fields with
// LoadFromStream; an array reads every VARIANT of the stream as its archive.
// A record or array read back must save and read again to the same archive;
// a record whose stream ends early or holds an unreadable element must be
// unchanged (an element of the wrong type for its field is refused after the
// record was reset, as an archive read from a VARIANT is).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CContactArray.h"
#include "data/model/CContactItem.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/model/CStringItem.h"
#include "data/model/CStringItemArray.h"
#include "data/model/CStudioFrameItem.h"
#include "data/model/CSubscriber.h"
#include "data/model/CSubscriberArray.h"
#include "data/model/CUserProfile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RecordBytes.h"
#include "platform/com/VariantStream.h"

namespace {

using RecordFactory = std::function<std::unique_ptr<CDataItem>()>;
using ArrayFactory = std::function<std::unique_ptr<CDataItemArray>()>;

template <class T>
RecordFactory Record() {
  return [] { return std::make_unique<T>(); };
}
template <class T>
ArrayFactory Array() {
  return [] { return std::make_unique<T>(); };
}

const RecordFactory kRecords[] = {
    Record<CDataItem>(),        Record<CLoopItem>(),    Record<CFrameItem>(),
    Record<CStudioFrameItem>(), Record<CCommentItem>(), Record<CContactItem>(),
    Record<CStringItem>(),      Record<CSubscriber>(),  Record<CUserProfile>(),
};
const ArrayFactory kArrays[] = {
    Array<CDataItemArray>(),    Array<CLoopArray>(),    Array<CFrameArray>(),
    Array<CCommentItemArray>(), Array<CContactArray>(), Array<CStringItemArray>(),
    Array<CSubscriberArray>(),
};
constexpr size_t kRecordCount = std::size(kRecords);
constexpr size_t kClassCount = kRecordCount + std::size(kArrays);

// Whether the stream holds `count` readable elements.
bool HoldsElements(const std::vector<uint8_t>& bytes, int count) {
  auto stream = platform::MemoryStream::Create(bytes);
  VARIANT element;
  VariantInit(&element);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i)
    ok = SUCCEEDED(platform::ReadVariantFromStream(stream.get(), &element));
  VariantClear(&element);
  return ok;
}

void FuzzRecord(const RecordFactory& make, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<CDataItem> record = make();
  record->SetFlags(0x5A5A);
  record->SetSpareText("kept");
  const std::vector<uint8_t> before = fuzz::RecordBytes(*record);
  auto stream = platform::MemoryStream::Create(bytes);
  if (FAILED(record->LoadFromStream(stream.get()))) {
    if (!HoldsElements(bytes, record->GetFieldCount()))
      fuzz::Check(fuzz::RecordBytes(*record) == before, "a record whose stream fails is unchanged");
    return;
  }
  const std::vector<uint8_t> saved = fuzz::RecordBytes(*record);
  std::unique_ptr<CDataItem> again = make();
  auto saved_stream = platform::MemoryStream::Create(saved);
  fuzz::Check(again->LoadFromStream(saved_stream.get()) == S_OK, "a saved record reads back");
  fuzz::Check(fuzz::RecordBytes(*again) == saved, "a saved record keeps its fields");
}

// The archive in the stream form, element after element.
std::vector<uint8_t> ArchiveBytes(const VARIANT& archive) {
  platform::VariantArray array = platform::VariantArray::CopyOf(archive);
  auto stream = platform::MemoryStream::Create();
  for (ULONG i = 0; i < array.GetCount(); ++i) {
    fuzz::Check(
        platform::WriteVariantToStream(stream.get(), array.At(static_cast<LONG>(i))) == S_OK,
        "an archive element is written");
  }
  return stream->Bytes();
}

void FuzzArray(const ArrayFactory& make, const std::vector<uint8_t>& bytes) {
  auto stream = platform::MemoryStream::Create(bytes);
  std::vector<VARIANT> elements;
  for (;;) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(platform::ReadVariantFromStream(stream.get(), &element))) break;
    elements.push_back(element);
  }
  platform::VariantArray array(static_cast<ULONG>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i)
    array.Emplace(static_cast<LONG>(i), std::move(elements[i]));
  VARIANT archive;
  VariantInit(&archive);
  array.MoveTo(&archive);

  std::unique_ptr<CDataItemArray> records = make();
  bool complete = true;
  try {
    records->ReloadFromArray(&archive);
  } catch (const _com_error&) {
    complete = false;
  }
  VariantClear(&archive);
  fuzz::Check(records->GetCount() <= CDataObjectArray::kMaxCapacity, "an array stays in bounds");
  if (!complete && records->GetCount() == 0) return;

  VARIANT saved;
  VariantInit(&saved);
  records->SaveToVariant(&saved);
  std::unique_ptr<CDataItemArray> again = make();
  again->ReloadFromArray(&saved);
  VARIANT saved_again;
  VariantInit(&saved_again);
  again->SaveToVariant(&saved_again);
  fuzz::Check(ArchiveBytes(saved_again) == ArchiveBytes(saved), "a saved array keeps its records");
  VariantClear(&saved);
  VariantClear(&saved_again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t choice = data[0] % kClassCount;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (choice < kRecordCount) {
    FuzzRecord(kRecords[choice], bytes);
  } else {
    FuzzArray(kArrays[choice - kRecordCount], bytes);
  }
  return 0;
}
