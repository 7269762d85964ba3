/*
 * Loads a JPEG's IPTC block through libiptcdata and hands out single datasets as bounded UTF-8.
 * LoadFromJpeg must succeed before GetDataset can find anything; GetDataset looks up the tag,
 * checks the file's character set mark and passes the raw bytes through ToUtf8.
 * RewriteAgencyCredit works on text alone and needs no loaded file.
 */
#include "studio/CIptcCaption.h"

#include <libiptcdata/iptc-data.h>
#include <libiptcdata/iptc-dataset.h>
#include <libiptcdata/iptc-tag.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/text/Utf8.h"

namespace {

constexpr char kAgencyCredit[] = "AFP PHOTO";
constexpr char kRead[] = "read";
constexpr char kPhotoBy[] = "(Photo by";
// The coded character set (1:90) that names UTF-8.
constexpr std::string_view kUtf8Designation = "\x1b%G";

// The library hands out each dataset it finds with a reference of its own.
struct DataSetUnref {
  void operator()(IptcDataSet* dataset) const { iptc_dataset_unref(dataset); }
};
using DataSetRef = std::unique_ptr<IptcDataSet, DataSetUnref>;

std::string_view Bytes(const IptcDataSet* dataset) {
  // A missing dataset reads as empty, so an absent character set mark simply fails the comparison
  // in GetDataset.
  if (!dataset || !dataset->data) return {};
  std::string_view bytes(reinterpret_cast<const char*>(dataset->data), dataset->size);
  return bytes.substr(0, bytes.find('\0'));
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const platform::Utf8Step step = platform::DecodeUtf8At(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// UTF-8 of at most `limit` bytes, never ending inside a character.
std::string ToUtf8(std::string_view bytes, bool markedUtf8, size_t limit) {
  std::string text;
  // Validity is tested before the mark, so unmarked UTF-8 is kept. Only invalid bytes depend on
  // the mark: marked text is decoded leniently, and the rest is taken as Latin-1.
  if (IsUtf8(bytes)) {
    text.assign(bytes);
  } else if (markedUtf8) {
    text = platform::EncodeUtf8(platform::DecodeUtf8(bytes));
  } else {
    // Each Latin-1 byte equals its code point, so 0xE9 becomes the two bytes C3 A9. The cast
    // matters where char is signed, since 0xE9 would otherwise be negative.
    for (const char byte : bytes)
      platform::AppendUtf8(&text, static_cast<unsigned char>(byte));
  }
  // Cut after the conversion, because Latin-1 text can double in length.
  text.resize(platform::Utf8PrefixLength(text, limit));
  return text;
}

}  // namespace

CIptcCaption::~CIptcCaption() {
  Free();
}

void CIptcCaption::Free() {
  if (data_) iptc_data_unref(data_);
  // Cleared so that a failed load or the destructor does not release the same data twice.
  data_ = nullptr;
}

bool CIptcCaption::LoadFromJpeg(const char* path) {
  // Comes before the path check, so even an empty path drops the earlier file's data.
  Free();
  if (!path || !*path) return false;
  data_ = iptc_data_new_from_jpeg(path);
  return data_ != nullptr;
}

bool CIptcCaption::GetDataset(const char* tagName, CString& text) const {
  if (!data_ || !tagName) return false;
  IptcRecord record;
  IptcTag tag;
  if (iptc_tag_find_by_name(tagName, &record, &tag) < 0) return false;
  const DataSetRef dataset(iptc_data_get_next_dataset(data_, nullptr, record, tag));
  if (!dataset) return false;
  const DataSetRef charset(
      iptc_data_get_next_dataset(data_, nullptr, IPTC_RECORD_OBJECT_ENV, IPTC_TAG_CHARACTER_SET));
  const bool markedUtf8 = Bytes(charset.get()) == kUtf8Designation;
  text = CString(ToUtf8(Bytes(dataset.get()), markedUtf8, kMaxTextBytes));
  return true;
}

CString CIptcCaption::RewriteAgencyCredit(const CString& text) {
  const std::string& whole = text.str();
  const size_t credit = whole.find(kAgencyCredit);
  if (credit == std::string::npos) return text;
  // The search starts at the credit, so a "read" earlier in the text is ignored.
  const size_t read = whole.find(kRead, credit);
  if (read == std::string::npos) return text;
  // The size without its terminator skips the four letters of "read"; the blank after them stays
  // and separates "(Photo by" from the name.
  return CString(whole.substr(0, credit) + kPhotoBy + whole.substr(read + sizeof kRead - 1));
}
