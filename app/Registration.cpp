/*
 * Writes and removes what lets the system start the program and open its tickets. RegisterServer
 * finds the running program's path and hands it to RegisterServerAt, which derives the quoted
 * module string, the folder and the Shellmate path from it. The registry steps share one batch,
 * committed before the desktop files are written. One Outcome passes through the run by reference
 * and keeps the first failure, so later steps can go on without hiding it. UnregisterServer walks
 * the same class table with DeleteKeyTree, then removes the activation file.
 */
#include "app/Registration.h"

#include <array>
#include <filesystem>
#include <span>
#include <system_error>

#include "foundation/RegKey.h"
#include "platform/Win32Errors.h"
#include "platform/desktop/DesktopFiles.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"

namespace app {

namespace {

namespace desktop = platform::desktop;

// The two ProgIDs differ by a version suffix: QvPlayer.Player.1 is the versioned form of
// QvPlayer.Player, whose CurVer key points to it.
struct ServerClass {
  const char* clsid;
  const char* progId;
  const char* versionedProgId;
  const char* description;
};

// In the order of the server's class table, which registration and removal
// both walk.
constexpr std::array<ServerClass, 3> kClasses{{
    {"{DCC6FEC4-5DDC-4E92-AF89-029C822124AA}", "QvPlayer.QVFrameManager",
     "QvPlayer.QVFrameManager.1", "QVFrameManager Class"},
    {"{C7C5E219-9FFC-4E57-8D3C-F9FCBEF0FF86}", "QvPlayer.QVLoopManager", "QvPlayer.QVLoopManager.1",
     "QVLoopManager Class"},
    {"{EB365BA6-94CB-4171-B72C-F81B90D1C055}", "QvPlayer.Player", "QvPlayer.Player.1",
     "CoPlayer Class"},
}};

// As the class scripts spell it, and as the library itself is named.
constexpr const char* kClassTypeLib = "{49553029-4291-458f-B540-3804111CCDFB}";
constexpr const char* kTypeLibKey = "TypeLib\\{49553029-4291-458F-B540-3804111CCDFB}";
constexpr const char* kTypeLibVersionKey = "TypeLib\\{49553029-4291-458F-B540-3804111CCDFB}\\1.0";
constexpr const char* kTypeLibHelp = "QvPlayer 1.0 Type Library";

constexpr const char* kTicketExtension = ".qv";
constexpr const char* kTicketClass = "Quorvale.ticket";
constexpr const char* kTicketOpenKey = "Quorvale.ticket\\shell\\open\\command";
constexpr const char* kTicketType = "application/x-quorvale";
// Has to name the same type as kTicketType; the closing semicolon is the list form of a desktop
// entry's MimeType key.
constexpr const char* kTicketTypeList = "application/x-quorvale;";

constexpr const char* kPlayerBusName = "org.quorvale.QvPlayer";
constexpr const char* kPlayerEntry = "org.quorvale.Quorvale";
constexpr const char* kShellmateEntry = "org.quorvale.Shellmate";
// kShellmateEntry with .desktop added. The two change together, or the default for tickets would
// name an entry that was not written.
constexpr const char* kShellmateDesktopId = "org.quorvale.Shellmate.desktop";
constexpr const char* kShellmateProgram = "shellmate";
constexpr UINT kIconId = 104;
constexpr std::array<int, 3> kIconSizes{16, 32, 48};

// Puts the low 16 bits of a Win32 status under the prefix 0x80070000: status 5 gives 0x80070005.
// Status 0 would give 0x80070000, still a failure code, so call this after a failed call and not
// on success.
HRESULT FromStatus(LONG status) {
  return static_cast<HRESULT>((static_cast<uint32_t>(status) & 0xFFFFu) | 0x80070000u);
}

std::string RootPath(const std::string& key) {
  return "HKEY_CLASSES_ROOT\\" + key;
}

// The first failure of a run: its status and where it happened.
class Outcome {
 public:
  explicit Outcome(std::string* failed_path) : failed_path_(failed_path) {
    // Cleared at the start, so a path left from an earlier run is not taken for a failure of this
    // one. The string is borrowed and must outlive the run.
    if (failed_path_) failed_path_->clear();
  }
  void Fail(HRESULT hr, const std::string& where) {
    // A later failure changes neither the code nor the path, so the two stay a matching pair.
    if (FAILED(hr_)) return;
    hr_ = hr;
    if (failed_path_) *failed_path_ = where;
  }
  void File(const platform::files::FileResult& result, const std::filesystem::path& path) {
    if (!result) Fail(platform::HResultFromErrno(result.error()), path.string());
  }
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_ = S_OK;
  std::string* failed_path_;
};

// One key made with its default value; false with the status kept.
bool WriteDefault(const std::string& key, const char* value, LONG* status) {
  RegKey handle;
  // The last argument creates the key when it is absent. *status is written on failure alone, so
  // read it only after false.
  if (!handle.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_ALL_ACCESS, true)) {
    *status = handle.LastError();
    return false;
  }
  // A null value leaves the key without a default, as the Programmable key is listed; an empty
  // string would still be set.
  if (value && !handle.SetDefaultValue(value)) {
    *status = handle.LastError();
    return false;
  }
  return true;
}

// Removes a key with everything below it; a missing key is no failure.
bool DeleteKeyTree(const std::string& key, LONG* status) {
  RegKey handle;
  if (!handle.Open(HKEY_CLASSES_ROOT, key.c_str(), KEY_ALL_ACCESS)) {
    // Without the create flag a missing key fails to open with this code. Counting it as removed
    // lets a first registration and a repeated removal succeed.
    if (handle.LastError() == ERROR_FILE_NOT_FOUND) return true;
    *status = handle.LastError();
    return false;
  }
  if (handle.DeleteTree(true)) return true;
  *status = handle.LastError();
  return false;
}

// The class script's keys: ProgIDs, then the class key made afresh.
bool RegisterClass(const ServerClass& entry, const std::string& module, Outcome& outcome) {
  const std::string versioned = entry.versionedProgId;
  const std::string independent = entry.progId;
  const std::string clsidKey = std::string("CLSID\\") + entry.clsid;
  // The value pointers borrow from entry and module, so both must outlive the loop below. For the
  // player class, QvPlayer.Player\CurVer gets QvPlayer.Player.1 and LocalServer32 gets the quoted
  // program path.
  const std::pair<std::string, const char*> keys[] = {
      {versioned, entry.description},
      {versioned + "\\CLSID", entry.clsid},
      {independent, entry.description},
      {independent + "\\CLSID", entry.clsid},
      {independent + "\\CurVer", entry.versionedProgId},
      {clsidKey, entry.description},
      {clsidKey + "\\ProgID", entry.versionedProgId},
      {clsidKey + "\\VersionIndependentProgID", entry.progId},
      {clsidKey + "\\Programmable", nullptr},
      {clsidKey + "\\LocalServer32", module.c_str()},
      {clsidKey + "\\TypeLib", kClassTypeLib},
  };
  LONG status = ERROR_SUCCESS;
  // The old class tree goes before the first write, so a subkey that is not in the list does not
  // survive from an earlier registration. The ProgID keys are not deleted, and their defaults are
  // overwritten in place. If the deletion fails, no key of this class is written.
  if (!DeleteKeyTree(clsidKey, &status)) {
    outcome.Fail(FromStatus(status), RootPath(clsidKey));
    return false;
  }
  for (const auto& [key, value] : keys) {
    if (!WriteDefault(key, value, &status)) {
      outcome.Fail(FromStatus(status), RootPath(key));
      return false;
    }
  }
  return true;
}

bool RegisterTypeLib(const std::string& program, Outcome& outcome) {
  const std::string version = kTypeLibVersionKey;
  const std::string folder = std::filesystem::path(program).parent_path().string();
  // For /opt/qv/player the win32 key gets that path without the quotes LocalServer32 has, and
  // HELPDIR gets /opt/qv. The pointers borrow from program and folder.
  const std::pair<std::string, const char*> keys[] = {
      {version, kTypeLibHelp},
      {version + "\\0\\win32", program.c_str()},
      {version + "\\FLAGS", "0"},
      {version + "\\HELPDIR", folder.c_str()},
  };
  LONG status = ERROR_SUCCESS;
  for (const auto& [key, value] : keys) {
    if (!WriteDefault(key, value, &status)) {
      outcome.Fail(FromStatus(status), RootPath(key));
      return false;
    }
  }
  return true;
}

// Keys that cannot be written are left out, as the ticket type always was.
void RegisterTicketType(const std::string& folder) {
  {
    // There is no Outcome here: a failure in this function reaches neither the returned code nor
    // the failed path.
    RegKey extension(HKEY_CLASSES_ROOT, kTicketExtension, KEY_ALL_ACCESS, true);
    if (extension.IsOpen()) {
      (void)extension.SetDefaultValue(kTicketClass);
      (void)extension.SetStringValue("Content Type", kTicketType);
    }
  }
  {
    RegKey ticket(HKEY_CLASSES_ROOT, kTicketClass, KEY_ALL_ACCESS, true);
    if (ticket.IsOpen()) {
      (void)ticket.WriteDword("BrowserFlags", 8);
      (void)ticket.WriteDword("EditFlags", 0x10000);
    }
  }
  RegKey open(HKEY_CLASSES_ROOT, kTicketOpenKey, KEY_ALL_ACCESS, true);
  if (open.IsOpen()) {
    const std::string line = "\"" + folder + "/" + kShellmateProgram + "\" \"%1\"";
    (void)open.SetDefaultValue(line.c_str());
  }
}

void WriteText(const std::filesystem::path& path,
               bool made,
               const std::string& text,
               Outcome& outcome) {
  // made is the answer of the builder that filled text; when it is false no file is written. text
  // has to stay a reference: callers run the builder and pass text in the same argument list, and
  // a copy could be taken before the builder had filled it.
  if (!made) {
    outcome.Fail(E_INVALIDARG, path.string());
    return;
  }
  outcome.File(desktop::WriteDesktopFile(path, text), path);
}

void WriteDesktopFiles(const std::string& program, Outcome& outcome) {
  const std::string folder = std::filesystem::path(program).parent_path().string();
  const std::string shellmate = folder + "/" + kShellmateProgram;
  std::string text;

  const auto service = desktop::BusServiceFile(kPlayerBusName);
  // -Embedding is the switch COM gives a local server it starts; here the bus activation passes
  // it.
  WriteText(service, desktop::BusServiceText(kPlayerBusName, {program, "-Embedding"}, &text), text,
            outcome);

  desktop::DesktopEntry player;
  player.name = "Quorvale";
  player.comment = "Plays the photo loops shared with you";
  player.exec = {program};
  player.icon = kPlayerEntry;
  // The class the X11 backend gives the program's windows.
  player.startup_wm_class = "Quorvale";
  const auto playerFile = desktop::ApplicationFile(kPlayerEntry);
  WriteText(playerFile, desktop::DesktopEntryText(player, &text), text, outcome);

  desktop::DesktopEntry opener;
  opener.name = "Quorvale Ticket";
  opener.comment = "Opens a loop ticket in Quorvale";
  opener.exec = {shellmate};
  opener.exec_field_code = "%f";
  // A desktop may ignore an entry whose TryExec program is missing, so the opener need not be
  // offered when Shellmate is not there.
  opener.try_exec = shellmate;
  opener.icon = kPlayerEntry;
  opener.mime_types = kTicketTypeList;
  // Keeps the opener out of menus while it can still be chosen for its file type.
  opener.no_display = true;
  const auto openerFile = desktop::ApplicationFile(kShellmateEntry);
  WriteText(openerFile, desktop::DesktopEntryText(opener, &text), text, outcome);

  const auto package = desktop::MimePackageFile(kPlayerEntry);
  WriteText(package, desktop::MimePackageText(kTicketType, "Quorvale loop ticket", "*.qv", &text),
            text, outcome);

  for (const int size : kIconSizes) {
    const auto icon = desktop::IconFile(kPlayerEntry, size);
    // The size is part of the resource name: 16 looks up ICON@16. A size without a resource is
    // recorded as a failure, and the next size is still tried.
    const std::span<const uint8_t> png =
        platform::FindResource("ICON@" + std::to_string(size), kIconId);
    if (png.empty()) {
      outcome.Fail(E_UNEXPECTED, icon.string());
      continue;
    }
    outcome.File(desktop::WriteDesktopFile(
                     icon, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())),
                 icon);
  }

  // Has to follow the writes above, because the databases are built from the files on disk.
  desktop::RefreshDesktopDatabases();

  outcome.File(desktop::SetDefaultApplicationIfNone(kTicketType, kShellmateDesktopId),
               desktop::MimeAppsFile());
}

std::string RunningProgram() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link gives an empty path, which RegisterServerAt refuses before it changes
  // anything.
  return error ? std::string() : path.string();
}

}  // namespace

HRESULT RegisterServerAt(const std::string& program, std::string* failed_path) {
  Outcome outcome(failed_path);
  // The path is stored in keys and files that are used from other working directories, so a
  // relative one is refused before the first write. The refused text itself becomes the failed
  // path.
  if (program.empty() || program.front() != '/') {
    outcome.Fail(E_INVALIDARG, program);
    return outcome.hr();
  }
  // %MODULE%: the program's path in double quotes.
  const std::string module = "\"" + program + "\"";
  {
    // The keys go to disk with one commit instead of one each: a hundred
    // syncs were most of a registration's time.
    platform::RegistryBatch batch;
    // Turns false at the first class that fails. The type library is then left out, but the ticket
    // type is still written and the batch still committed, with the keys that came before the
    // failure.
    bool classes = true;
    for (const ServerClass& entry : kClasses) {
      if (!RegisterClass(entry, module, outcome)) {
        classes = false;
        break;
      }
    }
    if (classes) RegisterTypeLib(program, outcome);
    RegisterTicketType(std::filesystem::path(program).parent_path().string());
    const LSTATUS committed = batch.Commit();
    // A commit covers many keys, so the bare root is recorded as the place. If a class failed
    // earlier, that failure stands.
    if (committed != ERROR_SUCCESS) outcome.Fail(FromStatus(committed), RootPath(""));
  }
  // Runs even when the registry part failed.
  WriteDesktopFiles(program, outcome);
  return outcome.hr();
}

HRESULT RegisterServer(std::string* failed_path) {
  return RegisterServerAt(RunningProgram(), failed_path);
}

HRESULT UnregisterServer(std::string* failed_path) {
  Outcome outcome(failed_path);
  LONG status = ERROR_SUCCESS;
  bool removed = true;
  for (const ServerClass& entry : kClasses) {
    // The first key that cannot be removed ends both loops; the inner break leaves just the inner
    // one, so removed carries the stop outward.
    for (const std::string& key : {std::string(entry.versionedProgId), std::string(entry.progId),
                                   std::string("CLSID\\") + entry.clsid}) {
      if (!DeleteKeyTree(key, &status)) {
        outcome.Fail(FromStatus(status), RootPath(key));
        removed = false;
        break;
      }
    }
    if (!removed) break;
  }
  // Takes the library's whole key, above the 1.0 key that registration writes. It is skipped once
  // a class key has failed.
  if (removed && !DeleteKeyTree(kTypeLibKey, &status))
    outcome.Fail(FromStatus(status), RootPath(kTypeLibKey));
  // The activation file is removed even after a registry failure.
  const auto service = desktop::BusServiceFile(kPlayerBusName);
  outcome.File(desktop::RemoveDesktopFile(service), service);
  return outcome.hr();
}

}  // namespace app
