#pragma once
// The loop actions through which menu layouts, the script host, the feature
// tray and pop-ups reach the window that showed them. A loop argument is a
// loop index of that window's display, -1 for the loop at its centre or -2
// for the loop (and frame) the user last pointed at; the window resolves
// both. Every action does nothing unless the window overrides it.
#include <vector>

#include "platform/CString.h"

class CLoopItem;
struct HMENU__;
using HMENU = HMENU__*;

class ILoopActionHandler {
 public:
  virtual ~ILoopActionHandler() = default;
  virtual void CopyLoopUrl(int /*loop*/) {}
  // `mailProgram`: through the desktop's mail program, else web mail.
  virtual void ShareByEmail(int /*loop*/, bool /*mailProgram*/) {}
  virtual void ShowLoopUrl(int /*loop*/) {}
  virtual void PostOnWeb(int /*loop*/) {}
  virtual void ShareLoop(int /*loop*/, CLoopItem* /*record*/) {}
  // Every argument of the script's call as text, the name first.
  virtual void CommandRequest(const std::vector<CString>& /*arguments*/) {}
  virtual void RunPlugin(const CString& /*name*/) {}
  // The value a preview address is formatted with; empty when none.
  virtual void GetPreviewUrl(int /*loop*/, CString& value) { value.Empty(); }
  virtual void PrepareMenu(HMENU /*menu*/, const CString& /*layout*/) {}
};
