#pragma once
// Texts that name a loop or a frame by its service ids, looked up when the
// text is made: log lines, request keys and error texts of the data layers.
//
// The format is one of the program's own texts. Only "%d" and "%u"
// conversions take values (the ids, in order) and "%%" gives "%"; any other
// conversion, or one with no value left, is copied as it stands, so a text
// can never make the formatting read arguments it was not given.
#include <initializer_list>

#include "platform/CString.h"
#include "platform/types.h"

// A service loop id of 0 is looked up from the local loop id (when not 0),
// a service frame id of 0 from the local frame id (when not 0). The format
// gets (loop id, frame id) when the frame id is not 0, else (loop id). When a
// lookup fails the result is empty; nothing is thrown.
CString FormatWithRemoteIds(const char* format,
                            DWORD localLoopId,
                            DWORD localFrameId,
                            DWORD loopId,
                            DWORD frameId);
// The format with the loop's service id (0 for local loop id 0); empty when
// the lookup fails.
CString FormatWithRemoteLoopId(const char* format, DWORD localLoopId);
// FormatWithRemoteIds of the string-table text `stringId`.
CString FormatResourceWithRemoteIds(UINT stringId,
                                    DWORD localLoopId,
                                    DWORD localFrameId,
                                    DWORD loopId,
                                    DWORD frameId);

// The formatting rule above, for texts whose values are already known.
CString FormatIds(const char* format, std::initializer_list<long long> values);
