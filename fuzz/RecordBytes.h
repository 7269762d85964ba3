#pragma once
// A record's archive in the stream form, so that fuzzers can compare records
// field by field, base fields included.
#include <cstdint>
#include <vector>

#include "data/model/CDataItem.h"
#include "fuzz/FuzzSupport.h"
#include "platform/com/Stream.h"

namespace fuzz {

inline std::vector<uint8_t> RecordBytes(const CDataItem& record) {
  auto stream = platform::MemoryStream::Create();
  Check(record.SaveToStream(stream.get()) == S_OK, "a record read back is saved");
  return stream->Bytes();
}

}  // namespace fuzz
