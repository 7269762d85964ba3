/*
 * Keeps a two-level order for choosing what a cache drops: a list of groups, each with a list of
 * its pairs, and beside each list a hash index of iterators into it, so finding or moving a pair
 * needs no walk. Observer calls feed it: a store or hit takes the pair out and puts it back in
 * front, and removals drop pairs or whole groups. ChooseVictim reads from the back. Load fills the
 * policy from a file and Save writes it out and empties it, so the two bracket a period of use.
 */
#include "foundation/cache/EvictionPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/files/SafeFileWriter.h"

namespace {

// Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads unsigned 32-bit little-endian numbers from a byte buffer; a read past
// the end fails and leaves the position where it was.
class LeReader {
 public:
  explicit LeReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(uint32_t* value) {
    // The position never passes the size, so this unsigned subtraction cannot wrap; with 3 bytes
    // left the read fails.
    if (bytes_.size() - position_ < 4) return false;
    const uint8_t* p = bytes_.data() + position_;
    *value =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    position_ += 4;
    return true;
  }

 private:
  // Held by reference: the buffer must outlive the reader.
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

// False only when the file cannot be opened; a later read error ends the loop and keeps the bytes
// read so far.
bool ReadFileBounded(const char* path, size_t maxBytes, std::vector<uint8_t>* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Grows with what the file holds: most files are small, and a buffer of
  // the largest size would be allocated and cleared on every start.
  out->clear();
  uint8_t chunk[64 * 1024];
  while (out->size() < maxBytes) {
    ssize_t n = read(fd, chunk, std::min(sizeof chunk, maxBytes - out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->insert(out->end(), chunk, chunk + n);
  }
  close(fd);
  return true;
}

}  // namespace

bool CEvictionPolicy::Holds(DWORD group, DWORD object) const {
  auto g = groupIndex.find(group);
  return g != groupIndex.end() && g->second->index.count(object) != 0;
}

void CEvictionPolicy::Add(DWORD group, DWORD object) {
  auto g = groupIndex.find(group);
  if (g == groupIndex.end()) {
    groups.push_front(Group{group, {}, {}});
    // List iterators stay valid while other groups come and go, so the index can hold them.
    g = groupIndex.emplace(group, groups.begin()).first;
  }
  Group& record = *g->second;
  // A known pair keeps its place, so a caller that wants it moved to the front must call
  // RemovePair first.
  if (record.index.count(object)) return;
  record.objects.push_front(ObjectKey(group, object));
  record.index.emplace(object, record.objects.begin());
}

void CEvictionPolicy::RemovePair(DWORD group, DWORD object) {
  auto g = groupIndex.find(group);
  if (g == groupIndex.end()) return;
  Group& record = *g->second;
  auto o = record.index.find(object);
  if (o == record.index.end()) return;
  // The list node goes first, while the index entry still holds its iterator.
  record.objects.erase(o->second);
  record.index.erase(o);
  // No group is left empty, which GetVictims relies on when it takes back() unchecked. The record
  // reference is dead after this call.
  if (record.objects.empty()) RemoveGroupRecord(group);
}

void CEvictionPolicy::RemoveGroupRecord(DWORD group) {
  auto g = groupIndex.find(group);
  if (g == groupIndex.end()) return;
  groups.erase(g->second);
  groupIndex.erase(g);
}

// Only names the victim; the pair stays listed until OnRemoved. A group whose pairs are all held
// back is passed over for the next newer one.
bool CEvictionPolicy::ChooseVictim(DWORD& group, DWORD& object) {
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    for (auto o = g->objects.rbegin(); o != g->objects.rend(); ++o) {
      if (keep_ && keep_(o->first, o->second)) continue;
      group = o->first;
      object = o->second;
      return true;
    }
  }
  return false;
}

bool CEvictionPolicy::GetVictims(std::vector<ObjectKey>& victims, size_t count) {
  // All or nothing: with 3 groups, asking for 4 fails and leaves the output untouched, while
  // asking for 2 appends one pair from each of the two oldest groups.
  if (groups.empty() || groups.size() < count) return false;
  auto g = groups.rbegin();
  for (size_t i = 0; i < count; ++i, ++g)
    victims.push_back(g->objects.back());
  return true;
}

void CEvictionPolicy::OnStored(DWORD group, DWORD object, const char*) {
  RemovePair(group, object);
  Add(group, object);
}

// If this was the group's only pair, the group goes too and re-enters as the newest.
void CEvictionPolicy::OnHit(DWORD group, DWORD object) {
  RemovePair(group, object);
  Add(group, object);
}

void CEvictionPolicy::OnRemoved(DWORD group, DWORD object) {
  RemovePair(group, object);
}

void CEvictionPolicy::OnGroupRemoved(DWORD group) {
  RemoveGroupRecord(group);
}

void CEvictionPolicy::OnCleared() {
  groups.clear();
  groupIndex.clear();
}

// Expects an empty policy, since the final reversal would also turn round pairs already held.
bool CEvictionPolicy::Load(const char* path) {
  std::vector<uint8_t> bytes;
  // A pair takes 8 bytes, and a group of one adds 4 for its count: 12 per pair at worst, after the
  // 4 bytes of the group count.
  if (!path || !ReadFileBounded(path, 4 + kMaxLoadedPairs * 12, &bytes)) return true;
  LeReader reader(bytes);
  uint32_t groupCount = 0;
  if (reader.Read(&groupCount)) {
    bool ok = true;
    // A damaged, huge count does no harm: the first read past the end clears ok and stops both
    // loops.
    for (uint32_t g = 0; g < groupCount && ok; ++g) {
      uint32_t objectCount = 0;
      ok = reader.Read(&objectCount);
      for (uint32_t o = 0; o < objectCount && ok; ++o) {
        uint32_t group = 0, object = 0;
        ok = reader.Read(&group) && reader.Read(&object);
        if (ok) Add(group, object);
      }
    }
  }
  // Adding put every group and pair at the front: turn the lists back round
  // so that the order is the saved one.
  groups.reverse();
  for (Group& g : groups)
    g.objects.reverse();
  return true;
}

bool CEvictionPolicy::Save(const char* path) {
  std::vector<uint8_t> bytes;
  PutLe32(&bytes, static_cast<uint32_t>(groups.size()));
  for (const Group& g : groups) {
    PutLe32(&bytes, static_cast<uint32_t>(g.objects.size()));
    for (const ObjectKey& pair : g.objects) {
      PutLe32(&bytes, pair.first);
      PutLe32(&bytes, pair.second);
    }
  }
  OnCleared();

  const platform::files::FileResult written =
      path ? platform::files::WriteFile(
                 path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
           : platform::files::FileResult::Failure(EINVAL);
  if (!written) {
    GetLogger()->Error("Cannot write eviction order %s: %s", path ? path : "",
                       written.Message().c_str());
  }
  return true;
}
