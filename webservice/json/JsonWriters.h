#pragma once
// The JSON bodies the client sends, written by hand as one object each: the
// members in a fixed order, those with an unmet condition left out, no
// blanks or line breaks. Numbers are unsigned 32-bit decimals (a signed
// field is written as its two's complement); texts are JSON strings in which
// the backslash, the double quote and every byte below 0x20 are escaped and
// every other byte is written as it is.
#include <cstdint>
#include <string>
#include <vector>

class CAbuseReport;
class CCommentItem;
class CFrameItem;
class CInvitation;
class CLoopItem;
class CUserProfile;

// The text as a JSON string, quotes included.
std::string JsonQuote(const std::string& text);

// Builds one object member by member.
class CJsonObjectWriter {
 public:
  void AddNumber(const char* key, uint32_t value);
  void AddFlag(const char* key, bool value);
  void AddText(const char* key, const std::string& value);
  void AddTextArray(const char* key, const std::vector<std::string>& values);
  // The object, braces included.
  std::string Finish() const { return "{" + members_ + "}"; }

 private:
  void AddKey(const char* key);
  std::string members_;
};

std::string WriteLoopBody(const CLoopItem& loop);
std::string WriteFrameBody(const CFrameItem& frame);
std::string WriteCommentBody(const CCommentItem& comment);
std::string WriteProfileBody(const CUserProfile& profile);
std::string WriteTicketBody(const std::string& ticket);
std::string WriteAbuseBody(const CAbuseReport& report);
std::string WriteInvitationBody(const CInvitation& invitation);
