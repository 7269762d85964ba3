// The stream form of VARIANT values, read one after another until the
// stream fails or ends. Every value read must write back and read again to
// the same bytes.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantStream.h"

namespace {

// Gives the stream form of a value from a new stream, so the result holds that value's bytes and
// nothing before them.
std::vector<uint8_t> Written(const VARIANT& value) {
  auto stream = platform::MemoryStream::Create();
  fuzz::Check(platform::WriteVariantToStream(stream.get(), value) == S_OK,
              "a value read is written back");
  return stream->Bytes();
}

// Compares written bytes instead of the values themselves, which covers every type without a
// comparison for each one.
void CheckRoundTrip(const VARIANT& value) {
  const std::vector<uint8_t> bytes = Written(value);
  auto stream = platform::MemoryStream::Create(bytes);
  VARIANT again;
  // A VARIANT must be initialised before use; otherwise its type field holds whatever was on the
  // stack.
  VariantInit(&again);
  fuzz::Check(platform::ReadVariantFromStream(stream.get(), &again) == S_OK,
              "a value written is read back");
  // Stopping short would make the next value in a longer stream start in the middle of this one.
  fuzz::Check(stream->Position() == bytes.size(), "a value read back takes all its bytes");
  fuzz::Check(again.vt == value.vt, "a value keeps its type");
  fuzz::Check(Written(again) == bytes, "a value keeps its bytes");
  VariantClear(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = platform::MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  VARIANT value;
  VariantInit(&value);
  for (;;) {
    // Kept to prove progress: a read that succeeded without taking a byte would repeat forever in
    // this loop.
    const uint64_t at = stream->Position();
    const HRESULT hr = platform::ReadVariantFromStream(stream.get(), &value);
    if (FAILED(hr)) {
      fuzz::Check(value.vt == VT_EMPTY, "a failed read leaves VT_EMPTY");
      break;
    }
    fuzz::Check(stream->Position() > at, "every value read moves forward");
    CheckRoundTrip(value);
  }
  VariantClear(&value);

  // The same bytes as a lone string.
  auto text_stream = platform::MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  // Starts as null, so the check after a failed read also holds when the reader leaves the pointer
  // alone.
  BSTR text = nullptr;
  if (platform::ReadBstrFromStream(text_stream.get(), &text) == S_OK) {
    auto out = platform::MemoryStream::Create();
    fuzz::Check(platform::WriteBstrToStream(out.get(), text) == S_OK, "a text is written back");
    // The input may go on after the text, so the written size is compared with the bytes taken,
    // not with the whole input.
    fuzz::Check(out->Bytes().size() == text_stream->Position(), "a text keeps its length");
    SysFreeString(text);
  } else {
    fuzz::Check(text == nullptr, "a failed text read gives null");
  }
  return 0;
}
