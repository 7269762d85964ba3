/*
 * Turns document names into web addresses listed in an XML file. Load sets the built-in base,
 * tries to refresh the local copy over https and hands it to LoadFile; LoadText checks the bounds
 * and ReadText fills the maps, with the built-in resource taking over when a text cannot be used.
 * GetUrl returns absolute entries unchanged and completes the others from CurrentBase. Completed
 * addresses are kept until the user's registry changes or a new text is loaded.
 */
#include "shell/core/docs/CDocUrlMap.h"

#include <tinyxml.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "foundation/Links.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/XmlDepth.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/update/UpdateCheck.h"

namespace {

constexpr UINT kDefaultDocsResource = 1055;
constexpr size_t kMaxDocsFile = 256 * 1024;
constexpr XmlBounds kDocsBounds{16, 64, 16 * 1024};

// Null matches nothing, not even another null.
bool SameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

void ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text->find(from, at)) != std::string::npos) {
    text->replace(at, from.size(), to);
    // Continues after the inserted text, so a replacement that contains `from` is not replaced
    // again without end.
    at += to.size();
  }
}

const char* Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

bool IsAbsolute(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return std::isalpha(static_cast<unsigned char>(url[0])) != 0;
}

std::string ResourceText() {
  const auto bytes = platform::FindResource("XML", kDefaultDocsResource);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Empty when the text can be used; else why not.
std::string TextProblem(const std::string& text) {
  // The cheap size test comes first, so an oversized text is never scanned.
  if (text.size() > kMaxDocsFile) return "it is over 256 KiB";
  return XmlBoundsProblem(text, kDocsBounds);
}

}  // namespace

CDocUrlMap& CDocUrlMap::Instance() {
  // Never deleted, so the map stays usable for code that runs during program exit.
  static CDocUrlMap* map = new CDocUrlMap;
  return *map;
}

CDocUrlMap::CDocUrlMap() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) {
    const CString version = key.ReadString("AppVersion", "");
    const int dot = version.Find('.');
    // Keeps the part before the first dot, so "12.3.1" gives "12"; without a dot m_version stays
    // empty.
    if (dot >= 0) m_version = version.Left(dot);
  }
}

CString CDocUrlMap::BuiltInSiteBase() {
  return CString("https://") + GetMachineHost("WebSiteHost", "www.quorvale.example");
}

CString CDocUrlMap::BuiltInNetworkPage() {
  return CString("https://") + GetMachineHost("NetworkSiteHost", "network.quorvale.example") +
         "/qv_player/";
}

bool CDocUrlMap::Load() {
  // Forgetting the old base first makes MakeAbsoluteUrl below work from the base set here.
  ForgetResolved();
  m_siteBase = BuiltInSiteBase();
  m_networkPage = BuiltInNetworkPage();
  CString folder;
  if (CDataServer* server = CDataServer::Instance()) folder = server->GetDataFolder();
  const std::string path = folder.str() + "DB/docs.xml";
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const CString url = MakeAbsoluteUrl("/client/win/" + m_version + "/support/docs.xml");
  if (strncasecmp(url.GetString(), "https://", 8) == 0) {
    // The result is not examined: LoadFile works with whatever file is at the path afterwards, be
    // it new, old or absent.
    DownloadUrlToFile(url, path.c_str());
  } else {
    GetLogger()->Warning("Not fetching %s: only https is used", url.GetString());
  }
  return LoadFile(path);
}

bool CDocUrlMap::LoadFile(const std::string& path) {
  // Lets LoadFile be called without Load before it; the built-in addresses are then set here.
  if (m_siteBase.IsEmpty()) {
    ForgetResolved();
    m_siteBase = BuiltInSiteBase();
    m_networkPage = BuiltInNetworkPage();
  }
  m_documents.clear();
  // A missing file is first written from the built-in resource; false is returned only if that
  // fails too.
  if (access(path.c_str(), F_OK) != 0 && !ExtractXmlResource(kDefaultDocsResource, path.c_str())) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    GetLogger()->Warning("%s cannot be opened; the built-in entries are used", path.c_str());
    ReadText(ResourceText());
    return true;
  }
  // Sized by the file (one byte past the bound tells a larger one), so a
  // small file costs no large buffer.
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  // A 100-byte file gets a 101-byte buffer. A 300 KiB file is read only up to 262145 bytes, one
  // over the limit, which is enough for TextProblem to refuse it.
  std::string text(std::min<uintmax_t>(ignored ? kMaxDocsFile : size, kMaxDocsFile) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  LoadText(text, path.c_str());
  return true;
}

void CDocUrlMap::LoadText(const std::string& text, const char* source) {
  ForgetResolved();
  m_documents.clear();
  std::string problem = TextProblem(text);
  if (problem.empty() && !ReadText(text)) problem = "it does not parse";
  if (problem.empty()) return;
  GetLogger()->Warning("%s is not used (%s); the built-in entries are", source, problem.c_str());
  // Removes entries from the refused text, because emplace would let them win over built-in
  // entries of the same name.
  m_documents.clear();
  ReadText(ResourceText());
}

bool CDocUrlMap::ReadText(const std::string& text) {
  TiXmlDocument document;
  // Plain ASCII is valid UTF-8 as it stands; only other texts are mended.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A mended copy is a temporary that lives until this statement ends, so the pointer stays valid
  // throughout Parse.
  document.Parse(ascii ? text.c_str() : ValidUtf8(text).c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return false;
  // Elements are handled in file order, so a variable must stand before the documents that use it.
  // In both maps the first entry of a name is kept.
  for (const TiXmlElement* element = document.FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    if (SameNoCase(element->Value(), "vars")) {
      for (const TiXmlElement* var = element->FirstChildElement(); var;
           var = var->NextSiblingElement()) {
        if (!SameNoCase(var->Value(), "var")) continue;
        std::string url = Attribute(var, "url");
        ReplaceAll(&url, "(v)", m_version.str());
        if (!url.empty()) m_variables.emplace(Attribute(var, "name"), url);
      }
    } else if (SameNoCase(element->Value(), "qvdoc")) {
      std::string url = Attribute(element, "url");
      Substitute(&url);
      const char* name = Attribute(element, "name");
      // Copies the address before the next statement moves it into the map.
      if (SameNoCase(name, "networkpage")) m_networkPage = url.c_str();
      m_documents.emplace(name, std::move(url));
    }
  }
  return true;
}

void CDocUrlMap::Substitute(std::string* text) const {
  ReplaceAll(text, "(v)", m_version.str());
  const size_t open = text->find('<');
  const size_t close = text->find('>');
  if (open == std::string::npos || close == std::string::npos) return;
  const std::string name = close > open ? text->substr(open + 1, close - open - 1) : std::string();
  const auto found = m_variables.find(name);
  if (found == m_variables.end() || found->second.empty()) return;
  ReplaceAll(text, "<" + name + ">", found->second);
}

void CDocUrlMap::ForgetResolved() const {
  m_baseKnown = false;
  m_resolved.clear();
}

// Returns the user's "infoserver" setting, or m_siteBase without one. The registry is read again
// only after the change counter has moved, or on every call when there is no counter.
const CString& CDocUrlMap::CurrentBase() const {
  if (!m_userWrites) m_userWrites = RegChangeCounter(HKEY_CURRENT_USER);
  // The count is taken before the read, so a write that comes during it
  // makes the next lookup read again.
  const uint64_t writes = m_userWrites ? m_userWrites->load(std::memory_order_acquire) : 0;
  if (m_baseKnown && m_userWrites && writes == m_baseWrites) return m_base;
  // Completed addresses contain the former base, so they go whenever it is read again.
  m_resolved.clear();
  m_base = m_siteBase;
  RegKey key;
  const CString settings = CString(GetRegistryRoot()) + "\\Settings\\";
  if (key.Open(HKEY_CURRENT_USER, settings, KEY_ALL_ACCESS)) {
    CString value;
    if (key.QueryString("infoserver", value)) m_base = value;
  }
  m_baseWrites = writes;
  m_baseKnown = true;
  return m_base;
}

CString CDocUrlMap::MakeAbsoluteUrl(const char* path) const {
  // A copy, so that completing the address leaves the kept base unchanged.
  CString base = CurrentBase();
  const char* tail = path ? path : "";
  if (*tail != '/') base += "/";
  base += tail;
  Substitute(&base.str());
  return base;
}

CString CDocUrlMap::GetUrl(const char* name) const {
  const auto found = m_documents.find(name ? name : "");
  if (found == m_documents.end()) return CString();
  if (IsAbsolute(found->second)) return CString(found->second.c_str());
  // Called for its effect: it empties m_resolved if the base may have changed, so it must run
  // before the lookup.
  CurrentBase();
  auto resolved = m_resolved.find(found->first);
  if (resolved == m_resolved.end()) {
    resolved = m_resolved.emplace(found->first, MakeAbsoluteUrl(found->second.c_str())).first;
  }
  return resolved->second;
}

CString CDocUrlMap::GetVar(const char* name) const {
  const auto found = m_variables.find(name ? name : "");
  return found == m_variables.end() ? CString() : CString(found->second.c_str());
}

// Fills "%s" and "%d" in order, checking each value's type: "/a?id=%d&n=%s" with 7 and "x" gives
// "/a?id=7&n=x". A wrong type, a missing or surplus value, or any other use of "%" gives an empty
// address.
CString FormatDocUrl(const CString& url, std::initializer_list<DocUrlValue> values) {
  const std::string& text = url.str();
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool fits = value != values.end() &&
                      ((kind == 's' && std::holds_alternative<std::string>(*value)) ||
                       (kind == 'd' && std::holds_alternative<int>(*value)));
    if (!fits) {
      GetLogger()->Warning("The address %s does not take the values given; not opened", text.c_str());
      return CString();
    }
    out += kind == 's' ? std::get<std::string>(*value) : std::to_string(std::get<int>(*value));
    ++value;
    // Steps over the placeholder's letter; the loop itself steps over the "%".
    ++i;
  }
  if (value != values.end()) {
    GetLogger()->Warning("The address %s takes fewer values than given; not opened", text.c_str());
    return CString();
  }
  return CString(out.c_str());
}
