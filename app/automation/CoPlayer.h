#pragma once
// The player's automation class: the shell helper hands it the ticket of a
// .qv file the user opened, the screen saver opens the player's screen-saver
// settings, and clients open the studio, the comments or the loop options
// on a loop, show the player or end it. It has no state: each method acts
// on the main window (the module's m_hMainWnd) or on the singletons of the
// data service and the dialogs. Calls arrive on the UI thread; a box or
// dialog a method opens runs nested in the call, and the two that only post
// return before the window acts.
//
// Every method answers S_OK, whatever happens. Without a main window each
// method that needs it shows "Main Window is not created" and does nothing
// else; ShowPlayer does nothing; SubscribeLoop subscribes without showing.
//
// Differences: a ticket travels as UTF-8 text and is used as it comes (no
// conversion to a code page). SubscribeLoop refuses a ticket of more than
// kMaxTicketBytes bytes or with a control character before the data service
// sees it, with one log line and no box; the player is still shown, as it
// is after any failed subscription.
#include <cstddef>

#include "platform/com/HResult.h"
#include "platform/types.h"

class CoPlayer {
 public:
  static constexpr size_t kMaxTicketBytes = 256;
  // Messages to the main window.
  static constexpr UINT kShowPlayerMessage = 0x418;
  static constexpr UINT kShowScreenSaverDlgMessage = 0x41C;
  static constexpr UINT kTerminateMessage = 0x81BE;

  HRESULT SubscribeLoop(const char* bszTicket);
  HRESULT ShowFrame(ULONG nLoopId, ULONG nFrameId);
  HRESULT ShowComments(ULONG nLoopId, ULONG nFrameId);
  HRESULT ShowPlayer();
  HRESULT ShowLoopOptionsAndMembers(ULONG nLoopId);
  HRESULT TerminatePlayer();
  HRESULT ShowScreenSaverDlg();
};
