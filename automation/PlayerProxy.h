#pragma once
// The player's automation object as its clients call it (the shell helper
// hands it a ticket, the screen saver opens its settings). Each method
// answers the status of the call itself: S_OK once the player took it
// (the player answers nothing else), or why it never got there:
// CO_E_SERVER_EXEC_FAILURE when the player could not be started,
// E_INVALIDARG, E_NOINTERFACE, RPC_E_TIMEOUT, RPC_E_DISCONNECTED.
//
// Every method may show a box in the player (without its main window each
// says so in one), so none has a time limit once the player runs.
#include <memory>

#include "automation/ActivatingProxy.h"
#include "platform/types.h"

namespace automation {

class PlayerProxy {
 public:
  explicit PlayerProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                       ActivationPolicy policy = {});

  HRESULT SubscribeLoop(const char* bszTicket);
  HRESULT ShowFrame(ULONG nLoopId, ULONG nFrameId);
  HRESULT ShowComments(ULONG nLoopId, ULONG nFrameId);
  HRESULT ShowPlayer();
  HRESULT ShowLoopOptionsAndMembers(ULONG nLoopId);
  HRESULT TerminatePlayer();
  HRESULT ShowScreenSaverDlg();

  // The D-Bus error of the last failed call (empty after a success).
  const platform::ipc::DbusError& LastError() const { return last_error_; }

 private:
  HRESULT Invoke(const char* method, GVariant* args);

  ActivatingProxy proxy_;
  platform::ipc::DbusError last_error_;
};

}  // namespace automation
