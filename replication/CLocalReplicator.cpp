#include "replication/CLocalReplicator.h"

#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/PendingOperation.h"

void CLocalReplicator::UpdateCommentEx(std::shared_ptr<CCommentItem>) {
  ThrowPendingOperation("CLocalReplicator::UpdateCommentEx");
}

void CLocalReplicator::SignalScreenSaverNewData() {
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\";
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true)) return;
  key.WriteDword("NewData", 1);
  key.Close();
}
