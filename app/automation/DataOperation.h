#pragma once
// How an operation of the two data classes reports what the table manager
// threw: a CServiceException becomes the calling thread's error information
// (the class identifier, its source name, the message, the code as help
// context) and S_FALSE; the archive's own failures give their status. The
// operation writes its out-parameters only after everything else worked, so
// a failure leaves them as the caller passed them.
#include <exception>

#include "data/ServiceException.h"
#include "platform/Log.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace app {

template <class Fn>
HRESULT RunDataOperation(const GUID& clsid, const char* source, Fn&& operation) {
  try {
    operation();
    return S_OK;
  } catch (const CServiceException& e) {
    platform::SetErrorInfo({clsid, source, e.GetMessage(), static_cast<DWORD>(e.GetCode())});
    return S_FALSE;
  } catch (const _com_error& e) {
    platform::LogWarning("automation", "%s: the archive failed: %s", source, e.what());
    return e.Error();
  } catch (const CAtlException& e) {
    return e.m_hr;
  }
}

// The record's archive into the caller's VARIANT, which is cleared first;
// it is left as it was when the archive cannot be made.
template <class Record>
void ArchiveInto(const Record& record, VARIANT* out) {
  VARIANT archive;
  VariantInit(&archive);
  record.SaveToVariant(&archive);
  VariantClear(out);
  *out = archive;
}

}  // namespace app
