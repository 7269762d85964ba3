#pragma once
// Which addresses the embedded browser may open: http, https, mailto and the
// program's own qv scheme (any case), and the empty page "about:blank".
// Everything else (file, data, javascript, ftp, custom schemes, text without
// a scheme) is refused, so neither a page nor a caller can make the view
// read local files or run a script URL.
#include <string_view>

namespace platform::webview {

bool IsOpenableUrl(std::string_view url);
// A qv: address (any case): one of the program's commands, which no engine
// loads.
bool IsProgramCommand(std::string_view url);

}  // namespace platform::webview
