#pragma once
// Internal to platform/x11: what the connection, the hosts, the clipboard
// and the drops share.
#include "platform/x11/UriList.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Host.h"

namespace platform::x11 {

// XDND receiving (Xdnd.cpp).
struct DropState;
void MakeDropAware(Connection& connection, Window window);
bool HandleDropMessage(Connection& connection, X11Host* host, const XClientMessageEvent& event);
bool HandleDropSelection(Connection& connection, const XSelectionEvent& event);
void EndDropState(DropState* state);
// Abandons a drop whose data is overdue; the milliseconds left, or -1.
int ExpireDrop(Connection& connection);

}  // namespace platform::x11
