/*
 * Checks that the global server error functions, once connected to the data service, give the
 * calling thread's last error as a code, as text and as a full message.
 */
#include "replication/dataserver/DataServerErrorSource.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/MessageBox.h"
#include "replication/dataserver/CDataServer.h"
#include "testsupport/PrivateWorld.h"

namespace {

class DataServerErrorSourceTest : public qvtest::PrivateWorldTest {
 protected:
  // The error source is global, so it is removed before the instance it reads from goes away.
  void TearDown() override {
    SetServerErrorSource({});
    CDataServer::DestroyInstance();
  }
};

TEST_F(DataServerErrorSourceTest, ServerErrorTextsReadTheCallingThreadsLastError) {
  InstallDataServerErrorSource();
  EXPECT_EQ(GetLastServerErrorCode(), 0);
  CDataServer::Instance()->SetLastError(1110, "Offline");
  // 1110 is 0x456, padded to eight digits.
  EXPECT_STREQ(GetLastServerErrorText(), "00000456 - Offline");
  EXPECT_STREQ(ServerErrorMessageText("Could not share the loop", GetLastServerError()),
               "Could not share the loop\nOffline.\nError Code: 1110 (00000456)");
  int otherThreadsCode = -1;
  std::thread([&] { otherThreadsCode = GetLastServerErrorCode(); }).join();
  EXPECT_EQ(otherThreadsCode, 0) << "one thread's failure is not another's";
}

}  // namespace
