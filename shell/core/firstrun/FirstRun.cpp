/*
 * Decides at start whether the user is already registered and, if not, runs the registration
 * dialog. RunFirstTimeSetup splits the installer's value into a partner query and a ticket, stores
 * the origin values before the dialog opens, and after OK moves the ticket from the machine's key
 * to the user's. SubscribePendingTicket has to run after it, since it joins the ticket that
 * RunFirstTimeSetup left in the module's m_initialTicket. The registry copy outlives the process,
 * so a join that fails can be repeated at a later start.
 */
#include "shell/core/firstrun/FirstRun.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "data/model/CUserProfile.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/update/UpdateCheck.h"

namespace {

constexpr const char* kDefaultPartner = "QV";
constexpr const char* kDefaultTag = "&px=QV&te=1";
constexpr const char* kPendingTicket = "PendingTicket";
constexpr const char* kInitialTicket = "InitialTicket";

std::string_view TrimStart(std::string_view text, std::string_view drop) {
  while (!text.empty() && drop.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  return text;
}

std::string_view TrimEnd(std::string_view text, std::string_view drop) {
  while (!text.empty() && drop.find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

// What is left of the wrapping alone carries nothing.
std::string Unwrapped(std::string_view part) {
  for (char c : part) {
    if (c != ' ' && c != '"' && c != '[' && c != ']') return std::string(part);
  }
  return std::string();
}

bool EndsInDigit(std::string_view text) {
  return !text.empty() && text.back() >= '0' && text.back() <= '9';
}

// The whole text of a value, which the installer may make longer than a
// plain string read takes; nullopt when the value is not there.
std::optional<std::string> ReadWholeString(RegKey& key, const char* name) {
  // The first query passes no buffer and yields only the size to allocate. A registry string may
  // or may not be stored with its closing NUL, so the text is cut at the first one found: "abc"
  // stored as 4 bytes comes back with length 3. An empty value gives an empty string, not nullopt.
  DWORD type = 0, size = 0;
  if (!key.QueryValue(name, nullptr, &size, &type)) return std::nullopt;
  std::string text(size, '\0');
  if (size != 0 && !key.QueryValue(name, text.data(), &size, &type)) return std::nullopt;
  text.resize(strnlen(text.data(), std::min<size_t>(size, text.size())));
  return text;
}

bool OpenUserKey(RegKey& key) {
  return key.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
}

// The origin values of a user who registered before: a trailing digit of
// the partner code goes, and missing values get the defaults.
void RepairPartnerTag() {
  RegKey user;
  if (!OpenUserKey(user)) return;
  const CString partner = user.ReadString("Partner", "");
  const CString tag = user.ReadString("Tag", "");
  // The tag gets the code as it was read, digit included: Partner "AB1" without a Tag becomes
  // Partner "AB" and Tag "AB1". A Tag that already has text is left alone here.
  if (!partner.IsEmpty()) {
    const std::string& code = partner.str();
    if (EndsInDigit(code)) user.WriteString("Partner", code.substr(0, code.size() - 1).c_str());
    if (tag.IsEmpty()) user.WriteString("Tag", code.c_str());
  } else {
    user.WriteString("Partner", kDefaultPartner);
    if (tag.IsEmpty()) user.WriteString("Tag", kDefaultTag);
  }
}

// The installer's value, once the registration it was kept for succeeded.
void DeleteInitialTicket() {
  RegKey machine;
  if (!machine.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) return;
  DWORD type = 0, size = 0;
  // Asking for the value first keeps a missing one from being reported as a failed delete.
  if (machine.QueryValue(kInitialTicket, nullptr, &size, &type) &&
      !machine.DeleteValue(kInitialTicket)) {
    GetLogger()->Warning("The installer's \"InitialTicket\" could not be deleted (%ld)",
                         static_cast<long>(machine.LastError()));
  }
}

}  // namespace

// Splits at the first comma, then strips the wrapping from each half. ["&px=AB1&te=1","XYZ"] gives
// the query &px=AB1&te=1 and the ticket XYZ. Without a comma the whole value is the query and the
// ticket stays empty; "[]" is trimmed to "]", which Unwrapped then turns into an empty query.
InitialTicketParts ParseInitialTicket(std::string_view value) {
  InitialTicketParts parts;
  std::string_view query = value;
  std::string_view ticket;
  const size_t comma = value.find(',');
  if (comma != std::string_view::npos) {
    query = value.substr(0, comma);
    ticket = value.substr(comma + 1);
    ticket = TrimEnd(TrimStart(ticket, " \""), "] \"");
  }
  query = TrimEnd(TrimStart(query, "[ \""), " \"");
  parts.partnerQuery = Unwrapped(query);
  parts.ticket = Unwrapped(ticket);
  return parts;
}

std::string PartnerFromQuery(std::string_view query) {
  static constexpr std::string_view kMark = "&px=";
  const size_t mark = query.find(kMark);
  if (mark == std::string_view::npos) return std::string();
  const size_t start = mark + kMark.size();
  const size_t end = query.find('&', start);
  if (end == std::string_view::npos) return std::string();
  // For "&px=AB1&te=1" the mark is at 0, start is 4 and end is 7, so "AB1" is cut out and loses
  // its digit to give "AB".
  std::string_view partner = query.substr(start, end - start);
  if (EndsInDigit(partner)) partner.remove_suffix(1);
  return std::string(partner);
}

bool RunFirstTimeSetup(CPlayerModule& module, HWND owner) {
  int first = 1;
  {
    RegKey user;
    if (OpenUserKey(user)) first = user.ReadInt("FirstTime", 1);
  }
  CDataServer* server = module.m_dataServer;
  if (server) server->GetUserProfile(module.m_userProfile);
  // An e-mail address in the profile counts as proof of registration and outranks the stored flag,
  // which is brought into line.
  if (module.m_userProfile && !module.m_userProfile->GetEmail().IsEmpty()) {
    first = 0;
    RegKey user;
    if (OpenUserKey(user)) user.WriteInt("FirstTime", 0);
  }
  module.m_firstRunPending = first;

  if (first != 0) {
    if (server) server->PollNotificationsNow();
    std::string ticket;
    bool installerKey = false;
    {
      RegKey machine;
      installerKey = machine.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS);
      if (installerKey) {
        // A missing value and an empty one are treated alike: no ticket, and the origin values
        // stay as they are.
        const std::string value = ReadWholeString(machine, kInitialTicket).value_or("");
        if (!value.empty()) {
          InitialTicketParts parts = ParseInitialTicket(value);
          module.SavePartnerTag(parts.partnerQuery.c_str());
          ticket = std::move(parts.ticket);
        }
      } else {
        RegKey user;
        if (OpenUserKey(user)) {
          if (user.ReadString("Partner", "").IsEmpty())
            user.WriteString("Partner", kDefaultPartner);
          if (user.ReadString("Tag", "").IsEmpty()) user.WriteString("Tag", kDefaultTag);
        }
      }
    }

    // Starting from IDCANCEL makes a missing dialog count as a cancelled one: the installer's
    // value is kept and the result is false.
    intptr_t result = IDCANCEL;
    if (module.m_sharingDialogs) {
      result = module.m_sharingDialogs->RunUserProfileDlg(owner, true);
    } else {
      GetLogger()->Error("There is no registration dialog: the first run cannot finish");
    }
    if (result == IDOK) {
      module.m_firstRunPending = 0;
      first = 0;
      RegKey user;
      const bool userKey = OpenUserKey(user);
      if (userKey) user.WriteInt("FirstTime", 0);
      module.ApplyFirstRunSettings();
      if (!ticket.empty()) {
        module.m_initialTicket = ticket.c_str();
        // Kept until the data service takes it, so a failed join is tried
        // again at the next start.
        if (userKey) user.WriteString(kPendingTicket, ticket.c_str());
      }
      user.Close();
      // Must follow the write of PendingTicket: deleting first would leave the ticket in memory
      // alone, to be lost if the process ended in between.
      if (installerKey) DeleteInitialTicket();
    }
  } else {
    RepairPartnerTag();
  }

  // Both branches get here, so a ticket left by an earlier start is found again. One picked up
  // just now is already in the module and is not overwritten.
  if (first == 0 && module.m_initialTicket.IsEmpty()) {
    RegKey user;
    if (OpenUserKey(user))
      module.m_initialTicket = ReadWholeString(user, kPendingTicket).value_or("").c_str();
  }
  return first == 0;
}

bool RunFirstTimeSetup(HWND owner) {
  CPlayerModule* module = CPlayerModule::Instance();
  if (!module) {
    GetLogger()->Error("The first run has no module to register");
    return false;
  }
  return RunFirstTimeSetup(*module, owner);
}

bool SubscribePendingTicket(CPlayerModule& module) {
  const CString ticket = module.GetInitialTicket();
  if (ticket.IsEmpty()) return false;
  CDataServer* server = module.m_dataServer;
  if (!server) {
    GetLogger()->Warning("The pending loop ticket waits: there is no data service");
    return false;
  }
  if (!server->SubscribeLoop(ticket)) {
    // The ticket itself is never logged.
    GetLogger()->Warning(
        "The pending loop ticket was not taken (error %d); it is tried again at "
        "the next start",
        static_cast<int>(server->GetLastError().code));
    return false;
  }
  // The join has succeeded by now, so trouble with the key changes neither the result nor the
  // clearing below. A failed delete is reported only when the value is still there.
  RegKey user;
  if (OpenUserKey(user) && !user.DeleteValue(kPendingTicket)) {
    DWORD type = 0, size = 0;
    if (user.QueryValue(kPendingTicket, nullptr, &size, &type))
      GetLogger()->Warning("The joined loop ticket stays in \"PendingTicket\" (%ld)",
                           static_cast<long>(user.LastError()));
  }
  module.ClearInitialTicket();
  return true;
}
