#pragma once
// "RegServer" and "UnregServer": the class keys, the D-Bus activation file,
// the desktop entries, the ticket file type and the icons.
//
// Registration writes, in this order: the three classes and the type
// library under HKEY_CLASSES_ROOT (stopping at the first key that fails);
// the ticket file type ".qv" (a key that cannot be written is left out);
// then, under $XDG_DATA_HOME, the activation file of org.quorvale.QvPlayer,
// the desktop entries of the player and of Shellmate (the ticket opener
// beside the program), the MIME package of application/x-quorvale and the
// program's icons, after which the desktop's databases are updated; last,
// Shellmate becomes the default for tickets in mimeapps.list unless the user
// has a default for them already. Each file is written whole or not at all,
// and a failure does not stop the files after it.
//
// Removal takes the class keys, the type library and the activation file;
// the ticket file type, the MIME package, Shellmate's entry and the default
// line stay, as the file type does on the system the classes come from.
//
// Differences: the open command of tickets names Shellmate as it is built
// here, beside the program, and quotes it and its argument
// ("<folder>/shellmate" "%1"), so a folder with blanks works.
// Interfaces are described by the bus's introspection, not by type library
// keys, so only the library's own key is written.
#include <string>

#include "platform/com/HResult.h"

namespace app {

// On failure `*failed_path` (when given) names the file or key that could not
// be written; every file that was written stays whole.
HRESULT RegisterServer(std::string* failed_path = nullptr);
HRESULT UnregisterServer(std::string* failed_path = nullptr);

// Registration of the program at `program` (an absolute path) rather than
// the running one; Shellmate is looked for beside it.
HRESULT RegisterServerAt(const std::string& program, std::string* failed_path = nullptr);

}  // namespace app
