/*
 * Registers a callback that fetches the last error whenever it is called and converts it.
 */
#include "replication/dataserver/DataServerErrorSource.h"

#include "foundation/MessageBox.h"
#include "replication/dataserver/CDataServer.h"

void InstallDataServerErrorSource() {
  SetServerErrorSource([] {
    CDataServerError error = CDataServer::Instance()->GetLastError();
    return ServerError{error.code, error.text};
  });
}
