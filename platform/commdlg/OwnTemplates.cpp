// The common dialogs' templates, kept as text in their own files and parsed
// once each.
#include <map>
#include <mutex>

#include "platform/Log.h"
#include "platform/commdlg/OwnTemplates.h"
#include "platform/window/WindowCore.h"

namespace platform::commdlg {

const DialogTemplate* OwnTemplate(const char* text, const char* name) {
  static std::mutex mu;
  static std::map<const char*, std::optional<DialogTemplate>> parsed;
  std::lock_guard<std::mutex> lock(mu);
  auto it = parsed.find(text);
  if (it == parsed.end()) {
    ResourceParseError error;
    it = parsed.emplace(text, ParseDialogTemplate(text, name, &error)).first;
    if (!it->second) platform::LogWarning("window", "%s", error.ToString().c_str());
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace platform::commdlg
