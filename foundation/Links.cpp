/*
 * Builds addresses from hosts in the machine settings, opens them with the desktop's handler, and
 * brings downloads and XML resources into files. Opening goes through OpenUrl, which lets through
 * only a few prefixes; ShowHelpPage builds its address with GetWebSiteAddress and uses the same
 * way. The settings are read on each call, so a changed host counts from the next address on.
 */
#include "foundation/Links.h"

#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/files/SafeFileWriter.h"
#include "platform/inet/ConnectedState.h"
#include "platform/inet/UrlDownload.h"
#include "platform/resources/Resources.h"
#include "platform/window/Messages.h"

namespace {

constexpr const char* kAgent = "Quorvale Player";
constexpr const char* kDefaultWebSiteHost = "www.quorvale.example";
constexpr const char* kDefaultInvitationHost = "invite.quorvale.example";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

CString GetMachineHost(const char* value, const char* fallback) {
  RegKey machine;
  if (!machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS)) return fallback;
  CString host = machine.ReadString(value, fallback);
  // ReadString is given the fallback too, but a value that is present and empty still has to be
  // replaced here.
  return host.IsEmpty() ? CString(fallback) : host;
}

CString GetWebSiteAddress() {
  return CString("http://") + GetMachineHost("WebSiteHost", kDefaultWebSiteHost);
}

CString GetInvitationAddress() {
  return CString("http://") + GetMachineHost("InvitationHost", kDefaultInvitationHost);
}

bool IsInternetAvailable(const char* url) {
  DWORD flags = 0;
  // The local check comes first, so no request is sent while the machine reports no connection.
  if (!InternetGetConnectedState(&flags, 0)) return false;
  if (!url || !*url) return true;
  return platform::UrlAnswers(url, kAgent);
}

bool DownloadUrlToFile(const char* url, const char* destination) {
  if (!url || !destination) return false;
  platform::UrlDownloadOptions options;
  options.agent = kAgent;
  const HRESULT status = platform::DownloadUrlToFile(url, destination, options);
  if (FAILED(status)) {
    GetLogger()->Warning("Download to %s failed: %08X %s", destination,
                         static_cast<unsigned>(status),
                         platform::UrlDownloadErrorText(status).c_str());
    return false;
  }
  return true;
}

int ExtractXmlResource(UINT resourceId, const char* path) {
  const auto bytes = platform::FindResource("XML", resourceId);
  // A missing resource ends here, before an existing file at `path` could be replaced by an empty
  // one.
  if (bytes.empty() || !path || !*path) return 0;
  const platform::files::FileResult written = platform::files::WriteFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      platform::files::FileAccess::kShared, platform::files::ExistingFile::kReplace,
      platform::files::Flush::kFileAndFolder);
  if (!written) {
    GetLogger()->Error("Could not write the default XML %u to %s: %s", resourceId, path,
                       written.Message().c_str());
    return 0;
  }
  return 1;
}

int OpenUrl(HWND window,
            const char* verb,
            const char* url,
            const char* parameters,
            const char* folder,
            int showCommand,
            PartnerCode partner) {
  // A null `url` becomes empty text, matches no prefix and gives 0.
  std::string text = url ? url : "";
  if (!StartsWith(text, "http://") && !StartsWith(text, "https://") &&
      !StartsWith(text, "qv://") && !StartsWith(text, "www.")) {
    return 0;
  }
  if (StartsWith(text, "www.")) text.insert(0, "http://");
  if (partner == PartnerCode::kAdd &&
      text.find((GetWebSiteAddress() + "/x/redirect").str()) != std::string::npos) {
    text += "&px=" + GetPartnerCode().str();
  }
  ShellExecute(window, verb, text.c_str(), parameters, folder, showCommand);
  return 1;
}

void ShowHelpPage(HWND window, const char* page) {
  CString address = GetWebSiteAddress();
  address += (page && *page) ? CString("/support/help/") + page : CString("/support/");
  OpenUrl(window, "Open", address, nullptr, nullptr, SW_SHOWMAXIMIZED, PartnerCode::kOmit);
}
