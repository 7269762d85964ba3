#pragma once
// Web pages and support files are named by short keys ("quickhelp",
// "menus"); the map turns a key into a full address. Its table comes from
// docs.xml, downloaded from the service into the data folder's "DB" folder
// at start, with the program's own copy (XML resource 1055) as the fallback.
// Relative entries are completed against a base that the user's
// "Settings\infoserver" may override; "(v)" stands for the major version and
// "<name>" for a variable of the file.
//
// Differences from the program this follows:
// - The built-in site base is https, and any "scheme://" address counts as
//   absolute (the original took only "http://").
// - A local docs.xml that does not parse, is over 256 KiB or nests too deep
//   is left on disk as it is, logged once with its path and the reason, and
//   the built-in entries are used.
// - The server copy is fetched over https only.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/CString.h"

// Keys are compared case-sensitively, byte by byte.
class CDocUrlMap {
 public:
  static CDocUrlMap& Instance();

  CDocUrlMap();

  // Fetches the server's docs.xml into the data folder and reads it (or the
  // built-in copy). False only when no file could be had at all.
  bool Load();
  // The reading step alone: `path` (written from resource 1055 when it does
  // not exist) and, when it cannot be used, resource 1055 itself.
  bool LoadFile(const std::string& path);
  // Reads a docs.xml text in place of the document table; one that cannot
  // be used (see above) is logged under `source` and the built-in entries
  // are read instead.
  void LoadText(const std::string& text, const char* source);

  CString GetUrl(const char* name) const;
  CString GetVar(const char* name) const;
  CString MakeAbsoluteUrl(const char* path) const;
  CString GetNetworkPageUrl() const { return m_networkPage; }
  const CString& GetVersion() const { return m_version; }

  // Built-in bases, from the machine settings "WebSiteHost" and
  // "NetworkSiteHost".
  static CString BuiltInSiteBase();
  static CString BuiltInNetworkPage();

 private:
  // Reads one docs.xml text; false when it does not parse.
  bool ReadText(const std::string& text);
  void Substitute(std::string* text) const;
  // "infoserver" or the built-in base. The value is kept until the user's
  // settings are written again (by any process), so a lookup costs no query
  // and still follows a change at once.
  const CString& CurrentBase() const;
  void ForgetResolved() const;

  std::map<std::string, std::string> m_variables;
  std::map<std::string, std::string> m_documents;
  CString m_version;
  CString m_siteBase;
  CString m_networkPage;

  mutable std::shared_ptr<const std::atomic<uint64_t>> m_userWrites;
  mutable uint64_t m_baseWrites = 0;
  mutable bool m_baseKnown = false;
  mutable CString m_base;
  // Relative entries made absolute against m_base.
  mutable std::map<std::string, CString> m_resolved;
};

// Fills the placeholders of a document URL: each "%s" takes a text and each
// "%d" a number, in order, and their count must equal the values given. Any
// other '%' (including "%%"), a missing or extra value, or a value of the
// wrong kind refuses the URL: empty, with a log line.
using DocUrlValue = std::variant<std::string, int>;
CString FormatDocUrl(const CString& url, std::initializer_list<DocUrlValue> values);
