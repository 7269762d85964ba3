/*
 * Turns the client's records into the JSON text of request bodies. Each body function fills a
 * local CJsonObjectWriter in a fixed order; the writer gathers the members in one string, which
 * Finish wraps in braces. JsonQuote does the escaping for keys and values alike, so a quote inside
 * a value cannot end its string early. The loop, comment and abuse bodies leave out certain
 * members that are unset, while the frame, profile, ticket and invitation bodies write all of
 * theirs, empty texts included.
 */
#include "webservice/json/JsonWriters.h"

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"

std::string JsonQuote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // The bytes are taken as unsigned because a plain char may be signed: 0xC3 would then be
  // negative, pass the test below 0x20 and index kHex out of range. As it is, the bytes of a UTF-8
  // sequence go through one by one, unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

void CJsonObjectWriter::AddKey(const char* key) {
  // The comma goes before a member, and only when one is already there, so the object never starts
  // or ends with one. Repeated keys are not detected; callers use each key once.
  if (!members_.empty()) members_.push_back(',');
  members_ += JsonQuote(key);
  members_.push_back(':');
}

void CJsonObjectWriter::AddNumber(const char* key, uint32_t value) {
  AddKey(key);
  members_ += std::to_string(value);
}

void CJsonObjectWriter::AddFlag(const char* key, bool value) {
  AddKey(key);
  members_ += value ? "true" : "false";
}

void CJsonObjectWriter::AddText(const char* key, const std::string& value) {
  AddKey(key);
  members_ += JsonQuote(value);
}

// An empty list still writes its member, as [].
void CJsonObjectWriter::AddTextArray(const char* key, const std::vector<std::string>& values) {
  AddKey(key);
  members_.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) members_.push_back(',');
    members_ += JsonQuote(values[i]);
  }
  members_.push_back(']');
}

std::string WriteLoopBody(const CLoopItem& loop) {
  CJsonObjectWriter writer;
  // Creating and updating a loop share this body, so an id of 0 is left out rather than sent.
  if (loop.GetLoopId() != 0) writer.AddNumber("id", loop.GetLoopId());
  if (!loop.GetCaption().IsEmpty()) writer.AddText("name", loop.GetCaption().str());
  if (!loop.GetDescription().IsEmpty()) {
    writer.AddText("description", loop.GetDescription().str());
  }
  if (!loop.GetKeywords().IsEmpty()) writer.AddText("tags", loop.GetKeywords().str());
  writer.AddFlag("public", loop.IsPublic());
  writer.AddFlag("collaborative", loop.IsCollaborative());
  writer.AddFlag("shareable", loop.IsShareable());
  writer.AddFlag("commentable", loop.IsCommentable());
  writer.AddFlag("tatooable", loop.IsTatooable());
  // The test for -1 has to come before the cast, which would turn it into 4294967295.
  if (loop.GetMaxFrames() != -1) {
    writer.AddNumber("maxframes", static_cast<uint32_t>(loop.GetMaxFrames()));
  }
  if (!loop.GetOwnerName().IsEmpty()) writer.AddText("owner", loop.GetOwnerName().str());
  return writer.Finish();
}

std::string WriteFrameBody(const CFrameItem& frame) {
  CJsonObjectWriter writer;
  writer.AddNumber("id", frame.GetFrameId());
  writer.AddNumber("order", frame.GetOrderNum());
  writer.AddText("caption", frame.GetCaption().str());
  writer.AddText("click", frame.GetUrl().str());
  writer.AddFlag("saveflag", frame.IsSaveable());
  writer.AddText("author", frame.GetAuthorName().str());
  // AddNumber takes unsigned values only, so a rotation of -90 is written as 4294967206, its
  // 32-bit two's complement.
  writer.AddNumber("rotation", static_cast<uint32_t>(static_cast<int32_t>(frame.GetRotation())));
  return writer.Finish();
}

std::string WriteCommentBody(const CCommentItem& comment) {
  CJsonObjectWriter writer;
  if (comment.GetCommentId() != 0) writer.AddNumber("id", comment.GetCommentId());
  if (comment.GetFrameId() != 0) writer.AddNumber("frame", comment.GetFrameId());
  if (!comment.GetCommentText().IsEmpty()) writer.AddText("text", comment.GetCommentText().str());
  if (!comment.GetAuthorName().IsEmpty()) writer.AddText("author", comment.GetAuthorName().str());
  // A date of 0 counts as not set; others are converted to the 32 bits AddNumber takes.
  if (comment.GetCreationDate() != 0) {
    writer.AddNumber("date", static_cast<uint32_t>(comment.GetCreationDate()));
  }
  return writer.Finish();
}

std::string WriteProfileBody(const CUserProfile& profile) {
  const SHORT gender = profile.GetGender();
  CJsonObjectWriter writer;
  writer.AddText("first", profile.GetFirstName().str());
  writer.AddText("last", profile.GetLastName().str());
  writer.AddText("country", profile.GetCountry().str());
  writer.AddText("postal", profile.GetZipCode().str());
  // Values other than 1 and 2 give an empty text, so the member is present in every profile.
  writer.AddText("gender", gender == 1 ? "male" : gender == 2 ? "female" : "");
  writer.AddText("age", profile.GetAge().str());
  writer.AddText("copaque", profile.GetOpaqueInfo().str());
  writer.AddText("mail", profile.GetEmail().str());
  return writer.Finish();
}

std::string WriteTicketBody(const std::string& ticket) {
  CJsonObjectWriter writer;
  writer.AddText("ticket", ticket);
  return writer.Finish();
}

std::string WriteAbuseBody(const CAbuseReport& report) {
  CJsonObjectWriter writer;
  // A reason appears only when it is set, never as false; a report with no reason and no message
  // becomes {}.
  if (report.IsAdult()) writer.AddFlag("adult", true);
  if (report.IsOffensive()) writer.AddFlag("offensive", true);
  if (report.IsCopyright()) writer.AddFlag("copyright", true);
  if (report.IsOther()) writer.AddFlag("other", true);
  if (!report.GetMessage().empty()) writer.AddText("message", report.GetMessage());
  return writer.Finish();
}

std::string WriteInvitationBody(const CInvitation& invitation) {
  CJsonObjectWriter writer;
  writer.AddText("firstname", invitation.GetFirstName());
  writer.AddText("lastname", invitation.GetLastName());
  writer.AddText("from", invitation.GetSender());
  writer.AddText("message", invitation.GetMessage());
  writer.AddTextArray("to", invitation.GetRecipients());
  return writer.Finish();
}
