// The installer's "InitialTicket" value and the partner code read from its
// query. Both parts come from the value, lose exactly their wrapping, and
// never keep wrapping alone; the partner code comes from the query.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "shell/core/firstrun/FirstRun.h"

namespace {

// An empty part also counts as wrapping alone, since the search finds nothing, so callers test for
// empty first. A part like "[ ]" gives true, "[a]" gives false.
bool OnlyWrapping(std::string_view part) {
  return part.find_first_not_of(" \"[]") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const InitialTicketParts parts = ParseInitialTicket(value);
  const std::string& query = parts.partnerQuery;
  const std::string& ticket = parts.ticket;
  fuzz::Check(query.find(',') == std::string::npos, "the query ends at the first comma");
  // An empty query or ticket passes these two searches, because an empty string is found at
  // position 0.
  fuzz::Check(value.find(query) != std::string::npos, "the query comes from the value");
  fuzz::Check(value.find(ticket) != std::string::npos, "the ticket comes from the value");
  fuzz::Check(query.empty() || !OnlyWrapping(query), "no query of wrapping alone");
  fuzz::Check(ticket.empty() || !OnlyWrapping(ticket), "no ticket of wrapping alone");
  // front() and back() are undefined on an empty string, so the edge checks run only when there is
  // text.
  if (!query.empty()) {
    fuzz::Check(query.front() != '[' && query.front() != ' ' && query.front() != '"',
                "the query's start is unwrapped");
    // A closing bracket is allowed here, and an opening one at the ticket's start: the brackets
    // are checked only at the outer ends of the pair.
    fuzz::Check(query.back() != ' ' && query.back() != '"', "the query's end is unwrapped");
  }
  if (!ticket.empty()) {
    fuzz::Check(ticket.front() != ' ' && ticket.front() != '"', "the ticket's start is unwrapped");
    fuzz::Check(ticket.back() != ']' && ticket.back() != ' ' && ticket.back() != '"',
                "the ticket's end is unwrapped");
  }
  const std::string partner = PartnerFromQuery(query);
  // With the query "a=1&b=2", a partner of "1" would pass both checks and "1&b" would fail this
  // one.
  fuzz::Check(partner.find('&') == std::string::npos, "the partner code ends before a '&'");
  fuzz::Check(query.find(partner) != std::string::npos, "the partner code comes from the query");
  return 0;
}
