// loopdata.xml as found in a loop folder, read both ways the studio reads
// it: a draft (every frame element becomes a frame) and the plug-in form
// over the frames already known. Whatever loads must save in a form that
// loads back to the same records.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "data/model/CLoopItem.h"
#include "data/model/CStudioFrameItem.h"
#include "data/store/LoopDataStore.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/XmlDepth.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

// Folder names start with this id: 7-draft and 7 hold the raw input, 7-a and 7-b hold what the
// store saved.
constexpr DWORD kLoop = 7;

// Lies below the data folder that LLVMFuzzerInitialize puts in XDG_DATA_HOME. WriteInput and
// WithinReadBounds build their paths from it, so the two settings must change together.
fs::path LoopsFolder() {
  return fs::path(fuzz::ScratchFolder()) / "data/Quorvale/Loops";
}

// The suffix picks the folder and so the reader that gets the bytes. Truncating matters because
// the folders outlive a run: a short input must not keep the tail of a longer one before it.
void WriteInput(const char* suffix, const uint8_t* data, size_t size) {
  const fs::path folder = LoopsFolder() / (std::to_string(kLoop) + suffix);
  fs::create_directories(folder);
  std::ofstream out(folder / CLoopDataStore::kLoopDataFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fuzz::Check(static_cast<bool>(out), "the input file is written");
}

// Every field loopdata.xml carries, in one comparable text.
std::string Describe(const CLoopItem& loop, const CStudioFrameList& frames) {
  // The next frame id is part of the text, so a save that lost or advanced it would show up even
  // when all the frames match.
  std::string text = loop.GetCaption().str() + "|" + loop.GetKeywords().str() + "|" +
                     loop.GetDescription().str() + "|" + std::to_string(loop.GetNextFrameID());
  for (const auto& f : frames) {
    if (!f) continue;
    text +=
        "\n" + std::to_string(f->GetLocalId()) + (f->IsNotOnService() ? " new" : " live") +
        " order=" + std::to_string(f->GetOrderNum()) + " desc=" + f->GetCaption().str() +
        " author=" + f->GetAuthorName().str() + " created=" + std::to_string(f->GetCreationDate()) +
        " flags=" + std::to_string(f->GetFlags()) + " action=" + f->GetUrl().str() +
        " save=" + std::to_string(f->IsSaveable()) + " rot=" + std::to_string(f->GetRotation()) +
        " mods=" + std::to_string(f->GetLocalModify()) + "/" + std::to_string(f->GetZoomModify()) +
        "/" + std::to_string(f->GetThumbModify()) + " imf=" + std::to_string(f->IsMyFrame()) +
        " thumb=" + f->GetThumbnailPath().str() + " zoom=" + f->GetZoomImagePath().str() +
        " frameid=" + std::to_string(f->GetFrameId());
    // Plug-in data is taken by index until the first index that has none, so a changed order or
    // number of entries makes the texts differ as well as a changed value.
    CString name, data;
    for (int i = 0; f->GetPluginDataAt(i, name, data); ++i)
      text += " [" + name.str() + "=" + data.str() + "]";
  }
  return text;
}

// One full set of records for the store to fill or save. The loop id is set at once because Load
// and Save hand over only the loop and a suffix, never an id of their own.
struct Draft {
  CLoopItem loop;
  CStudioFrameList frames;
  CStudioFrameList deleted;
  Draft() { loop.SetLocalId(kLoop); }
};

bool Load(Draft& draft, const char* suffix) {
  return CLoopDataStore::Instance()->LoadLoopData(&draft.loop, &draft.frames, &draft.deleted,
                                                  suffix);
}

bool Save(Draft& draft, const char* suffix) {
  return CLoopDataStore::Instance()->SaveLoopData(&draft.loop, &draft.frames, &draft.deleted,
                                                  suffix, false);
}

// Looks at the saved file itself, not at the records, because the limits count bytes, depth and
// attributes of the text. An empty answer from XmlBoundsProblem means that no bound is passed.
bool WithinReadBounds(const char* suffix) {
  std::ifstream in(LoopsFolder() / (std::to_string(kLoop) + suffix) / CLoopDataStore::kLoopDataFile,
                   std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() <= CLoopDataStore::kMaxLoopDataSize &&
         XmlBoundsProblem(
             text, XmlBounds{CLoopDataStore::kMaxXmlDepth, CLoopDataStore::kMaxXmlElementAttributes,
                             CLoopDataStore::kMaxXmlAttributes})
             .empty();
}

// Takes the input through three generations: loaded is saved to 7-a, again is read from there and
// saved to 7-b, and third is read from that. Only the last two are compared field by field.
void CheckDraft() {
  Draft loaded;
  // A marker set before the load: if a refused file had already changed the loop, the caption
  // would no longer read "kept".
  loaded.loop.SetCaption("kept");
  if (!Load(loaded, "-draft")) {
    fuzz::Check(
        loaded.frames.empty() && loaded.deleted.empty() && loaded.loop.GetCaption().str() == "kept",
        "a refused file leaves the records as they were");
    return;
  }
  // The first save may normalise what the parser took apart; from then on
  // saving and loading must change nothing.
  fuzz::Check(Save(loaded, "-a"), "a loaded draft saves");
  // Thousands of bare frame elements save as far more: past the bounds
  // every reader keeps, the saved file is not expected to load.
  if (!WithinReadBounds("-a")) return;
  // A fresh Draft for each load, so that records left from the load before cannot stand in for
  // ones the file failed to give.
  Draft again;
  fuzz::Check(Load(again, "-a"), "a saved draft loads");
  // Only the number of frames is compared here, since the texts may still differ after the first
  // save.
  fuzz::Check(again.frames.size() == loaded.frames.size(), "every saved frame loads back");
  fuzz::Check(Save(again, "-b"), "a reloaded draft saves");
  Draft third;
  fuzz::Check(Load(third, "-b"), "a draft saved twice loads");
  fuzz::Check(Describe(third.loop, third.frames) == Describe(again.loop, again.frames),
              "saved frames load back unchanged");
  // Describe is given just the live list, so the deleted frames are compared by number alone.
  fuzz::Check(third.deleted.size() == again.deleted.size(), "deleted frames load back");
}

// Sets up three known frames with ids 1 to 3 and loads the input over them. An input that
// describes five frames must still leave three.
void CheckPluginForm() {
  Draft known;
  for (DWORD id = 1; id <= 3; ++id) {
    auto frame = std::make_unique<CStudioFrameItem>();
    frame->SetLocalId(id, false);
    frame->SetOrderNum(id);
    known.frames.push_back(std::move(frame));
  }
  // The result is not looked at, because the count must stay at three whether the file is taken or
  // refused.
  Load(known, "");
  fuzz::Check(known.frames.size() == 3, "the plug-in form adds no frames");
}

}  // namespace

// libFuzzer calls this once, before the first input. The folders are redirected first, so that the
// settings key opened below and the later loads and saves come after the change of environment.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = fuzz::ScratchFolder();
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("QV_MACHINE_DIR", (root / "machine").c_str(), 1);
  fs::create_directories(LoopsFolder());
  RegKey settings(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  return 0;
}

// The same bytes go to both folders, as either reader may meet any file. Both are rewritten for
// every input, so no result depends on the input before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput("-draft", data, size);
  WriteInput("", data, size);
  CheckDraft();
  CheckPluginForm();
  return 0;
}
