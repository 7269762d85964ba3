// The resource paths of notifications. Input: one byte whose value modulo 3
// is the update type ('0' add, '1' update, '2' delete), then the path.
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "webservice/ResourcePath.h"
#include "webservice/SessionExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto type = static_cast<EUpdateType>(data[0] % 3);
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const CResourcePath result = ParseResourcePath(path, type);
    fuzz::Check(result.code >= kResourceClient && result.code <= kResourceOwnerships,
                "a resource type code is 0 to 15");
    const bool framePath = result.code == kResourceFrameImage || result.code == kResourceFrameThumb;
    fuzz::Check(framePath || result.frame_id == 0, "only frame paths carry a frame id");
  } catch (const CSessionException& e) {
    fuzz::Check(e.GetStatus() == kSessionParseError, "a bad path fails with status 666");
  } catch (const boost::bad_lexical_cast&) {
    // An id that is not a decimal number.
  }
  return 0;
}
