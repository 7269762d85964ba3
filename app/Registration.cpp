#include "app/Registration.h"

namespace app {

HRESULT RegisterServer(std::string*) { return E_NOTIMPL; }
HRESULT UnregisterServer(std::string*) { return E_NOTIMPL; }

}  // namespace app
