#pragma once
// Text operations on file-system paths, the counterparts of the shell's path
// functions for this system: '/' separates elements, the only root is "/",
// and names compare as the file system does (with case). Nothing here touches
// the disk unless its comment says so.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Resolves "." and ".." elements and repeated separators. ".." never climbs
// above the root; leading ".." elements of a relative path stay. A trailing
// separator stays; a relative path that resolves to nothing is ".".
std::string PathCanonicalize(std::string_view path);

// Joins with exactly one separator (a leading separator of `more` does not
// make it absolute) and resolves dot elements. An empty side gives the other.
std::string PathAppend(std::string_view path, std::string_view more);

// A trailing separator is added to a non-empty path that has none; removing
// one leaves the root alone.
void PathAddSeparator(std::string* path);
void PathRemoveSeparator(std::string* path);

// Drops the last element and the separator before it; the root stays.
void PathRemoveFileSpec(std::string* path);

// Offsets into `path`: the start of the file name, and the dot of its
// extension (npos when the name has none).
size_t PathFindFileName(std::string_view path);
size_t PathFindExtension(std::string_view path);

bool PathIsRelative(std::string_view path);
// Length of the root ("/"), or 0.
size_t PathSkipRoot(std::string_view path);

// The leading elements that both paths share, without a trailing separator
// (except the root itself).
std::string PathCommonPrefix(std::string_view a, std::string_view b);

// A relative path ("./x", "../x/y") that leads from `from` (a folder when
// `fromIsFolder`, else the folder of that file) to `to`. False when the two
// share no root.
bool PathRelativePathTo(std::string_view from,
                        bool fromIsFolder,
                        std::string_view to,
                        std::string* out);

// Wildcards '*' and '?' without regard to case, against the whole path or its
// file name; several patterns may be given separated by ';'.
bool PathMatchSpec(std::string_view path, std::string_view spec);

// Start of the command-line arguments: just after the first blank that is not
// inside double quotes; the text's length when there are none.
size_t PathFindArgs(std::string_view text);
// Cuts the arguments and the blank before them.
void PathRemoveArgs(std::string* text);

// Removes a trailing ",<number>" and returns the number (0 when none).
int PathParseIconLocation(std::string* text);

// Removes one pair of double quotes around the whole text; a lone quote
// character unquotes to the empty text.
void PathUnquoteSpaces(std::string* text);
// Puts the text in double quotes when it contains a blank.
void PathQuoteSpaces(std::string* text);

// A display form of at most `maxChars - 1` characters: the start of the path,
// "...", and the file name (itself shortened when it alone is too long).
std::string PathCompactPathEx(std::string_view path, size_t maxChars);
// A display form that `textWidth` measures at most `width` wide: the path
// when it fits, else as much of its start as fits, "..." and the file name
// with its separator. It is never shorter than "..." and that file name,
// even when those do not fit. The start is cut between characters.
std::string PathCompactPath(std::string_view path,
                            int width,
                            const std::function<int(std::string_view)>& textWidth);

// Replaces %NAME% with the variable's value; unknown names stay as written.
std::string ExpandEnvironmentStrings(std::string_view text);

// The variable's value, empty when unset.
std::string GetEnvironmentText(const char* name);

// The full form of a relative path against the current directory, dot
// elements resolved. Reads the current directory.
std::string PathMakeFull(std::string_view path);

// Looks for `name` in each folder of `folders`, then in the folders of PATH;
// the first existing file's full path. Reads the disk.
bool PathFindOnPath(std::string_view name,
                    const std::vector<std::string>& folders,
                    std::string* found);

// The current directory, empty when it cannot be read.
std::string CurrentDirectory();

}  // namespace platform
