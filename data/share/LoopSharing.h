#pragma once
// Sharing a loop by e-mail (a mailto address opened with the desktop's mail
// handler, or the text on the clipboard for web mail), and the two small
// tests the windows make before they offer a share or a click.
//
// What these need from the layers above comes through SharingHost, which
// the application installs at start: the user's profile (kept by the
// application module) and the skinned message boxes. Without a host the
// profile is empty and a box is only logged. The loop's ticket comes from
// the data service through the loop table (CLoopManagerBase::GetLoopTicket);
// when it cannot be had the links end in "/x?".
#include <functional>
#include <memory>

#include "platform/CString.h"
#include "platform/window/Window.h"

class CFrameItem;
class CLoopItem;
class CUserProfile;

struct SharingHost {
  std::function<std::shared_ptr<CUserProfile>()> user_profile;
  // A one-button box: a warning, or a piece of information.
  std::function<void(const CString& text, const CString& caption, HWND owner)> show_warning;
  std::function<void(const CString& text, const CString& caption, HWND owner)> show_info;
};

// Replaces the host for the process and returns the previous one.
SharingHost SetSharingHost(SharingHost host);

// Whether a click on the frame does something: any web link or command
// link except the zoom view.
bool HasFrameClickAction(const CFrameItem& frame);

// True when the profile has a first name and an e-mail address; otherwise
// shows string 170 as a warning and answers false.
bool CheckUserRegistered();

// Builds the share text of the loop from invitemail.txt in the data
// folder's DB folder, else string 913. False, after a warning, when the
// machine is offline. The mailto form is escaped for a mailto URI.
enum class ShareTarget { kClipboard, kMailto };
bool ComposeShareLoopMail(const CLoopItem& loop, CString& body, ShareTarget target);

// Shares a loop that is shareable or the user's own (any other loop is left
// alone, without a word): opens a mailto address with subject and body, or
// puts the plain text on the clipboard and says so in an information box
// owned by `owner`. A clipboard that cannot be taken ends it silently.
void ShareLoopByEmail(const CLoopItem& loop, ShareTarget target, HWND owner);
