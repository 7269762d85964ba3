#pragma once
// The service's support area and update text: the files the player
// downloads at start and once a day (docs.xml, menus.xml, tips.xml,
// invitemail.txt) with the welcome and quick-help pages they name, and the
// one-word version text of the update check. Held in memory; a test may
// replace or remove any of them while the service runs (an oversized
// menus.xml, a broken docs.xml, a newer version).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devservice/Reply.h"

namespace devservice {

class SupportFiles {
 public:
  // The stand-in's own support files, and a version text naming appVersion
  // (so a client of that version finds no update). secureBase is
  // "https://127.0.0.1:<port>", for the one absolute address of docs.xml.
  void FillDefaults(const std::string& appVersion, const std::string& secureBase);

  // name is the path under the support folder, "menus.xml" or
  // "welcome/welcome.htm".
  void Set(const std::string& name, std::string body);
  void Remove(const std::string& name);
  // nullopt: the version text is not served.
  void SetVersionText(std::optional<std::string> text);

  // Answers "/client/win/version.txt" and "/client/win/<v>/support/<name>"
  // for any <v> (the client names its major version, or nothing when it has
  // none); ServiceError 404 for a name that is not held.
  Reply Answer(const std::string& path);

  static constexpr const char kVersionPath[] = "/client/win/version.txt";
  // The content type a name is served with.
  static std::string ContentType(const std::string& name);
  // The names FillDefaults serves.
  static std::vector<std::string> DefaultNames();

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::optional<std::string> versionText_;
};

}  // namespace devservice
