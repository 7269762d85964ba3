#pragma once
// The first run of a user: whether the user still has to register, what the
// installer left for this user ("InitialTicket" under the machine's
// uninstall key: a partner query and maybe the ticket of a first loop), the
// registration dialog, and the origin values "Partner" and "Tag" of the
// user's key. The main window runs it once per process while it finishes
// the start; the ticket it picks up is joined afterwards by
// SubscribePendingTicket.
//
// Differences from the program this follows:
// - "InitialTicket" is deleted only once the registration ended with OK; a
//   cancelled registration leaves it for the next start, where the value
//   would be lost with the ticket it carries.
// - The ticket is kept as "PendingTicket" in the user's key until the data
//   service took it (SubscribeLoop answered true); a subscription that
//   fails leaves it there, and the next start loads it again.
// - A part of "InitialTicket" that the wrapping rules leave made of blanks,
//   double quotes and square brackets only counts as empty, so a value of
//   wrapping alone gives the default partner query and no ticket.
#include <string>
#include <string_view>

class CPlayerModule;
struct HWND__;
using HWND = HWND__*;

// The two parts of "InitialTicket", unwrapped.
struct InitialTicketParts {
  std::string partnerQuery;
  std::string ticket;
};
InitialTicketParts ParseInitialTicket(std::string_view value);

// The partner code of a partner query: the text after the first "&px=" up
// to the next "&", without one trailing decimal digit; empty when there is
// no "&px=", nothing after it or no "&" after it.
std::string PartnerFromQuery(std::string_view query);

// True when the user is registered (now or before); false when the
// registration dialog was left without OK. Uses the module's data service,
// profile, settings and sharing dialogs.
bool RunFirstTimeSetup(CPlayerModule& module, HWND owner);
// The same for the module of this process; false without one.
bool RunFirstTimeSetup(HWND owner);

// Joins the module's pending ticket through its data service, if there is
// one; the ticket is forgotten (in memory and in "PendingTicket") only when
// the data service took it. Whether a ticket was handed over and taken.
bool SubscribePendingTicket(CPlayerModule& module);
