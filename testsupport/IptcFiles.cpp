/*
 * Builds IPTC data through libiptcdata, wraps it in a Photoshop resource block and inserts that
 * block into a copy of a JPEG. WriteJpegWithIptc runs the whole chain, while the single steps let
 * a test alter the bytes in between. Failure shows as an empty string from IptcBytes and as false
 * from the writers.
 */
#include "testsupport/IptcFiles.h"

#include <libiptcdata/iptc-data.h>
#include <libiptcdata/iptc-dataset.h>
#include <libiptcdata/iptc-jpeg.h>

#include <cstdio>

namespace qvtest {

IptcDatasetBytes IptcCaptionDataset(std::string bytes) {
  return {IPTC_RECORD_APP_2, IPTC_TAG_CAPTION, std::move(bytes)};
}

IptcDatasetBytes IptcUtf8Designation() {
  return {IPTC_RECORD_OBJECT_ENV, IPTC_TAG_CHARACTER_SET, "\x1b%G"};
}

std::string IptcBytes(const std::vector<IptcDatasetBytes>& datasets) {
  IptcData* data = iptc_data_new();
  for (const IptcDatasetBytes& d : datasets) {
    IptcDataSet* set = iptc_dataset_new();
    iptc_dataset_set_tag(set, static_cast<IptcRecord>(d.record), static_cast<IptcTag>(d.tag));
    // Validation is off, so bytes that break the rules of their tag can be stored as well.
    iptc_dataset_set_data(set, reinterpret_cast<const unsigned char*>(d.bytes.data()),
                          static_cast<unsigned int>(d.bytes.size()), IPTC_DONT_VALIDATE);
    iptc_data_add_dataset(data, set);
    // The data object holds its own reference after the add; this drops the one from creation.
    iptc_dataset_unref(set);
  }
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  std::string bytes;
  if (iptc_data_save(data, &buffer, &size) == 0 && buffer) {
    bytes.assign(reinterpret_cast<char*>(buffer), size);
    // The buffer belongs to the allocator of the data object, so it is returned before that object
    // is released.
    iptc_data_free_buf(data, buffer);
  }
  iptc_data_unref(data);
  return bytes;
}

// The header is built with an explicit length of 22 because it contains zero bytes, at which a
// plain C string would end: 14 for the signature with its zero, 4 for the type, 2 for the id and 2
// for the empty name.
std::string Ps3Block(const std::string& iptc, std::optional<uint32_t> claimedSize) {
  // Signature, resource type, IPTC resource id 0x0404, an empty name.
  std::string block(
      "Photoshop 3.0\0"
      "8BIM\x04\x04\0\0",
      22);
  const uint32_t size = claimedSize.value_or(static_cast<uint32_t>(iptc.size()));
  // The size is written with the highest byte first: 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8)
    block.push_back(static_cast<char>((size >> shift) & 0xFF));
  block += iptc;
  // Resource data is padded to an even length. The padding follows the real length, even when
  // another size is claimed, and is not counted in the size field.
  if (iptc.size() % 2) block.push_back('\0');
  return block;
}

bool WriteJpegWithBlock(const std::filesystem::path& plain,
                        const std::filesystem::path& target,
                        const std::string& block) {
  FILE* in = std::fopen(plain.c_str(), "rb");
  FILE* out = std::fopen(target.c_str(), "wb");
  bool written = false;
  if (in && out) {
    written = iptc_jpeg_save_with_ps3(in, out, reinterpret_cast<const unsigned char*>(block.data()),
                                      static_cast<unsigned int>(block.size())) >= 0;
  }
  if (in) std::fclose(in);
  // Closing flushes buffered output, so a write error may first show here and must turn the result
  // to false.
  if (out && std::fclose(out) != 0) written = false;
  return written;
}

bool WriteJpegWithIptc(const std::filesystem::path& plain,
                       const std::filesystem::path& target,
                       const std::vector<IptcDatasetBytes>& datasets) {
  return WriteJpegWithBlock(plain, target, Ps3Block(IptcBytes(datasets)));
}

}  // namespace qvtest
