/*
 * Keeps one folder per loop, and one per suffixed variant of it, under the app data folder, with
 * an XML file for the loop and its frames beside three folders of images. Work on the XML file and
 * the folders starts by opening the folder chain step by step and then acts on names relative to
 * the open descriptor. Saving builds a TinyXML tree, prints it to a string and hands that to the
 * file writer. Loading reverses this: bounded read, UTF-8 repair, shape check, parse, then changes
 * to the caller's objects. A non-empty suffix marks a draft, whose frames are created on load,
 * while a live loop's frames must already be in the list.
 */
#include "data/store/LoopDataStore.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/model/CLoopItem.h"
#include "data/model/CStudioFrameItem.h"
#include "data/store/XmlWhitespace.h"
#include "foundation/AppFolders.h"
#include "foundation/FolderHelpers.h"
#include "foundation/XmlDepth.h"
#include "foundation/log/Logger.h"
#include "platform/files/FolderWalk.h"
#include "platform/files/SafeFileWriter.h"

namespace {

constexpr const char* kLoopsFolder = "Loops";
constexpr const char* kImageFolders[] = {"Thumbs", "Zooms", "Originals"};
// Temporaries of earlier versions, which a cut-short write may have left.
constexpr const char* kOldTempPrefix = ".qvtmp.";

using platform::files::CreateFolder;
using platform::files::OpenFolderAt;
using platform::files::UniqueFd;
using Fd = UniqueFd;

// Null counts as valid and means no suffix. A slash is refused because the suffix becomes part of
// a single folder name, and a slash would turn that name into a path of several steps.
bool ValidSuffix(const char* suffix) {
  return !suffix || std::strchr(suffix, '/') == nullptr;
}

// Ids are printed as signed 32-bit numbers, so 4294967295 gives "-1". Changing the cast would make
// folders already on disk unreachable. Since the name begins with a number, no suffix can turn it
// into "." or "..".
std::string LoopFolderName(DWORD loopId, const char* suffix) {
  return std::to_string(static_cast<int32_t>(loopId)) + (suffix ? suffix : "");
}

// Null for a kind outside 0 to 2. Callers pass that null on to OpenLoopFolder, which then stops at
// the loop folder itself.
const char* ImageFolder(int kind) {
  return kind >= 0 && kind < 3 ? kImageFolders[kind] : nullptr;
}

// The loops folder, the loop folder and, when given, one image folder of
// it, each opened inside the one before without following a link.
Fd OpenLoopFolder(DWORD loopId, const char* suffix, const char* imageFolder, CreateFolder create) {
  if (!ValidSuffix(suffix)) return Fd();
  const CString data = GetAppDataFolder();
  if (data.IsEmpty()) return Fd();
  // This open lacks O_NOFOLLOW, so the app data folder may itself be reached through a link; the
  // stricter rule starts one level below it.
  Fd base(open(data.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.Valid()) return Fd();
  Fd loops = OpenFolderAt(base.Get(), kLoopsFolder, create);
  if (!loops.Valid()) return Fd();
  Fd folder = OpenFolderAt(loops.Get(), LoopFolderName(loopId, suffix).c_str(), create);
  // An invalid descriptor is returned here as well, so callers have to test Valid() before using
  // the result.
  if (!folder.Valid() || !imageFolder) return folder;
  return OpenFolderAt(folder.Get(), imageFolder, create);
}

bool IsRegularFileAt(int folder, const char* name) {
  struct stat st {};
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Copies are flushed as saves are: the source may be deleted right after.
bool CopyFileAt(int sourceFolder, const char* name, int targetFolder) {
  // The type is checked on the opened descriptor and not on the name, so the file that was checked
  // is the file that gets copied even if the name is replaced in between.
  Fd source(openat(sourceFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  return source.Valid() && fstat(source.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
         platform::files::CopyFileTo(source.Get(), targetFolder, name).ok();
}

// The plain files of a folder (no links, no folders, no leftovers of an
// interrupted write), in name order.
std::vector<std::string> ListFiles(int folder) {
  std::vector<platform::files::FolderEntry> entries;
  (void)platform::files::ListFolder(folder, entries);
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    // Two kinds of leftovers are skipped: names with the old prefix, matched here by hand, and
    // names the current writer recognises as its own.
    if (std::strncmp(entry.name.c_str(), kOldTempPrefix, std::strlen(kOldTempPrefix)) == 0 ||
        platform::files::IsTemporaryName(entry.name) || !entry.IsPlainFile()) {
      continue;
    }
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A lone "/" is kept, hence the size test. The slash has to go before a delete: with it, the
// system would resolve a link in the last place of the path to the link's target.
std::string WithoutTrailingSlash(CString path) {
  std::string text = path.str();
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

// Empties an image folder after its path was checked to be a real folder
// inside the loops folder.
bool EmptyFolder(const Fd& checked, const CString& path) {
  // `checked` is only a proof that OpenLoopFolder reached the folder; the deletion itself works by
  // path. FALSE differs from the TRUE used for a whole loop folder: the image folder has to
  // remain, since callers go on copying into its open descriptor.
  return checked.Valid() && DeletePathTree(WithoutTrailingSlash(path).c_str(), FALSE);
}

// Missing or non-numeric text gives 0 and trailing characters are ignored, so "12px" gives 12.
// Values outside int are clamped: "3000000000" becomes 2147483647. Callers therefore can't tell an
// absent attribute from a stored 0.
int AtoiLike(const char* text) {
  if (!text) return 0;
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// What the parser is given at most.
XmlBounds XmlShapeBounds() {
  return XmlBounds{CLoopDataStore::kMaxXmlDepth, CLoopDataStore::kMaxXmlElementAttributes,
                   CLoopDataStore::kMaxXmlAttributes};
}

// The node as TinyXML prints it in one line.
std::string PrintNode(const TiXmlNode& node) {
  // Stream printing drops indentation and line breaks. PluginContent compares this output with the
  // original text and PluginData returns it, so both must use the same form.
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  node.Accept(&printer);
  return printer.Str();
}

// Plug-in data goes into the file as an element when it is exactly one
// element as TinyXML prints it, so that it reads back as the same text;
// anything else goes in as text, which reads back unchanged.
TiXmlNode* PluginContent(const CString& data) {
  // The bounds are tested before parsing because TinyXML descends into nested elements
  // recursively, and deep nesting would use up the stack.
  const std::string text = ValidUtf8(data.str());
  if (XmlBoundsProblem(text, XmlShapeBounds()).empty()) {
    TiXmlDocument parsed;
    parsed.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = parsed.RootElement();
    // Comparing the printed form catches markup that is valid but spelled differently. "<a />" is
    // stored as an element, while "<a/>" is stored as text, because TinyXML would print it with
    // the extra space.
    if (!parsed.Error() && root && parsed.FirstChild() == root && !root->NextSibling() &&
        PrintNode(*root) == text) {
      // The parsed document owns its root and frees it on return, so the caller gets a copy.
      // LinkEndChild then takes ownership of whichever node comes back.
      return root->Clone();
    }
  }
  return new TiXmlText(text.c_str());
}

// What a "plugin" element holds: the text of a text node, the printed
// markup of anything else.
CString PluginData(const TiXmlNode& content) {
  if (const TiXmlText* text = content.ToText()) return CString(text->Value());
  return CString(PrintNode(content));
}

// Unsigned ids above INT_MAX are written as negative numbers: 3000000000 goes out as -1294967296.
// AtoiLike reads that without clamping, and the cast to DWORD restores 3000000000.
void SetIntAttribute(TiXmlElement& element, const char* name, long long value) {
  element.SetAttribute(name, static_cast<int>(static_cast<int32_t>(value)));
}

// Builds an unattached element that the caller must link into a tree. With `full` false only the
// ids, the order and the plug-in data are written, which is what FindFrame needs to match the
// element to a live frame. Several fields are left out when zero or empty, and on load a missing
// attribute leaves the frame's value alone.
TiXmlElement* FrameElement(const CStudioFrameItem& frame, bool full) {
  auto* element = new TiXmlElement("frame");
  if (frame.GetLocalId() != 0) SetIntAttribute(*element, "id", frame.GetLocalId());
  if (full) SetIntAttribute(*element, "onserver", frame.IsStored() ? 1 : 0);
  if (frame.GetFrameId() != 0) SetIntAttribute(*element, "frameid", frame.GetFrameId());
  SetIntAttribute(*element, "order", frame.GetOrderNum());
  if (full) {
    element->SetAttribute("desc", frame.GetCaption().GetString());
    if (!frame.GetAuthorName().IsEmpty())
      element->SetAttribute("author", frame.GetAuthorName().GetString());
    if (frame.GetCreationDate() != 0) SetIntAttribute(*element, "created", frame.GetCreationDate());
    // The attribute names are the file format and don't all match the getters: "modified" carries
    // the flags, and "action" below carries the URL. ApplyFrameAttributes has to use the same
    // pairs.
    if (frame.GetFlags() != 0) SetIntAttribute(*element, "modified", frame.GetFlags());
    if (!frame.GetUrl().IsEmpty()) element->SetAttribute("action", frame.GetUrl().GetString());
    SetIntAttribute(*element, "saveprint", frame.IsSaveable() ? 1 : 0);
    if (frame.GetRotation() > 0) SetIntAttribute(*element, "rotation", frame.GetRotation());
    SetIntAttribute(*element, "localmodify", frame.GetLocalModify());
    SetIntAttribute(*element, "zoommodify", frame.GetZoomModify());
    SetIntAttribute(*element, "thumbmodify", frame.GetThumbModify());
    SetIntAttribute(*element, "imf", frame.IsMyFrame() ? 1 : 0);
    const std::pair<CString, const char*> images[] = {{frame.GetThumbnailPath(), "thumb"},
                                                      {frame.GetZoomImagePath(), "zoom"}};
    for (const auto& [path, type] : images) {
      if (path.IsEmpty()) continue;
      auto* img = new TiXmlElement("img");
      img->SetAttribute("src", path.GetString());
      img->SetAttribute("type", type);
      element->LinkEndChild(img);
    }
  }
  if (frame.GetPluginDataCount() > 0) {
    auto* plugins = new TiXmlElement("plugins");
    CString name;
    CString data;
    // GetPluginDataAt ends the loop by returning false once the index is past the last entry;
    // until then it fills `name` and `data` anew.
    for (int i = 0; frame.GetPluginDataAt(i, name, data); ++i) {
      auto* plugin = new TiXmlElement("plugin");
      plugin->SetAttribute("name", name.GetString());
      plugin->LinkEndChild(PluginContent(data));
      plugins->LinkEndChild(plugin);
    }
    element->LinkEndChild(plugins);
  }
  return element;
}

// Applies what the element holds and leaves everything else in the frame as it was. "id" and
// "onserver" are not handled here, as LoadLoopData needs them earlier to find or create the frame.
// Unknown attributes and elements are ignored.
void ApplyFrameAttributes(const TiXmlElement& element, CStudioFrameItem& frame, bool draft) {
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    const std::string name = a->Name();
    const char* value = a->Value();
    if (name == "rotation") {
      frame.SetRotation(static_cast<SHORT>(AtoiLike(value)));
    } else if (name == "order") {
      frame.SetOrderNum(static_cast<DWORD>(AtoiLike(value)));
    } else if (name == "desc") {
      frame.SetCaption(value);
    } else if (name == "author") {
      frame.SetAuthorName(value);
    } else if (name == "created") {
      frame.SetCreationDate(AtoiLike(value));
    } else if (name == "modified") {
      frame.SetFlags(AtoiLike(value));
    } else if (name == "action") {
      frame.SetUrl(value);
    } else if (name == "saveprint") {
      frame.SetSaveable(AtoiLike(value) == 1);
    } else if (name == "localmodify") {
      frame.SetLocalModify(AtoiLike(value));
    } else if (name == "zoommodify") {
      frame.SetZoomModify(AtoiLike(value));
    } else if (name == "thumbmodify") {
      frame.SetThumbModify(AtoiLike(value));
    } else if (name == "imf") {
      frame.SetMyFrame(AtoiLike(value) == 1);
    } else if (name == "frameid" && draft) {
      // A draft keeps the service ids of the live loop's frames.
      frame.SetFrameId(static_cast<DWORD>(AtoiLike(value)));
    }
  }
  for (const TiXmlElement* child = element.FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    const std::string name = child->Value();
    if (name == "img") {
      const char* type = child->Attribute("type");
      const char* src = child->Attribute("src");
      if (!type) continue;
      if (std::strcmp(type, "thumb") == 0) frame.SetThumbnailPath(src ? src : "");
      if (std::strcmp(type, "zoom") == 0) frame.SetZoomImagePath(src ? src : "");
    } else if (name == "plugins") {
      for (const TiXmlElement* plugin = child->FirstChildElement(); plugin;
           plugin = plugin->NextSiblingElement()) {
        const char* pluginName = plugin->Attribute("name");
        // Only the first child node counts, as the writer links exactly one. A "plugin" element
        // with no name or no content is skipped.
        if (pluginName && plugin->FirstChild())
          frame.SetPluginData(pluginName, PluginData(*plugin->FirstChild()));
      }
    }
  }
}

// The frame of the list that an element of the plug-in form belongs to.
CStudioFrameItem* FindFrame(CStudioFrameList& frames, DWORD id, DWORD order) {
  // `order` counts from 1, so order 3 looks at frames[2]. This is a shortcut for a list still in
  // its saved sequence; the id must match as well, otherwise the scan below decides.
  if (id != 0 && order != 0 && order <= frames.size()) {
    CStudioFrameItem* atOrder = frames[order - 1].get();
    if (atOrder && atOrder->GetLocalId() == id) return atOrder;
  }
  // The frame may have moved since the save, so the id alone decides here, and the first match
  // wins.
  for (const auto& frame : frames) {
    if (frame && frame->GetLocalId() == id) return frame.get();
  }
  return nullptr;
}

// The child elements of `list` up to the first that is not a "frame".
template <class F>
void ForEachFrameElement(const TiXmlElement& list, F&& visit) {
  for (const TiXmlElement* e = list.FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (strcasecmp(e->Value(), "frame") != 0) break;
    visit(*e);
  }
}

// Reads the whole of loopdata.xml into `text`; false when it is missing
// (`reason` empty) or refused: not a plain file, too large, unreadable or
// holding a NUL byte.
bool ReadLoopDataFile(int folder, std::string& text, std::string& reason) {
  reason.clear();
  Fd file(openat(folder, CLoopDataStore::kLoopDataFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // errno has to be read directly after the open, before another call can change it. A missing
  // file is normal and leaves `reason` empty, which keeps LoadLoopData from logging an error.
  if (!file.Valid() && errno == ENOENT) return false;
  struct stat st {};
  if (!file.Valid() || fstat(file.Get(), &st) != 0) {
    reason = "cannot be opened";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "is not a plain file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > CLoopDataStore::kMaxLoopDataSize) {
    reason = "is larger than the limit";
    return false;
  }
  text.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(file.Get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      reason = "cannot be read";
      return false;
    }
    text.append(buffer, static_cast<size_t>(got));
    // The size is checked again while reading because the file can grow after fstat. A file of
    // exactly the limit passes both checks.
    if (text.size() > CLoopDataStore::kMaxLoopDataSize) {
      reason = "is larger than the limit";
      return false;
    }
  }
  // The parser takes a C string and would stop at the first NUL, silently dropping the frames
  // behind it.
  if (text.find('\0') != std::string::npos) {
    reason = "holds a NUL byte";
    return false;
  }
  return true;
}

}  // namespace

CLoopDataStore* CLoopDataStore::Instance() {
  static CLoopDataStore store;
  return &store;
}

// Returns a path ending in a slash, or an empty string when the suffix is invalid or there is no
// data folder. The path comes back even if creating the folder failed, so a result doesn't prove
// that the folder exists.
CString CLoopDataStore::GetLoopFolder(DWORD loopId, const char* suffix, bool create) {
  if (!ValidSuffix(suffix)) return CString();
  const CString data = GetAppDataFolder();
  if (data.IsEmpty()) return CString();
  if (create) OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kYes);
  return data + "/" + kLoopsFolder + "/" + CString(LoopFolderName(loopId, suffix)) + "/";
}

// Asking for a path also creates the folders leading to it, so a caller can write there directly.
// Loop 5, no suffix, frame 7 and kind 1 give "Loops/5/Zooms/7" below the data folder. A kind out
// of range gives a name directly in the loop folder.
CString CLoopDataStore::GetFrameImagePath(DWORD loopId,
                                          const char* suffix,
                                          DWORD frameId,
                                          int kind) {
  CString path = GetLoopFolder(loopId, suffix, true);
  if (path.IsEmpty()) return path;
  if (const char* folder = ImageFolder(kind)) {
    OpenLoopFolder(loopId, suffix, folder, CreateFolder::kYes);
    path += CString(folder) + "/";
  }
  return path + CString(std::to_string(static_cast<int32_t>(frameId)));
}

bool CLoopDataStore::IsInImageFolder(DWORD loopId, int kind, const char* path, const char* suffix) {
  CString folder = GetLoopFolder(loopId, suffix, false);
  if (folder.IsEmpty() || !path) return false;
  if (const char* image = ImageFolder(kind)) folder += CString(image) + "/";
  // The trailing slash of `folder` is part of the comparison; without it a path in the folder of
  // loop 12 would also match loop 1.
  return CString(path).Find(folder) >= 0;
}

bool CLoopDataStore::HasLoopData(DWORD loopId, const char* suffix) {
  Fd folder = OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kNo);
  return folder.Valid() && IsRegularFileAt(folder.Get(), kLoopDataFile);
}

// With `xmlOnly` the images stay, and a file that is already missing gives false. Without it the
// whole folder goes, and a folder that is already missing counts as success.
bool CLoopDataStore::DeleteLoopData(DWORD loopId, const char* suffix, bool xmlOnly) {
  if (!ValidSuffix(suffix)) return false;
  if (xmlOnly) {
    Fd folder = OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kNo);
    return folder.Valid() && unlinkat(folder.Get(), kLoopDataFile, 0) == 0;
  }
  const CString data = GetAppDataFolder();
  if (data.IsEmpty()) return false;
  Fd base(open(data.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.Valid()) return false;
  Fd loops = OpenFolderAt(base.Get(), kLoopsFolder);
  if (!loops.Valid()) return errno == ENOENT;
  const std::string name = LoopFolderName(loopId, suffix);
  struct stat st {};
  if (fstatat(loops.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // A link or plain file standing where the folder should be is removed itself; what a link points
  // to stays untouched.
  if (!S_ISDIR(st.st_mode)) return unlinkat(loops.Get(), name.c_str(), 0) == 0;
  return DeletePathTree(WithoutTrailingSlash(GetLoopFolder(loopId, suffix, false)).c_str(), TRUE);
}

void CLoopDataStore::DeleteFrameImages(DWORD loopId, DWORD frameId, int kind, const char* suffix) {
  const std::string name = std::to_string(static_cast<int32_t>(frameId));
  const auto deleteOne = [&](int one) {
    // An image folder is created here if it is missing, and the result of the unlink is ignored,
    // so deleting an image that doesn't exist passes silently.
    Fd folder = OpenLoopFolder(loopId, suffix, ImageFolder(one), CreateFolder::kYes);
    if (folder.Valid()) unlinkat(folder.Get(), name.c_str(), 0);
  };
  if (kind == kAllImages) {
    for (int one = kThumbImage; one <= kOriginalImage; ++one)
      deleteOne(one);
  } else {
    deleteOne(kind);
  }
}

// Copies the originals of a suffixed folder into the plain loop folder, the opposite direction to
// CopyLoopFolder. One failed file doesn't stop the rest, but makes the result false.
bool CLoopDataStore::CopyOriginalsFolder(DWORD loopId,
                                         const char* suffix,
                                         bool emptyTarget,
                                         bool deleteSource) {
  // A suffix is required: without one, source and target would be the same folder, and
  // `emptyTarget` would erase the files about to be copied.
  if (!suffix || !*suffix || !ValidSuffix(suffix)) return false;
  const char* originals = kImageFolders[kOriginalImage];
  Fd source = OpenLoopFolder(loopId, suffix, originals, CreateFolder::kNo);
  if (!source.Valid()) return false;
  Fd target = OpenLoopFolder(loopId, "", originals, CreateFolder::kYes);
  if (!target.Valid()) return false;
  if (emptyTarget) EmptyFolder(target, GetLoopFolder(loopId, "", false) + originals);

  bool copied = true;
  for (const std::string& name : ListFiles(source.Get())) {
    if (!CopyFileAt(source.Get(), name.c_str(), target.Get())) {
      GetLogger()->Error("Failed to copy original [%s] of loop %d", name.c_str(),
                         static_cast<int>(loopId));
      copied = false;
    }
  }
  // The source is the only copy of what failed to copy: keep it then.
  if (deleteSource && copied) EmptyFolder(source, GetLoopFolder(loopId, suffix, false) + originals);
  return copied;
}

// Makes the suffixed folder from the plain one: the XML file and the originals are copied, while
// the thumbnail and zoom folders are only created. A loop without originals is no failure.
// Progress covers 0 to 50, leaving the other half to the caller.
bool CLoopDataStore::CopyLoopFolder(DWORD loopId, const char* suffix, IProgressSink* progress) {
  const auto report = [&](int percent) {
    if (progress) progress->SetProgress(percent);
  };
  Fd source;
  // With a missing, empty or invalid suffix `source` stays invalid, so the check below ends the
  // call before a folder could be copied onto itself.
  if (suffix && *suffix && ValidSuffix(suffix))
    source = OpenLoopFolder(loopId, "", nullptr, CreateFolder::kNo);
  if (!source.Valid() || !IsRegularFileAt(source.Get(), kLoopDataFile)) {
    report(50);
    return false;
  }
  Fd target = OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kYes);
  for (int kind : {kThumbImage, kZoomImage})
    OpenLoopFolder(loopId, suffix, ImageFolder(kind), CreateFolder::kYes);
  bool copied = target.Valid() && CopyFileAt(source.Get(), kLoopDataFile, target.Get());

  const char* originals = kImageFolders[kOriginalImage];
  Fd targetOriginals = OpenLoopFolder(loopId, suffix, originals, CreateFolder::kYes);
  // Originals left from an earlier copy are removed first; otherwise frames since deleted from the
  // loop would still have files here.
  EmptyFolder(targetOriginals, GetLoopFolder(loopId, suffix, false) + originals);
  Fd sourceOriginals = OpenLoopFolder(loopId, "", originals, CreateFolder::kNo);
  if (sourceOriginals.Valid()) {
    const std::vector<std::string> names = ListFiles(sourceOriginals.Get());
    const int count = static_cast<int>(names.size());
    for (int i = 0; i < count; ++i) {
      if (!targetOriginals.Valid() ||
          !CopyFileAt(sourceOriginals.Get(), names[i].c_str(), targetOriginals.Get())) {
        GetLogger()->Error("Failed to copy original [%s] of loop %d", names[i].c_str(),
                           static_cast<int>(loopId));
        copied = false;
      }
      // With 4 files this reports 0, 12, 25 and 37; the call after the loop supplies the final 50,
      // also when there was nothing to copy.
      report(i * 50 / count);
    }
  }
  report(50);
  return copied;
}

// Writes the full form, or with `pluginOnly` just the frames that carry plug-in data. Null entries
// in the lists are skipped.
bool CLoopDataStore::SaveLoopData(const CLoopItem* loop,
                                  const CStudioFrameList* frames,
                                  const CStudioFrameList* deleted,
                                  const char* suffix,
                                  bool pluginOnly) {
  if (!loop || !frames || !ValidSuffix(suffix)) return false;
  const DWORD loopId = loop->GetLocalId();
  if (pluginOnly) {
    const bool any = std::any_of(frames->begin(), frames->end(), [](const auto& frame) {
      return frame && frame->GetPluginDataCount() > 0;
    });
    // With no plug-in data left, an old file would bring removed data back on the next load, so it
    // is deleted. The result is false although nothing failed: it means that no file was written.
    if (!any) {
      if (HasLoopData(loopId, suffix)) DeleteLoopData(loopId, suffix, true);
      return false;
    }
  }

  std::string text;
  {
    // TinyXML's white space setting is global to the process, so the guard is confined to this
    // block. It has to cover the parse in PluginContent too, where condensing would change runs of
    // spaces before the comparison.
    CXmlWhitespaceGuard whitespace(false);
    TiXmlDocument document;
    // Nodes made with new are not freed here: each LinkEndChild hands its node to the parent, and
    // the document frees the whole tree.
    auto* root = new TiXmlElement("loop");
    SetIntAttribute(*root, "id", loopId);
    if (!pluginOnly) {
      root->SetAttribute("name", loop->GetCaption().GetString());
      if (!loop->GetKeywords().IsEmpty())
        root->SetAttribute("tags", loop->GetKeywords().GetString());
      if (!loop->GetDescription().IsEmpty())
        root->SetAttribute("desc", loop->GetDescription().GetString());
      SetIntAttribute(*root, "NextFrameID", loop->GetNextFrameID());
    }
    document.LinkEndChild(root);
    if (!frames->empty()) {
      auto* list = new TiXmlElement("frames");
      for (const auto& frame : *frames) {
        if (!frame || (pluginOnly && frame->GetPluginDataCount() == 0)) continue;
        list->LinkEndChild(FrameElement(*frame, !pluginOnly));
      }
      root->LinkEndChild(list);
    }
    if (!pluginOnly && deleted && !deleted->empty()) {
      auto* list = new TiXmlElement("deleteframes");
      for (const auto& frame : *deleted) {
        // For deleted frames only the local id is kept, so an entry without one would carry no
        // information.
        if (!frame || frame->GetLocalId() == 0) continue;
        auto* element = new TiXmlElement("frame");
        SetIntAttribute(*element, "id", frame->GetLocalId());
        list->LinkEndChild(element);
      }
      root->LinkEndChild(list);
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    text = printer.Str();
  }

  Fd folder = OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kYes);
  const platform::files::FileResult written =
      folder.Valid() ? platform::files::WriteFileAt(folder.Get(), kLoopDataFile, text)
                     : platform::files::FileResult::Failure(errno);
  if (!written) {
    GetLogger()->Error("Failed to write %s of loop %d%s: %s", kLoopDataFile,
                       static_cast<int>(loopId), suffix ? suffix : "", written.Message().c_str());
  }
  return written.ok();
}

// Each refusal comes before the first setter, so a false result leaves the loop and both lists as
// they were. Loaded draft frames and deleted frames are appended; the lists are not cleared first.
bool CLoopDataStore::LoadLoopData(CLoopItem* loop,
                                  CStudioFrameList* frames,
                                  CStudioFrameList* deleted,
                                  const char* suffix) {
  if (!loop || !frames) return false;
  const DWORD loopId = loop->GetLocalId();
  Fd folder = OpenLoopFolder(loopId, suffix, nullptr, CreateFolder::kNo);
  if (!folder.Valid()) return false;
  std::string text;
  std::string reason;
  if (!ReadLoopDataFile(folder.Get(), text, reason)) {
    if (!reason.empty())
      GetLogger()->Error("Refused %s of loop %d%s: the file %s", kLoopDataFile,
                         static_cast<int>(loopId), suffix ? suffix : "", reason.c_str());
    return false;
  }
  // Repaired rather than refused: a draft saved with stray bytes in a
  // caption is still the user's work.
  text = ValidUtf8(text);
  // Checked after the repair, so that the text measured is exactly the text parsed.
  const std::string problem = XmlBoundsProblem(text, XmlShapeBounds());
  if (!problem.empty()) {
    GetLogger()->Error("Refused %s of loop %d%s: it %s", kLoopDataFile, static_cast<int>(loopId),
                       suffix ? suffix : "", problem.c_str());
    return false;
  }

  // Must be in force before Parse, or runs of spaces in plug-in text would be condensed and not
  // read back as saved.
  CXmlWhitespaceGuard whitespace(false);
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = document.RootElement();
  if (document.Error() || !root) {
    GetLogger()->Error("Refused %s of loop %d%s: %s (line %d, column %d)", kLoopDataFile,
                       static_cast<int>(loopId), suffix ? suffix : "",
                       document.Error() ? document.ErrorDesc() : "no root element",
                       document.ErrorRow(), document.ErrorCol());
    return false;
  }

  const bool draft = suffix && *suffix;
  if (const char* name = root->Attribute("name")) loop->SetCaption(name);
  if (const char* tags = root->Attribute("tags")) loop->SetKeywords(tags);
  if (const char* desc = root->Attribute("desc")) loop->SetDescription(desc);
  // Read before the frames, since a draft frame without an id takes its number from this counter.
  // A missing or zero value keeps the loop's own counter.
  if (const int next = AtoiLike(root->Attribute("NextFrameID")); next != 0)
    loop->SetNextFrameID(static_cast<DWORD>(next));

  bool added = false;
  for (const TiXmlElement* child = root->FirstChildElement(); child;
       child = child->NextSiblingElement()) {
    if (strcasecmp(child->Value(), "frames") == 0) {
      ForEachFrameElement(*child, [&](const TiXmlElement& element) {
        const DWORD order = static_cast<DWORD>(AtoiLike(element.Attribute("order")));
        const DWORD id = static_cast<DWORD>(AtoiLike(element.Attribute("id")));
        const int onServer = AtoiLike(element.Attribute("onserver"));
        CStudioFrameItem* frame = nullptr;
        if (!draft) {
          frame = FindFrame(*frames, id, order);
          // An element with no matching live frame is dropped: the file adds details to a live
          // loop but never adds frames to it.
          if (!frame) return;
        } else {
          auto fresh = std::make_unique<CStudioFrameItem>();
          if (id != 0) {
            // The second argument is the inverse of "onserver", so an element lacking that
            // attribute is treated as not stored on the server.
            fresh->SetLocalId(id, onServer == 0);
          } else {
            // The counter is raised first and then used: at 7 it becomes 8 and the frame gets id
            // 8. The next frame without an id gets 9, so the two stay distinct.
            loop->SetNextFrameID(loop->GetNextFrameID() + 1);
            fresh->SetLocalId(loop->GetNextFrameID(), true);
          }
          fresh->SetLoopId(loopId);
          // The raw pointer is taken before the move and stays valid, because the list holds
          // pointers and growing it doesn't move the frames themselves.
          frame = fresh.get();
          frames->push_back(std::move(fresh));
          added = true;
        }
        ApplyFrameAttributes(element, *frame, draft);
      });
    } else if (deleted && strcasecmp(child->Value(), "deleteframes") == 0) {
      ForEachFrameElement(*child, [&](const TiXmlElement& element) {
        auto frame = std::make_unique<CStudioFrameItem>();
        frame->SetLocalId(static_cast<DWORD>(AtoiLike(element.Attribute("id"))), false);
        frame->SetLoopId(loopId);
        deleted->push_back(std::move(frame));
      });
    }
  }
  if (added) {
    // Only a draft load adds frames and so needs sorting. Being stable, the sort keeps frames of
    // equal order in file sequence, and null entries count as order 0.
    std::stable_sort(frames->begin(), frames->end(), [](const auto& a, const auto& b) {
      const DWORD left = a ? a->GetOrderNum() : 0;
      const DWORD right = b ? b->GetOrderNum() : 0;
      return left < right;
    });
  }
  return true;
}
