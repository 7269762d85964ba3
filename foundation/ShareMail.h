#pragma once
// The text of a loop invitation shared by e-mail, built from a template
// (invitemail.txt, else string 913) whose tags "<title>", "<link>",
// "<link2>", "<user>" and "<ticket>" are replaced by the loop's values.
//
// The mailto form is a valid mailto URI part whatever the values hold: the
// template's own text is percent-encoded except where it carries an escape
// already (so "%22" stays a quote), and every value (title, first name,
// ticket, links) is percent-encoded whole, so that no "&", "#", "?", "%" or
// line break in a loop title or a profile can end the field or add another
// (a first name of "a&cc=x" stays a name). The plain form (for the
// clipboard) is the text as it reads, with each blank line between
// paragraphs holding one space so that web mail keeps it.
#include <string>

#include "platform/CString.h"

enum class ShareForm { kPlain, kMailto };

struct ShareValues {
  std::string title;       // the loop's caption
  std::string ticket;      // empty when it could not be had
  std::string first_name;  // of the user's profile
};

// "<invitation address>/x?<ticket>", and the second link with "&2" after it.
std::string MakeInvitationLink(const std::string& ticket);

// The body from `templ` in the given form.
std::string ComposeShareText(const std::string& templ, const ShareValues& values, ShareForm form);

// String 917 with the user's first name and the title, in the mailto form.
std::string ComposeShareSubject(const ShareValues& values);

// "mailto:?subject=<subject>&body=<body>" from parts already in the mailto
// form.
std::string MakeShareMailtoUri(const std::string& subject, const std::string& body);

// Percent-encodes everything but letters, digits and - . _ ~ ! $ ' ( ) * , ;
// : @ / (what a mailto header value may hold as it is). With
// kKeepEscapes, a "%" followed by two hexadecimal digits stays as it is.
enum class PercentEscapes { kEncode, kKeep };
std::string EncodeMailtoText(const std::string& text, PercentEscapes escapes);
