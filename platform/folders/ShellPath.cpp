/*
 * Treats paths as text split at '/', and rebuilds them from their elements. PathCanonicalize is
 * the centre: joining, making a path full and finding a relative path go through it, so their
 * results share one form. PathFindFileName supplies the offset at which the cutting and shortening
 * functions work. The last functions also read the environment, the current directory and the
 * disk, ending in PathFindOnPath, which chains most of the earlier steps for each folder it tries.
 */
#include "platform/folders/ShellPath.h"

#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The views point into the caller's text, which must outlive them. Empty elements are skipped, so
// "/a//b/" gives a and b; the root is lost too, and callers test for it themselves.
std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

// stat follows symbolic links, so a link to a folder is refused. A failed stat counts as no file.
bool IsRegularOrOther(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string PathCanonicalize(std::string_view path) {
  if (path.empty()) return std::string();
  bool absolute = path.front() == '/';
  bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> kept;
  // The first `climbs` entries of `kept` are ".." and must not be popped by a later "..".
  size_t climbs = 0;  // leading ".." of a relative path
  for (std::string_view element : Elements(path)) {
    if (element == ".") continue;
    if (element == "..") {
      // For "a/../../b": a is pushed and popped, the second ".." finds nothing to pop and is kept,
      // then b follows, giving "../b". With a root the surplus ".." is dropped instead.
      if (kept.size() > climbs) {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(element);
        ++climbs;
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // Only a relative path can end up empty here, since an absolute one starts out as "/".
  if (out.empty()) return ".";
  // The root already ends in '/', so "/a/../" gives "/" and not "//".
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string PathAppend(std::string_view path, std::string_view more) {
  while (!more.empty() && more.front() == '/')
    more.remove_prefix(1);
  // The path comes back as it was given here, without its dot elements being resolved.
  if (more.empty()) return std::string(path);
  if (path.empty()) return PathCanonicalize(more);
  std::string joined(path);
  if (joined.back() != '/') joined += '/';
  joined += more;
  return PathCanonicalize(joined);
}

void PathAddSeparator(std::string* path) {
  if (!path->empty() && path->back() != '/') *path += '/';
}

// One separator goes per call: "a//" becomes "a/".
void PathRemoveSeparator(std::string* path) {
  if (path->size() > 1 && path->back() == '/') path->pop_back();
}

void PathRemoveFileSpec(std::string* path) {
  size_t name = PathFindFileName(*path);
  if (name == 0) {
    // "/" stays; a bare name leaves nothing.
    if (!(path->size() == 1 && (*path)[0] == '/')) path->clear();
    return;
  }
  if (name == path->size()) {
    // "a/b/" names the folder a/b: drop the separator only.
    PathRemoveSeparator(path);
    return;
  }
  // With name == 1 the separator is the root and stays: "/a" becomes "/". For "/a/b" name is 3, so
  // the text is cut at 2 and "/a" remains.
  path->erase(name == 1 ? 1 : name - 1);
}

size_t PathFindFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

size_t PathFindExtension(std::string_view path) {
  size_t name = PathFindFileName(path);
  size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder, as in "/a.d/b". A leading dot of the name does
  // count: ".x" gives 0.
  if (dot == std::string_view::npos || dot < name) return std::string_view::npos;
  return dot;
}

bool PathIsRelative(std::string_view path) {
  return path.empty() || path.front() != '/';
}

size_t PathSkipRoot(std::string_view path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::string PathCommonPrefix(std::string_view a, std::string_view b) {
  // An absolute and a relative path have nothing in common, not even the root.
  if (PathIsRelative(a) != PathIsRelative(b)) return std::string();
  std::vector<std::string_view> ea = Elements(a), eb = Elements(b);
  std::string out = PathIsRelative(a) ? "" : "/";
  // Whole elements are compared, so "/ab" and "/abc" share just "/".
  for (size_t i = 0; i < ea.size() && i < eb.size() && ea[i] == eb[i]; ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += ea[i];
  }
  return out;
}

bool PathRelativePathTo(std::string_view from,
                        bool fromIsFolder,
                        std::string_view to,
                        std::string* out) {
  // Both sides are resolved first, otherwise "/a/./b" and "/a/b" would stop matching at the dot.
  std::string folder = PathCanonicalize(from);
  if (!fromIsFolder) PathRemoveFileSpec(&folder);
  std::string target = PathCanonicalize(to);
  std::string common = PathCommonPrefix(folder, target);
  // Two relative paths with different first elements, such as "a/b" and "c", also end here, and
  // `out` is left alone.
  if (common.empty()) return false;
  size_t shared = Elements(common).size();
  // These views refer to `folder` and `target`, which must not change from here on.
  std::vector<std::string_view> up = Elements(folder), down = Elements(target);
  std::string result;
  // From folder "/a/b" to "/a/x/y" one element is shared: b gives one "..", then x and y are added
  // for "../x/y".
  for (size_t i = shared; i < up.size(); ++i)
    result += result.empty() ? ".." : "/..";
  if (result.empty()) result = ".";
  for (size_t i = shared; i < down.size(); ++i) {
    result += '/';
    result += down[i];
  }
  *out = result;
  return true;
}

// Each pattern is trimmed of blanks and tried on the full path, then on the name. FNM_PATHNAME is
// not set, so '*' also runs across '/'; FNM_NOESCAPE makes a backslash an ordinary character. An
// empty pattern matches nothing.
bool PathMatchSpec(std::string_view path, std::string_view spec) {
  std::string full(path);
  std::string name(path.substr(PathFindFileName(path)));
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string_view::npos) end = spec.size();
    std::string pattern(spec.substr(start, end - start));
    while (!pattern.empty() && pattern.front() == ' ')
      pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ')
      pattern.pop_back();
    if (!pattern.empty()) {
      int flags = FNM_NOESCAPE | FNM_CASEFOLD;
      if (fnmatch(pattern.c_str(), full.c_str(), flags) == 0 ||
          fnmatch(pattern.c_str(), name.c_str(), flags) == 0) {
        return true;
      }
    }
    // After the last pattern `end` is the text's length, so this step takes `start` past it and
    // ends the loop.
    start = end + 1;
  }
  return false;
}

namespace {

// A quote toggles the state, so a quote that is never closed hides the blanks after it.
size_t FirstUnquotedBlank(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ' ' && !quoted) return i;
  }
  return std::string_view::npos;
}

}  // namespace

size_t PathFindArgs(std::string_view text) {
  size_t blank = FirstUnquotedBlank(text);
  // One blank is skipped; with two in a row the result starts at the second.
  return blank == std::string_view::npos ? text.size() : blank + 1;
}

void PathRemoveArgs(std::string* text) {
  size_t blank = FirstUnquotedBlank(*text);
  if (blank == std::string::npos) return;
  text->erase(blank);
  while (!text->empty() && text->back() == ' ')
    text->pop_back();
}

// The text is cut only after the whole tail has proved to be a number, so "/a/b,c" returns 0
// unchanged, while "/a/b,0" also returns 0 but loses its tail.
int PathParseIconLocation(std::string* text) {
  size_t comma = text->rfind(',');
  if (comma == std::string::npos) return 0;
  std::string number = text->substr(comma + 1);
  size_t i = 0;
  while (i < number.size() && number[i] == ' ')
    ++i;
  size_t digits = i + (i < number.size() && number[i] == '-' ? 1 : 0);
  // Nothing after the comma, or a lone '-', is not a number.
  if (digits >= number.size()) return 0;
  for (size_t k = digits; k < number.size(); ++k) {
    if (number[k] < '0' || number[k] > '9') return 0;
  }
  int index = atoi(number.c_str() + i);
  text->erase(comma);
  return index;
}

void PathUnquoteSpaces(std::string* text) {
  if (!text->empty() && text->front() == '"' && text->back() == '"') {
    // One character is both front and back here, and size() - 2 would wrap around.
    if (text->size() == 1) {
      text->clear();
    } else {
      *text = text->substr(1, text->size() - 2);
    }
  }
}

void PathQuoteSpaces(std::string* text) {
  if (text->find(' ') != std::string::npos) *text = "\"" + *text + "\"";
}

std::string PathCompactPathEx(std::string_view path, size_t maxChars) {
  if (maxChars == 0) return std::string();
  // One place is set aside, as for a terminating null: a maxChars of 20 allows 19.
  size_t room = maxChars - 1;
  if (path.size() <= room) return std::string(path);
  static constexpr std::string_view kEllipsis = "...";
  if (room <= kEllipsis.size()) return std::string(kEllipsis.substr(0, room));
  size_t nameStart = PathFindFileName(path);
  std::string_view tail = path.substr(nameStart > 0 ? nameStart - 1 : 0);
  if (tail.size() + kEllipsis.size() <= room) {
    // For "/home/user/pictures/summer/holiday.jpg" and room 19, the tail "/holiday.jpg" takes 12
    // and the dots 3, leaving 4: "/hom.../holiday.jpg".
    size_t head = room - kEllipsis.size() - tail.size();
    return std::string(path.substr(0, head)) + std::string(kEllipsis) + std::string(tail);
  }
  std::string_view name = path.substr(nameStart);
  // The folder part is given up and the name's start kept: with room 7, "holi...".
  return std::string(name.substr(0, room - kEllipsis.size())) + std::string(kEllipsis);
}

std::string PathCompactPath(std::string_view path,
                            int width,
                            const std::function<int(std::string_view)>& textWidth) {
  if (textWidth(path) <= width) return std::string(path);
  static constexpr std::string_view kEllipsis = "...";
  const size_t nameStart = PathFindFileName(path);
  const std::string tail(path.substr(nameStart > 0 ? nameStart - 1 : 0));
  size_t head = path.size() - tail.size();
  // The start shrinks step by step and each candidate is measured whole, so textWidth may run once
  // per character. Reaching head == 0 ends the loop whatever the width.
  for (;;) {
    // Never between the bytes of one character.
    while (head > 0 && (static_cast<unsigned char>(path[head]) & 0xC0) == 0x80) --head;
    std::string candidate = std::string(path.substr(0, head)) + std::string(kEllipsis) + tail;
    if (head == 0 || textWidth(candidate) <= width) return candidate;
    --head;
  }
}

std::string ExpandEnvironmentStrings(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(open);
      break;
    }
    std::string name(text.substr(open + 1, close - open - 1));
    // "%%" has an empty name and is not looked up. A variable set to empty text still yields a
    // value, so its %NAME% disappears.
    const char* value = name.empty() ? nullptr : getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      // The closing '%' may open the next variable.
      out += text.substr(open, close - open);
      // With X unset, "%X%HOME%" emits "%X" and resumes at the second '%', which then opens
      // %HOME%. Inserted values are not scanned again.
      i = close;
    }
  }
  return out;
}

std::string GetEnvironmentText(const char* name) {
  const char* value = name ? getenv(name) : nullptr;
  return value ? std::string(value) : std::string();
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
    // ERANGE means the buffer was too small, so it is doubled and tried again; other errors, or a
    // buffer already above 1 MiB, give up.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string PathMakeFull(std::string_view path) {
  if (!PathIsRelative(path)) return PathCanonicalize(path);
  std::string cwd = CurrentDirectory();
  if (cwd.empty()) return std::string();
  // An empty path gives the current directory with a '/' at its end.
  return PathCanonicalize(cwd + "/" + std::string(path));
}

// The caller's folders are tried before those of PATH. PathAppend strips a leading '/' of `name`,
// so it is looked for below each folder even then. Existence decides, not the execute permission,
// and `found` is untouched on failure.
bool PathFindOnPath(std::string_view name,
                    const std::vector<std::string>& folders,
                    std::string* found) {
  if (name.empty()) return false;
  std::vector<std::string> search = folders;
  std::string pathVariable = GetEnvironmentText("PATH");
  size_t start = 0;
  while (start <= pathVariable.size() && !pathVariable.empty()) {
    size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    // Empty entries of PATH, as in "/a::/b", are skipped.
    if (end > start) search.push_back(pathVariable.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& folder : search) {
    std::string candidate = PathMakeFull(PathAppend(folder, name));
    if (IsRegularOrOther(candidate)) {
      *found = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace platform
