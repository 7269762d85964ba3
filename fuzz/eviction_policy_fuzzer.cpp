// EvictionPolicy.dat as found on disk. After a load the policy must name
// victims it holds, and what it saves must load back to the same order.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/cache/EvictionPolicy.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A file that cannot be opened gives an empty vector, because the stream iterator then equals the
// end iterator at once.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both statics last for the whole process, so each run reuses the same scratch path for its
  // saved file.
  static fuzz::InputFile input;
  static const std::string saved = fuzz::ScratchFolder() + "/EvictionPolicy.dat";

  CEvictionPolicy policy;
  fuzz::Check(policy.Load(input.Write(data, size)), "loading always succeeds");
  // A pair takes 8 bytes, so a 20-byte input may give at most two groups.
  fuzz::Check(policy.GroupCount() * 8 <= size, "every group loaded holds a pair of the file");

  DWORD group = 0, object = 0;
  const bool any = policy.ChooseVictim(group, object);
  fuzz::Check(any == (policy.GroupCount() > 0), "a victim exists exactly when a group does");
  if (any) fuzz::Check(policy.Holds(group, object), "the victim is held");
  std::vector<ObjectKey> victims;
  // Asks for as many victims as there are groups; a false result is accepted and leaves the list
  // unchecked.
  if (policy.GetVictims(victims, policy.GroupCount())) {
    for (const ObjectKey& victim : victims)
      fuzz::Check(policy.Holds(victim.first, victim.second), "every victim is held");
  }

  policy.Save(saved.c_str());
  // These bytes must be read before the reloaded policy saves, since that save goes to the same
  // path.
  const std::vector<uint8_t> first = ReadAll(saved);
  CEvictionPolicy reloaded;
  reloaded.Load(saved.c_str());
  reloaded.Save(saved.c_str());
  fuzz::Check(ReadAll(saved) == first, "a saved order loads back unchanged");
  return 0;
}
