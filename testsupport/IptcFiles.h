#pragma once
// JPEG files with IPTC blocks for the caption tests, written with
// libiptcdata itself, and blocks built byte by byte to be damaged on purpose.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// One IPTC dataset: record, tag (libiptcdata's numbers) and its bytes.
struct IptcDatasetBytes {
  int record;
  int tag;
  std::string bytes;
};
// The caption (2:120) and the UTF-8 designation (1:90, ESC % G).
IptcDatasetBytes IptcCaptionDataset(std::string bytes);
IptcDatasetBytes IptcUtf8Designation();

// IPTC data holding the datasets in order, serialised by libiptcdata.
std::string IptcBytes(const std::vector<IptcDatasetBytes>& datasets);
// A Photoshop 3.0 block whose IPTC resource holds `iptc` as it stands; its
// size field claims `claimedSize` when given.
std::string Ps3Block(const std::string& iptc, std::optional<uint32_t> claimedSize = std::nullopt);
// `plain` (a JPEG) written to `target` with `block` as its APP13 segment;
// false when libiptcdata could not write it.
bool WriteJpegWithBlock(const std::filesystem::path& plain,
                        const std::filesystem::path& target,
                        const std::string& block);
// The usual case: `plain` with an IPTC block holding `datasets`.
bool WriteJpegWithIptc(const std::filesystem::path& plain,
                       const std::filesystem::path& target,
                       const std::vector<IptcDatasetBytes>& datasets);

}  // namespace qvtest
