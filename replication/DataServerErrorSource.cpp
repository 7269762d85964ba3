/*
 * Makes the last error of CDataServer available to callers that know only ServerError.
 */
#include "replication/DataServerErrorSource.h"

#include "foundation/MessageBox.h"
#include "replication/CDataServer.h"

void InstallDataServerErrorSource() {
  SetServerErrorSource([] {
    CDataServerError error = CDataServer::Instance()->GetLastError();
    return ServerError{error.code, error.text};
  });
}
