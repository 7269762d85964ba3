#pragma once
#include "platform/resources/DialogTemplate.h"

namespace platform::commdlg {

// The template `text` (a string with static storage), parsed at the first
// call; null, with a log line, when it does not parse.
const DialogTemplate* OwnTemplate(const char* text, const char* name);

}  // namespace platform::commdlg
