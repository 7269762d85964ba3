/*
 * Builds texts around loop and frame ids. The lookup functions first turn local ids into service
 * ids through the manager classes, then pass the values to FormatIds, which does the formatting
 * for them all.
 */
#include "data/managers/RemoteIds.h"

#include <string>

#include "data/ServiceException.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

CString FormatIds(const char* format, std::initializer_list<long long> values) {
  std::string out;
  if (!format) return CString();
  auto next = values.begin();
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // At the last character this reads the terminating zero, so a lone percent sign at the end is
    // copied.
    const char kind = p[1];
    if (kind == '%') {
      out += '%';
      ++p;
    } else if ((kind == 'd' || kind == 'u') && next != values.end()) {
      // Ids travel as 32-bit patterns: %d shows them signed, %u unsigned.
      const auto bits = static_cast<uint32_t>(*next++);
      // The value 4294967295 comes out as -1 for %d and as 4294967295 for %u.
      out += kind == 'd' ? std::to_string(static_cast<int32_t>(bits)) : std::to_string(bits);
      ++p;
    } else {
      // Just the percent sign is copied here; the next round copies the character after it.
      out += '%';
    }
  }
  return CString(out);
}

CString FormatWithRemoteIds(const char* format,
                            DWORD localLoopId,
                            DWORD localFrameId,
                            DWORD loopId,
                            DWORD frameId) {
  try {
    if (loopId == 0 && localLoopId != 0)
      CLoopManagerBase().GetLoopIdForLocalId(localLoopId, loopId);
    if (frameId == 0 && localFrameId != 0)
      CFrameManagerBase().GetFrameIdForLocalId(localLoopId, localFrameId, frameId);
  } catch (...) {
    return CString();
  }
  // With frame id 0 a second conversion finds no value: "%d/%d" with loop 500 gives "500/%d".
  return frameId != 0 ? FormatIds(format, {loopId, frameId}) : FormatIds(format, {loopId});
}

CString FormatWithRemoteLoopId(const char* format, DWORD localLoopId) {
  DWORD loopId = 0;
  if (localLoopId != 0) {
    try {
      CLoopManagerBase().GetLoopIdForLocalId(localLoopId, loopId);
    } catch (...) {
      return CString();
    }
  }
  return FormatIds(format, {loopId});
}

CString FormatResourceWithRemoteIds(UINT stringId,
                                    DWORD localLoopId,
                                    DWORD localFrameId,
                                    DWORD loopId,
                                    DWORD frameId) {
  CString format;
  format.LoadString(stringId);
  return FormatWithRemoteIds(format, localLoopId, localFrameId, loopId, frameId);
}
