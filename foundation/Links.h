#pragma once
// How the program reaches the outside world without the web-service client:
// a quick connectivity probe, plain downloads to a file, the default XML
// files from the program's resources, and opening web addresses in the
// user's browser.
//
// Addresses are opened only through platform/desktop (web and the program's
// qv links here; never a file or a program, never through a shell). The web
// site and the invitation service are hosts named by the machine settings
// "WebSiteHost" and "InvitationHost" (under the settings root of
// HKEY_LOCAL_MACHINE), so a test or an installation can point them
// elsewhere.
#include "platform/CString.h"
#include "platform/types.h"
#include "platform/window/Window.h"

// True when the machine reports a network connection and, for a non-empty
// `url` (http or https), the server there answers a request, whatever its
// status. Follows no redirect and keeps nothing.
bool IsInternetAvailable(const char* url = "");

// Downloads `url` (http or https) into `destination`, replacing it only
// with the whole body: the bytes go to a temporary file beside it that is
// renamed into place, so a failed download leaves the old file as it was.
bool DownloadUrlToFile(const char* url, const char* destination);

// Writes the resource of type "XML" with `resourceId` to `path`, replacing
// the file as a whole. 1 when written; 0 when there is no such resource or
// the file could not be written (logged; an existing file is kept).
int ExtractXmlResource(UINT resourceId, const char* path);

// Whether a web link of the site's redirect pages gets "&px=" and the
// partner code appended.
enum class PartnerCode { kOmit, kAdd };

// Opens a web address ("http://", "https://", "www." which gets "http://"
// in front) or a command link ("qv://") with the desktop's handler.
// 0 when `url` is neither, and nothing is opened; otherwise 1, whether or
// not the handler could be started. An address takes no `parameters`; `folder`
// and `showCommand` are left to the handler.
int OpenUrl(HWND window,
            const char* verb,
            const char* url,
            const char* parameters,
            const char* folder,
            int showCommand,
            PartnerCode partner);

// Opens "/support/help/<page>" of the web site maximised, or "/support/"
// when `page` is empty.
void ShowHelpPage(HWND window, const char* page);

// A host named by a machine setting under the settings root of
// HKEY_LOCAL_MACHINE; `fallback` when it is missing or empty.
CString GetMachineHost(const char* value, const char* fallback);

// "http://" + the web site's host, and the same for the invitation service.
CString GetWebSiteAddress();
CString GetInvitationAddress();
