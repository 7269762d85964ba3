// The player's drop target on a real window and the display's drop
// transport, and with made-up data objects for what only other systems'
// programs drag (a file's bytes as "FileContents").
#include "player/CPlayerDropTarget.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ole/Clipboard.h"
#include "platform/ole/DropFiles.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Writes each call down as a short text, so one vector comparison checks which calls came, in what
// order and with which arguments. The paths are kept apart in `files`.
class RecordingOwner final : public IPlayerDropOwner {
 public:
  void AddDroppedFiles(const std::vector<CString>& dropped,
                       bool temporary,
                       int loop,
                       int frame) override {
    // Five files that are not temporary, with loop and frame -1, read "add 5 -1,-1"; one temporary
    // file reads "add 1 temporary -1,-1".
    calls.push_back("add " + std::to_string(dropped.size()) + (temporary ? " temporary " : " ") +
                    std::to_string(loop) + "," + std::to_string(frame));
    for (const auto& file : dropped)
      files.push_back(file.str());
  }
  void PauseForDrag() override { calls.push_back("pause"); }
  void ResumeAfterDrag() override { calls.push_back("resume"); }
  HWND GetDropWindow() override { return window; }

  // Stays null unless a test sets it, so tests that call the target directly run it with an owner
  // that has no window.
  HWND window = nullptr;
  std::vector<std::string> calls;
  std::vector<std::string> files;
};

// A stream of `size` bytes of a pattern, made as they are read; it can fail
// where a source's stream does.
class PatternStream final : public IStream {
 public:
  // kSeek makes every Seek fail, which also hides the size; kRead fails each Read outright;
  // kShortRead hands out half of what it could.
  enum class Fault { kNone, kSeek, kRead, kShortRead };

  PatternStream(ULONGLONG size, Fault fault) : size_(size), fault_(fault) {}

  // The letters repeat after 23 bytes. As 23 shares no factor with a power of two, a block copied
  // to the wrong offset or written twice shows up as wrong letters.
  static char ByteAt(ULONGLONG at) { return static_cast<char>('A' + at % 23); }

  // The streams live on the test's stack, so the count is kept but nothing is deleted at zero. It
  // starts at 1 for the test itself, and a count back at 1 means that every reference taken was
  // given back.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (fault_ == Fault::kRead) return E_FAIL;
    // Near the end only the rest is given: with 70000 bytes and the position at 65536, a request
    // for 65536 yields 4464.
    ULONG given = static_cast<ULONG>(std::min<ULONGLONG>(size, size_ - position_));
    if (fault_ == Fault::kShortRead) given /= 2;
    auto* out = static_cast<char*>(buffer);
    for (ULONG i = 0; i < given; ++i)
      out[i] = ByteAt(position_ + i);
    position_ += given;
    if (read) *read = given;
    // Fewer bytes than asked for is S_FALSE, a success code. A reader that looks at the result
    // alone would miss both the end and a short read, so it has to compare the count.
    return given == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Seeking to the end with a move of 0 reports the size through `at`, and a reader must then go
  // back to the start before it reads. No bytes are stored, so even a size above 4 GiB costs
  // nothing.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
    if (fault_ == Fault::kSeek) return E_FAIL;
    position_ = (origin == STREAM_SEEK_END   ? size_
                 : origin == STREAM_SEEK_CUR ? position_
                                             : 0) +
                move.QuadPart;
    if (at) at->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }

  ULONG references = 1;

 private:
  ULONGLONG size_;
  Fault fault_;
  ULONGLONG position_ = 0;
};

// A data object as another program's drag makes one: the formats it lists,
// each given as a stream, a block or not at all.
class FakeDataObject final : public IDataObject {
 public:
  // One format and how the object behaves for it. With queryable false the format still appears in
  // the enumeration but QueryGetData refuses it; `gives` decides what GetData hands out.
  struct Offer {
    FORMATETC format;
    bool queryable = true;
    enum class Gives { kStream, kBlock, kNothing } gives = Gives::kStream;
  };

  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Offers no further interface. The out pointer is cleared on failure, as COM requires.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Noted before any matching, so refused requests are seen too. QueryGetData does not write
    // here, which lets a test tell asking about a format from reading it.
    asked.push_back(*format);
    for (const auto& offer : offers) {
      if (!Matches(offer, *format)) continue;
      switch (offer.gives) {
        case Offer::Gives::kStream:
          if (!stream) return E_FAIL;
          // The medium carries a reference of its own. With pUnkForRelease null, ReleaseStgMedium
          // releases the stream itself, and the tests see that as a count back at 1.
          stream->AddRef();
          medium->tymed = TYMED_ISTREAM;
          medium->pstm = stream;
          medium->pUnkForRelease = nullptr;
          return S_OK;
        case Offer::Gives::kBlock:
          // Answers a request for a stream with a memory block. The receiver has to look at
          // medium->tymed before it uses the union, and must free the block even though it cannot
          // use it.
          medium->tymed = TYMED_HGLOBAL;
          medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, 16);
          medium->pUnkForRelease = nullptr;
          return S_OK;
        case Offer::Gives::kNothing:
          // The format is listed and passes QueryGetData, yet there is no data once it is asked
          // for at the drop.
          return E_UNEXPECTED;
      }
    }
    return DV_E_FORMATETC;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    for (const auto& offer : offers)
      if (offer.queryable && Matches(offer, *format)) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    // Stands for a source that cannot list its formats; the target then has to do without the
    // list.
    if (!enumerable || direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    // Offers that are not queryable are listed too, so that enumeration and QueryGetData can
    // disagree.
    for (const auto& offer : offers)
      formats.push_back(offer.format);
    return platform::ole::CreateFormatEnumerator(std::move(formats), out);
  }

  // The format and the index must be equal, but for the medium one shared bit is enough, since
  // tymed is a set of flags. The index matters: contents listed at 0 are not found by a request
  // for -1.
  static bool Matches(const Offer& offer, const FORMATETC& format) {
    return offer.format.cfFormat == format.cfFormat && (offer.format.tymed & format.tymed) &&
           offer.format.lindex == format.lindex;
  }

  ULONG references = 1;
  std::vector<Offer> offers;
  bool enumerable = true;
  // Not owned: the test keeps the stream alive for as long as the object may be asked for it.
  PatternStream* stream = nullptr;
  std::vector<FORMATETC> asked;
};

// Registering the same name again returns the same number, so the test and the target agree on the
// format without sharing a constant.
CLIPFORMAT Registered(const char* name) {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormat(name));
}

// A mail program's attachment: its descriptor, then its bytes, index 0.
std::vector<FakeDataObject::Offer> Attachment(
    FakeDataObject::Offer::Gives gives = FakeDataObject::Offer::Gives::kStream,
    bool queryable = true) {
  // The arguments apply to the contents alone. The descriptor keeps the default behaviour, which
  // has no effect here because the target is expected not to read it.
  return {
      {{Registered("FileGroupDescriptorW"), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}},
      {{Registered("FileContents"), nullptr, DVASPECT_CONTENT, 0, TYMED_ISTREAM}, queryable, gives},
  };
}

FakeDataObject::Offer TextOffer() {
  return {{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
}

class CPlayerDropTargetTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // A skip in the base's SetUp does not end this function. Returning here leaves `target` null,
    // which TearDown allows for.
    if (IsSkipped()) return;
    target = new CPlayerDropTarget;
    // A new target starts with no references, so this makes the fixture's the first; TearDown
    // gives it back.
    target->AddRef();
    target->SetOwner(&owner);
    // The baseline for leak checks: a drop that releases its medium brings the number of live
    // blocks back to this.
    blocks = platform::ole::LiveGlobalBlocks();
  }
  void TearDown() override {
    if (target) target->Release();
    qvtest::WindowTest::TearDown();
  }

  // What the temporary folder holds, by name.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world.Temp()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // Reads the whole file as bytes. A file that cannot be opened gives an empty string, so callers
  // also check the size.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  CPlayerDropTarget* target = nullptr;
  RecordingOwner owner;
  size_t blocks = 0;
  qvtest::MessageLog log;
};

TEST_F(CPlayerDropTargetTest, OnlyFileListsAndFileContentsAreAcceptedWhileDragged) {
  using Offer = FakeDataObject::Offer;
  // A drag is refused only when the formats were listed and none of them can be used. If they
  // cannot be listed, the target accepts for the time being, and the drop itself decides.
  struct Case {
    const char* what;
    std::vector<Offer> offers;
    bool enumerable;
    bool accepted;
  } cases[] = {
      {"a file list",
       {TextOffer(), {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}}},
       false,
       true},
      {"an attachment", Attachment(), true, true},
      {"text only", {TextOffer()}, true, false},
      {"nothing", {}, true, false},
      {"contents listed but not given", Attachment(Offer::Gives::kStream, false), true, false},
      {"formats that cannot be listed", {TextOffer()}, false, true},
  };
  for (const auto& c : cases) {
    FakeDataObject data;
    data.offers = c.offers;
    data.enumerable = c.enumerable;
    owner.calls.clear();
    // The effect goes in and out: the source passes what it allows and the target writes its
    // answer. It is set again before every call, or an earlier refusal would pass for the new
    // answer.
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, POINTL{5, 5}, &effect), S_OK) << c.what;
    const DWORD expected = c.accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    EXPECT_EQ(effect, expected) << c.what;
    // Two moves, because the answer found on entering has to hold for each move that follows.
    for (int i = 0; i < 2; ++i) {
      effect = DROPEFFECT_COPY;
      EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{6, 6}, &effect), S_OK) << c.what;
      EXPECT_EQ(effect, expected) << c.what << ", every drag-over";
    }
    EXPECT_EQ(target->DragLeave(), S_OK);
    // Entering does not pause; each move does, even for a refused drag, and the leave resumes.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"pause", "pause", "resume"})) << c.what;
    effect = DROPEFFECT_COPY;
    // Without a DragEnter before it the target has no refusal to remember, so it answers with a
    // copy.
    target->DragOver(0, POINTL{6, 6}, &effect);
    EXPECT_EQ(effect, DROPEFFECT_COPY) << c.what << ": a leave forgets the refusal";
    EXPECT_EQ(data.references, 1u) << c.what << ": the target keeps no data object";
    EXPECT_TRUE(data.asked.empty()) << c.what << ": nothing is read before the drop";
  }
}

TEST_F(CPlayerDropTargetTest, FilesDroppedOnTheWindowGoToTheOwnerInOrder) {
  HWND window = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
  HWND other = qvtest::MakeWindow(&log, RECT{600, 100, 700, 200}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  // Puts the other window in front, so that the foreground check after the drop proves that the
  // drop itself raised the target's window.
  SetForegroundWindow(other);
  owner.window = window;
  // The registration holds a reference of its own on the target until it is revoked.
  ASSERT_EQ(RegisterDragDrop(window, target), S_OK);

  // Linux paths run past the 260 characters of a Windows buffer.
  const std::string deep = "/home/ann/" + std::string(300, 'd') + "/photo.jpg";
  const std::vector<std::string> five{"/home/ann/one.jpg", "/home/ann/two photos.png",
                                      "/home/ann/\xC3\xBC\xC3\x9F.gif", deep,
                                      "/home/ann/notes.txt"};
  platform::testinput::DropFiles(POINT{200, 200}, five);
  // The drop arrives through the message queue, so messages are pumped until the owner's last
  // call, the resume, has come.
  ASSERT_TRUE(qvtest::WaitFor([&] {
    qvtest::Pump();
    return !owner.calls.empty() && owner.calls.back() == "resume";
  }));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"add 5 -1,-1", "resume"}))
      << "entering alone pauses nothing";
  EXPECT_EQ(owner.files, five);
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << "the medium was released";

  // A drag through the transport that leaves: paused from its second
  // position on, resumed at the leave, nothing added.
  owner.calls.clear();
  HWND at = nullptr;
  // Gives the sink a source would talk to and, in `at`, the window under the point. Driving it
  // directly makes the number of moves exact.
  platform::DropTargetSink* sink = platform::DropTargetAt(POINT{150, 150}, &at);
  ASSERT_NE(sink, nullptr);
  // The first position enters the window and the next two are moves, hence two pauses for three
  // calls.
  EXPECT_EQ(sink->DragOver(at, POINT{150, 150}, {"/home/ann/one.jpg"}), platform::kDropCopy);
  EXPECT_EQ(sink->DragOver(at, POINT{160, 150}, {"/home/ann/one.jpg"}), platform::kDropCopy);
  EXPECT_EQ(sink->DragOver(at, POINT{170, 150}, {"/home/ann/one.jpg"}), platform::kDropCopy);
  sink->DragLeave(at);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"pause", "pause", "resume"}));

  // The same drag ending in a drop.
  owner.calls.clear();
  // The moves carry no files and are still accepted; the list that counts is the one given with
  // the drop. Two positions make one pause.
  EXPECT_EQ(sink->DragOver(at, POINT{150, 150}, {}), platform::kDropCopy);
  EXPECT_EQ(sink->DragOver(at, POINT{160, 150}, {}), platform::kDropCopy);
  EXPECT_EQ(sink->Drop(at, POINT{160, 150}, {"/home/ann/late.jpg"}), platform::kDropCopy);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"pause", "add 1 -1,-1", "resume"}));

  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  // AddRef returns the new count: the fixture's reference plus this one makes 2. A registration
  // still holding on would make it 3. The Release after it restores the balance for TearDown.
  EXPECT_EQ(target->AddRef(), 2u) << "revoking let go of the registration's reference";
  target->Release();
}

TEST_F(CPlayerDropTargetTest, DraggedContentsBecomeOneTemporaryJpgForTheImport) {
  // More than 65536, so a single read of 64 KiB or a 16-bit count would leave the file short.
  constexpr ULONGLONG kSize = 70000;
  PatternStream stream(kSize, PatternStream::Fault::kNone);
  FakeDataObject data;
  data.offers = Attachment();
  // Text comes first in the list, so the target has to look past a format it cannot use.
  data.offers.insert(data.offers.begin(), TextOffer());
  data.stream = &stream;

  DWORD effect = DROPEFFECT_COPY;
  // There is no DragEnter before this drop, so the target must find the contents from the data
  // object it is handed here.
  ASSERT_EQ(target->Drop(&data, 0, POINTL{1, 1}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"add 1 temporary -1,-1", "resume"}));
  ASSERT_EQ(owner.files.size(), 1u);
  const fs::path made = owner.files[0];
  EXPECT_EQ(made.parent_path(), world.Temp());
  // rfind with start 0 looks at the beginning alone, which makes this a test for the prefix.
  EXPECT_EQ(made.filename().string().rfind("QVDnD", 0), 0u) << made;
  EXPECT_EQ(made.extension(), ".jpg");
  const std::string bytes = Contents(made);
  ASSERT_EQ(bytes.size(), kSize);
  // Checks 71 bytes spread over the file. 997 leaves 8 when divided by 23, so the samples run
  // through different letters of the pattern.
  for (ULONGLONG i = 0; i < kSize; i += 997)
    ASSERT_EQ(bytes[i], PatternStream::ByteAt(i)) << i;
  EXPECT_EQ(TempFiles(), std::vector<std::string>{made.filename().string()})
      << "nothing else is left";
  ASSERT_EQ(data.asked.size(), 1u) << "the contents are asked for once";
  EXPECT_EQ(data.asked[0].lindex, 0) << "as the enumeration listed them";
  EXPECT_EQ(data.asked[0].tymed, DWORD(TYMED_ISTREAM));
  EXPECT_EQ(stream.references, 1u) << "the medium was released";

  // A second drop while the first file still waits for the import gets a
  // name of its own; so does one of exactly the largest size taken.
  PatternStream largest(CPlayerDropTarget::kMaxFileContentsBytes, PatternStream::Fault::kNone);
  // The same data object now gives the larger stream, and the limit itself still counts as
  // allowed. One byte more is refused in the next test.
  data.stream = &largest;
  owner.files.clear();
  target->Drop(&data, 0, POINTL{1, 1}, &effect);
  ASSERT_EQ(owner.files.size(), 1u);
  EXPECT_NE(owner.files[0], made.string());
  EXPECT_EQ(fs::file_size(owner.files[0]), CPlayerDropTarget::kMaxFileContentsBytes);
  EXPECT_EQ(Contents(made).size(), kSize) << "the first file is untouched";
  EXPECT_EQ(TempFiles().size(), 2u);
}

TEST_F(CPlayerDropTargetTest, ContentsThatCannotBeTakenAddNothingAndLeaveNoFile) {
  using Fault = PatternStream::Fault;
  using Gives = FakeDataObject::Offer::Gives;
  // 4 GiB and 5000 bytes is there for its low 32 bits: cut to a DWORD the size would read as 5000
  // and pass the limit. The short read gives at most half of each request, so the file could not
  // be completed as announced.
  struct Case {
    const char* what;
    ULONGLONG size;
    Fault fault;
    Gives gives;
  } cases[] = {
      {"over 32 MiB", CPlayerDropTarget::kMaxFileContentsBytes + 1, Fault::kNone, Gives::kStream},
      {"4 GiB and a little", (4ull << 30) + 5000, Fault::kNone, Gives::kStream},
      {"a failing read", 5000, Fault::kRead, Gives::kStream},
      {"a short read", 5000, Fault::kShortRead, Gives::kStream},
      {"no size", 5000, Fault::kSeek, Gives::kStream},
      {"an empty stream", 0, Fault::kNone, Gives::kStream},
      {"a block instead of a stream", 5000, Fault::kNone, Gives::kBlock},
      {"no data at the drop", 5000, Fault::kNone, Gives::kNothing},
  };
  for (const auto& c : cases) {
    // A new stream for each case, so its reference count speaks for that case alone.
    PatternStream stream(c.size, c.fault);
    FakeDataObject data;
    data.offers = Attachment(c.gives);
    data.stream = &stream;
    owner.calls.clear();
    DWORD effect = DROPEFFECT_COPY;
    // The drop reports success even though nothing was added, and the owner still hears the
    // resume, so that a failed import does not leave the player paused.
    EXPECT_EQ(target->Drop(&data, 0, POINTL{1, 1}, &effect), S_OK) << c.what;
    EXPECT_EQ(owner.calls, std::vector<std::string>{"resume"}) << c.what;
    EXPECT_TRUE(TempFiles().empty()) << c.what;
    EXPECT_EQ(stream.references, 1u) << c.what << ": the medium was released";
    // Matters most for the block case: the unwanted memory was allocated by the source and has to
    // be freed by the target.
    EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << c.what;
  }

  // Without a temporary folder there is no file to hand on.
  fs::remove_all(world.Temp());
  PatternStream stream(5000, Fault::kNone);
  FakeDataObject data;
  data.offers = Attachment();
  data.stream = &stream;
  owner.calls.clear();
  DWORD effect = DROPEFFECT_COPY;
  target->Drop(&data, 0, POINTL{1, 1}, &effect);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"resume"});
  // Puts the folder back for the teardown that follows.
  fs::create_directories(world.Temp());
}

TEST_F(CPlayerDropTargetTest, AContentsFileThatDoesNotFitIsRemoved) {
  const fs::path temp = world.Temp() / "small-tmp";
  fs::create_directories(temp);
  // The folder holds 1 MiB. Mounting needs privileges, so without them the test is skipped rather
  // than failed.
  if (mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "a small temporary folder cannot be mounted here (" << std::strerror(errno)
                 << "); this test needs root";
  }
  // Unmounts at every way out of the test. MNT_DETACH takes the folder out of the tree even while
  // something in it is open, where a plain unmount would fail as busy.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{temp};
  // Set after the mount, so that the target's temporary file lands in the small folder.
  world.SetEnv("TMPDIR", temp.string());

  // 2 MiB is far below the 32 MiB limit but twice what the folder holds, so it is the writing that
  // fails and not the size check.
  PatternStream stream(2 << 20, PatternStream::Fault::kNone);
  FakeDataObject data;
  data.offers = Attachment();
  data.stream = &stream;
  DWORD effect = DROPEFFECT_COPY;
  target->Drop(&data, 0, POINTL{1, 1}, &effect);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"resume"});
  // Looks while the small folder is still mounted; afterwards the empty directory beneath it would
  // make this pass regardless.
  EXPECT_TRUE(fs::is_empty(temp)) << "neither the name nor a part of the file is left";
}

}  // namespace
