/*
 * Turns a loop into a share text and hands it to the mail handler or the clipboard.
 * ShareLoopByEmail decides whether the loop may go out, has ComposeShareLoopMail fill the template
 * with title, ticket and first name, and then delivers the result. The profile and the message
 * boxes come from one process-wide SharingHost behind a mutex, which the helpers copy before use.
 */
#include "data/share/LoopSharing.h"

#include <strings.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "data/ServiceException.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "foundation/AppFolders.h"
#include "foundation/Links.h"
#include "foundation/ShareMail.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/resources/Resources.h"
#include "platform/window/Backend.h"
#include "platform/window/Messages.h"

namespace {

constexpr uint32_t kNotRegisteredString = 170;
constexpr uint32_t kNotAvailableString = 245;
constexpr uint32_t kCopiedCaptionString = 349;
constexpr uint32_t kCopiedTextString = 353;
constexpr uint32_t kShareTemplateString = 913;
constexpr SHORT kOwnLoop = 1;
// Bounds what a template read from disk may bring into a mail.
constexpr std::streamsize kMaxTemplateBytes = 64 * 1024;

// Allocated once and never deleted, like the host below, so both can still be used while static
// objects are destroyed at exit.
std::mutex& HostMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

SharingHost& Host() {
  static auto* host = new SharingHost;
  return *host;
}

// Returns a copy so that the callbacks run after the lock is released; one that called
// SetSharingHost under the lock would block on its own thread.
SharingHost CurrentHost() {
  std::lock_guard<std::mutex> lock(HostMutex());
  return Host();
}

// Never returns null: a missing callback and one that answers null both give an empty profile, so
// callers use the result unchecked.
std::shared_ptr<CUserProfile> UserProfile() {
  SharingHost host = CurrentHost();
  std::shared_ptr<CUserProfile> profile = host.user_profile ? host.user_profile() : nullptr;
  return profile ? profile : std::make_shared<CUserProfile>();
}

void ShowBox(bool warning, const CString& text, const CString& caption, HWND owner) {
  SharingHost host = CurrentHost();
  auto& show = warning ? host.show_warning : host.show_info;
  if (show) {
    show(text, caption.IsEmpty() ? CString("Quorvale") : caption, owner);
    return;
  }
  GetLogger()->Warning("No message box to show: %s", text.GetString());
}

// invitemail.txt as it is, or string 913 when it cannot be read.
std::string ShareTemplate() {
  const CString data_folder = GetAppDataFolder();
  if (!data_folder.IsEmpty()) {
    std::ifstream file(data_folder.str() + "/DB/invitemail.txt", std::ios::binary);
    if (file) {
      // One byte more than the limit is asked for, so that an oversized file shows itself: 65536
      // bytes are accepted, while 65537 lead to the built-in text.
      std::string text(static_cast<size_t>(kMaxTemplateBytes) + 1, '\0');
      file.read(text.data(), kMaxTemplateBytes + 1);
      text.resize(static_cast<size_t>(file.gcount()));
      if (static_cast<std::streamsize>(text.size()) <= kMaxTemplateBytes) return text;
      GetLogger()->Warning("invitemail.txt is larger than %ld bytes; using the built-in text",
                           static_cast<long>(kMaxTemplateBytes));
    }
  }
  return platform::LoadString(kShareTemplateString);
}

std::string LoopTicket(DWORD localId) {
  std::string ticket;
  try {
    CLoopManagerBase().GetLoopTicket(localId, ticket);
  } catch (const CServiceException&) {
    ticket.clear();  // logged by the loop table; the links go without it
  }
  return ticket;
}

}  // namespace

SharingHost SetSharingHost(SharingHost host) {
  std::lock_guard<std::mutex> lock(HostMutex());
  return std::exchange(Host(), std::move(host));
}

bool HasFrameClickAction(const CFrameItem& frame) {
  std::string url = frame.GetUrl().str();
  if (url.empty()) return false;
  if (url.find("qv://") != std::string::npos) {
    std::string command = url.substr(std::min<size_t>(5, url.size()));
    command = command.substr(0, command.find('?'));
    if (strcasecmp(command.c_str(), "OpenZoomView") == 0) return false;
  }
  return true;
}

bool CheckUserRegistered() {
  std::shared_ptr<CUserProfile> profile = UserProfile();
  if (!profile->GetFirstName().IsEmpty() && !profile->GetEmail().IsEmpty()) return true;
  ShowBox(true, platform::LoadString(kNotRegisteredString).c_str(), CString(), nullptr);
  return false;
}

bool ComposeShareLoopMail(const CLoopItem& loop, CString& body, ShareTarget target) {
  if (!IsInternetAvailable("")) {
    CString text;
    // The loaded string is itself the format, so a translation has to keep one text placeholder
    // for the feature's name.
    text.Format(platform::LoadString(kNotAvailableString).c_str(), "Share Loop feature");
    ShowBox(true, text, CString(), nullptr);
    return false;
  }
  ShareValues values;
  values.title = loop.GetCaption().str();
  values.ticket = LoopTicket(loop.GetLocalId());
  values.first_name = UserProfile()->GetFirstName().str();
  body = ComposeShareText(ShareTemplate(), values,
                          target == ShareTarget::kMailto ? ShareForm::kMailto : ShareForm::kPlain)
             .c_str();
  return true;
}

void ShareLoopByEmail(const CLoopItem& loop, ShareTarget target, HWND owner) {
  // Tested before anything else, so a refused loop causes no network check, box or ticket request.
  if (!loop.IsShareable() && loop.GetLoopType() != kOwnLoop) return;
  CString body;
  if (!ComposeShareLoopMail(loop, body, target)) return;
  if (target == ShareTarget::kMailto) {
    // The subject gets title and first name only; the ticket has already gone into the body, which
    // is in its mailto form by now.
    ShareValues values;
    values.title = loop.GetCaption().str();
    values.first_name = UserProfile()->GetFirstName().str();
    const std::string uri = MakeShareMailtoUri(ComposeShareSubject(values), body.str());
    ShellExecute(owner, "OPEN", uri.c_str(), nullptr, nullptr, SW_HIDE);
    return;
  }
  if (!platform::Backend().clipboard().SetText(body.str())) {
    GetLogger()->Warning("The clipboard could not be taken; the loop was not shared");
    return;
  }
  ShowBox(false, platform::LoadString(kCopiedTextString).c_str(),
          platform::LoadString(kCopiedCaptionString).c_str(), owner);
}
