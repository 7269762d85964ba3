/*
 * Builds the subject, body and mailto address for sharing an invitation. ComposeShareText prepares
 * the tag values and FillTags puts them into a template, either as plain text or percent-encoded.
 * The encoded results are what MakeShareMailtoUri expects, since it only joins its parts.
 */
#include "foundation/ShareMail.h"

#include <cctype>
#include <cstring>

#include "foundation/Links.h"
#include "platform/resources/Resources.h"

namespace {

constexpr uint32_t kShareSubjectString = 917;

// The cast matters: passing a negative char to isxdigit is undefined.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool KeepsAsIs(unsigned char c) {
  // "&", "=", "?", "#" and "%" are absent, so text containing them cannot break up the address.
  return std::isalnum(c) || std::strchr("-._~!$'()*,;:@/", c) != nullptr;
}

struct Tag {
  const char* name;
  std::string value;
};

// Replaces every tag in `templ`, in the order given, each value taken as it
// is; the text around them goes through `literal`.
template <class Literal>
std::string FillTags(const std::string& templ, const Tag* tags, size_t count, Literal literal) {
  std::string out;
  size_t from = 0;
  while (from < templ.size()) {
    size_t best = std::string::npos;
    const Tag* found = nullptr;
    // Picks the tag that occurs earliest from here on. Only the template is searched, so a title
    // containing "<link>" is inserted as it stands and not expanded.
    for (size_t i = 0; i < count; ++i) {
      size_t at = templ.find(tags[i].name, from);
      if (at < best) {
        best = at;
        found = &tags[i];
      }
    }
    if (!found) break;
    out += literal(templ.substr(from, best - from));
    out += found->value;
    from = best + std::strlen(found->name);
  }
  out += literal(templ.substr(from < templ.size() ? from : templ.size()));
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement containing `from` cannot loop
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string EncodeMailtoText(const std::string& text, PercentEscapes escapes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // With kKeep, "%20" stays as it is, while kEncode makes it "%2520". A "%" without two hex
    // digits after it is encoded either way: "100%" becomes "100%25".
    if (KeepsAsIs(c) || (c == '%' && escapes == PercentEscapes::kKeep && i + 2 < text.size() &&
                         IsHex(text[i + 1]) && IsHex(text[i + 2]))) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string MakeInvitationLink(const std::string& ticket) {
  return GetInvitationAddress().str() + "/x?" + ticket;
}

std::string ComposeShareText(const std::string& templ, const ShareValues& values, ShareForm form) {
  const std::string link = MakeInvitationLink(values.ticket);
  const std::string link2 = link + "&2";
  if (form == ShareForm::kPlain) {
    const Tag tags[] = {{"<title>", values.title},
                        {"<link2>", link2},
                        {"<link>", link},
                        {"<user>", values.first_name},
                        {"<ticket>", values.ticket}};
    // Only the template's own blank lines get the space; those inside inserted values stay as they
    // are.
    return FillTags(templ, tags, std::size(tags),
                    [](const std::string& text) { return Replace(text, "\n\n", "\n \n"); });
  }
  auto encode = [](const std::string& text) {
    return EncodeMailtoText(text, PercentEscapes::kEncode);
  };
  // Values are encoded here because FillTags inserts them untouched. The "&2" of link2 becomes
  // "%262" and so stays inside the body.
  const Tag tags[] = {{"<title>", encode(values.title)},
                      {"<link2>", encode(link2)},
                      {"<link>", encode(link)},
                      {"<user>", encode(values.first_name)},
                      {"<ticket>", encode(values.ticket)}};
  return FillTags(templ, tags, std::size(tags), [](const std::string& text) {
    // Escapes already written in the template survive; encoding them again would show them as
    // text.
    return EncodeMailtoText(text, PercentEscapes::kKeep);
  });
}

std::string ComposeShareSubject(const ShareValues& values) {
  return ComposeShareText(platform::LoadString(kShareSubjectString), values, ShareForm::kMailto);
}

std::string MakeShareMailtoUri(const std::string& subject, const std::string& body) {
  // Both parts must arrive encoded: a bare "&" in the subject would start a new field.
  return "mailto:?subject=" + subject + "&body=" + body;
}
