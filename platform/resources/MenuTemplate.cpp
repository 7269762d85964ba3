/*
 * Builds a menu tree from indented text. ParseMenuTemplate splits the text, takes the id from the
 * header line, then walks the remaining lines once with a stack of open levels, from the menu
 * itself to the innermost popup; indentation decides which level receives an entry. The first
 * error ends the parse without a result.
 */
#include "platform/resources/MenuTemplate.h"

namespace platform {
namespace {

using resource_text::Line;
using resource_text::Token;

// The menu or an open popup whose children are being collected. Children are indented more than
// ownerIndent, and all by the same childIndent.
struct Level {
  int ownerIndent;
  int childIndent;  // -1 until the first child is seen
  std::vector<MenuItemTemplate>* items;
};

}  // namespace

std::optional<MenuTemplate> ParseMenuTemplate(std::string_view text,
                                              std::string_view file,
                                              ResourceParseError* error) {
  std::vector<Line> lines;
  if (!resource_text::SplitLines(text, file, &lines, error)) return std::nullopt;
  auto fail = [&](int line, std::string message) -> std::optional<MenuTemplate> {
    if (error) *error = {std::string(file), line, std::move(message)};
    return std::nullopt;
  };
  std::optional<uint32_t> id = resource_text::ParseHeaderLine(lines, "menu", file, error);
  if (!id) return std::nullopt;
  MenuTemplate menu;
  menu.id = *id;
  const Line& first = lines[0];
  // Pointers into nested vectors stay valid: a level's vector only grows
  // while it is the innermost level, and deeper levels are popped first.
  std::vector<Level> stack{{first.indent, -1, &menu.items}};
  for (size_t n = 1; n < lines.size(); ++n) {
    const Line& line = lines[n];
    // Closes the levels this line is not inside. A line indented no deeper than the menu line
    // empties the stack.
    while (!stack.empty() && line.indent <= stack.back().ownerIndent)
      stack.pop_back();
    if (stack.empty()) return fail(line.number, "line is outside the menu");
    Level& level = stack.back();
    // The first child fixes the indent of its siblings. With a popup at 2 and its first item at 6,
    // a line at 4 is still inside the popup but does not match 6, so it fails.
    if (level.childIndent == -1) {
      level.childIndent = line.indent;
    } else if (line.indent != level.childIndent) {
      return fail(line.number, "indentation matches no enclosing popup");
    }
    const std::vector<Token>& t = line.tokens;
    const std::string& word = t[0].kind == Token::Kind::kWord ? t[0].text : std::string();
    MenuItemTemplate item;
    size_t i = 1;
    if (word == "separator") {
      item.flags = MF_SEPARATOR;
    } else if (word == "item" || word == "popup") {
      if (word == "item") {
        std::optional<int64_t> cmd;
        // The size test comes first so that t[1] is not read when the line holds just the keyword.
        if (t.size() < 2 || !(cmd = resource_text::ParseNumber(t[1].text)) || *cmd < 0 ||
            *cmd > 0xFFFF) {
          return fail(line.number,
                      "malformed number '" + (t.size() < 2 ? std::string() : t[1].text) + "'");
        }
        item.id = static_cast<UINT>(*cmd);
        i = 2;
      } else {
        item.flags = MF_POPUP;
      }
      if (i >= t.size() || t[i].kind != Token::Kind::kString) {
        return fail(line.number, "expected a quoted string");
      }
      item.text = t[i++].text;
      for (; i < t.size(); ++i) {
        if (t[i].text == "grayed" && t[i].kind == Token::Kind::kWord)
          item.flags |= MF_GRAYED;
        else if (t[i].text == "checked" && t[i].kind == Token::Kind::kWord)
          item.flags |= MF_CHECKED;
        else if (t[i].text == "default" && t[i].kind == Token::Kind::kWord)
          item.flags |= MFS_DEFAULT;
        else
          return fail(line.number, "unknown item flag '" + t[i].text + "'");
      }
    } else {
      return fail(line.number, "unknown keyword '" + t[0].text + "'");
    }
    // The separator branch above does not look at later tokens, so they are refused here.
    if (word == "separator" && t.size() > 1) {
      return fail(line.number, "unexpected '" + t[1].text + "'");
    }
    level.items->push_back(std::move(item));
    // Must follow the push_back above, since the pointer has to refer to the stored element and
    // not to the local item. This push may reallocate the stack, so level must not be used after
    // it.
    if (word == "popup") stack.push_back({line.indent, -1, &level.items->back().children});
  }
  return menu;
}

const MenuTemplate* LoadMenuTemplate(uint32_t id, std::string* why) {
  return resource_text::LoadCached<MenuTemplate>("MENU", id, ParseMenuTemplate, why);
}

}  // namespace platform
