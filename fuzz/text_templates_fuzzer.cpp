// The readers of the text resources: dialog templates, menus and
// accelerator tables, as a plug-in may add them. Input: one byte choosing
// the reader, then the text. A refusal says where (this file, a line the
// text has) and why; what is taken keeps the rules the readers promise.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/FuzzSupport.h"
#include "platform/resources/AcceleratorTable.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/MenuTemplate.h"

namespace {

constexpr std::string_view kFile = "fuzz.txt";

void CheckRefusal(const platform::ResourceParseError& error, std::string_view text) {
  fuzz::Check(error.file == kFile, "a refusal names the file");
  fuzz::Check(!error.message.empty(), "a refusal says why");
  const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  fuzz::Check(error.line >= 0 && error.line <= lines, "a refusal names a line of the text");
}

void CheckId(uint32_t id) {
  fuzz::Check(id >= 1 && id <= 0xFFFF, "a taken id is 1 to 65535");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  platform::ResourceParseError error;
  switch (data[0] % 3) {
    case 0: {
      const auto dialog = platform::ParseDialogTemplate(text, kFile, &error);
      if (!dialog) {
        CheckRefusal(error, text);
        break;
      }
      CheckId(dialog->id);
      // WM_COMMAND carries the low 16 bits: ids other than the static
      // labels' must differ there.
      std::set<uint16_t> seen;
      for (const auto& item : dialog->items) {
        fuzz::Check(platform::IsKnownDialogControlClass(item.className), "known control classes");
        if (item.id == 0xFFFFFFFF || item.id == 0xFFFF) continue;
        fuzz::Check(seen.insert(static_cast<uint16_t>(item.id)).second,
                    "control ids differ in their low 16 bits");
      }
      break;
    }
    case 1: {
      const auto menu = platform::ParseMenuTemplate(text, kFile, &error);
      if (!menu) {
        CheckRefusal(error, text);
        break;
      }
      CheckId(menu->id);
      break;
    }
    default: {
      const auto table = platform::ParseAcceleratorTable(text, kFile, &error);
      if (!table) {
        CheckRefusal(error, text);
        break;
      }
      CheckId(table->id);
      std::set<std::pair<int, int>> keys;
      for (const auto& entry : table->entries) {
        fuzz::Check(keys.insert({entry.fVirt, entry.key}).second, "each key is given once");
      }
      break;
    }
  }
  return 0;
}
