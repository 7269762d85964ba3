/*
 * Follows drags from the transport to a registered target that records what it hears. One test
 * injects whole drops through the message queue; the other calls the sink directly, to control
 * when the files arrive. In both, a drag must reach the target as one enter, perhaps some overs,
 * then either a leave or a drop. The targets live on the test's stack and only count references,
 * so the counts show when the registration takes and lets go of them.
 */
#include "platform/ole/DragDrop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ole/DropFiles.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Writes down each call and what the data object gave at the time.
class RecordingDropTarget final : public IDropTarget {
 public:
  ULONG AddRef() override { return ++references; }
  // Deletes nothing at 0, because the target is a local of the test.
  ULONG Release() override { return --references; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
      AddRef();
      *out = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Asks only whether files are offered and does not fetch them, since during a drag they may not
  // have arrived yet.
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    calls.push_back("enter " + std::to_string(point.x) + "," + std::to_string(point.y) +
                    (data->QueryGetData(&format) == S_OK ? " files" : " nothing"));
    // Saved before a refusal overwrites it: on entry this is what the source allows, on return
    // what the target chooses.
    offered = *effect;
    if (!accept) *effect = DROPEFFECT_NONE;
    return enter_answer;
  }
  // Leaving the effect alone accepts whatever was offered.
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls.push_back("over");
    if (!accept) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL point, DWORD*) override {
    calls.push_back("drop " + std::to_string(point.x) + "," + std::to_string(point.y));
    // As a drop target reads it: the medium, its locked block, each name.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Files stay unrecorded on failure, and the test then fails where it compares them.
    if (data->GetData(&format, &medium) != S_OK) return S_OK;
    auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      char name[260];
      DragQueryFile(drop, i, name, sizeof name);
      files.push_back(name);
    }
    // The names have been copied by now; the block is unlocked before the medium's release frees
    // it.
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return S_OK;
  }

  ULONG references = 1;
  bool accept = true;
  HRESULT enter_answer = S_OK;
  DWORD offered = 0;
  std::vector<std::string> calls;
  std::vector<std::string> files;
};

class DragDropTest : public qvtest::WindowTest {
 protected:
  // Injects a drop and runs the queue until the target has heard its end.
  void DropOn(RecordingDropTarget& target, POINT point, const std::vector<std::string>& paths) {
    // Remembers where this drop's calls begin, so the end of an earlier drop is not taken for this
    // one. The size test also comes first to keep back() from running on an empty list.
    size_t before = target.calls.size();
    platform::testinput::DropFiles(point, paths);
    ASSERT_TRUE(qvtest::WaitFor([&] {
      qvtest::Pump();
      return target.calls.size() > before &&
             (target.calls.back() == "leave" || target.calls.back().rfind("drop", 0) == 0);
    }));
  }

  qvtest::MessageLog log;
};

TEST_F(DragDropTest, ADropReachesTheTargetAsEnterAndDropWithItsFiles) {
  HWND frame = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
  // Placed at 10,10 within a frame at 100,100, so the screen point 150,150 used below falls inside
  // the child. Only the frame is registered.
  HWND child = qvtest::MakeWindow(&log, RECT{10, 10, 200, 200}, WS_CHILD | WS_VISIBLE, 0, frame);
  qvtest::Pump();
  RecordingDropTarget target;
  ASSERT_EQ(RegisterDragDrop(frame, &target), S_OK);
  EXPECT_EQ(target.references, 2u) << "the registration holds a reference";
  EXPECT_EQ(RegisterDragDrop(frame, &target), DRAGDROP_E_ALREADYREGISTERED);
  // Still 2: a refused registration must not take a reference.
  EXPECT_EQ(target.references, 2u);

  // Counted after the windows and the registration exist, so only what the drop allocates can
  // change it.
  size_t blocks = platform::ole::LiveGlobalBlocks();
  DropOn(target, POINT{150, 150}, {"/tmp/one photo.jpg", "/tmp/\xC3\xBC.png"});
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter 150,150 files", "drop 150,150"}))
      << "over the child its frame's target answers";
  EXPECT_EQ(target.offered, DROPEFFECT_COPY);
  EXPECT_EQ(target.files, (std::vector<std::string>{"/tmp/one photo.jpg", "/tmp/\xC3\xBC.png"}));
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), blocks) << "the medium was released";

  // A target that refuses hears enter and leave, no drop.
  target.calls.clear();
  // DragEnter now answers DROPEFFECT_NONE, and the drop that follows has to turn into a leave.
  target.accept = false;
  DropOn(target, POINT{300, 300}, {"/tmp/refused.jpg"});
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter 300,300 files", "leave"}));

  // Drops over the child reach the frame's target, yet the child has no registration of its own to
  // revoke.
  EXPECT_EQ(RevokeDragDrop(child), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RevokeDragDrop(frame), S_OK);
  EXPECT_EQ(target.references, 1u) << "revoking lets go of the target";
  EXPECT_EQ(RevokeDragDrop(frame), DRAGDROP_E_NOTREGISTERED);
  target.calls.clear();
  // Injected without DropOn, which would wait for a call that must not come.
  platform::testinput::DropFiles(POINT{150, 150}, {"/tmp/after.jpg"});
  qvtest::Pump();
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7fff0000), &target), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RegisterDragDrop(frame, nullptr), E_INVALIDARG);
}

// The transport's three calls, as a display that sends the files only with
// the drop makes them.
TEST_F(DragDropTest, FilesThatComeOnlyWithTheDropAreOfferedDuringTheDrag) {
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 300, 300}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  RecordingDropTarget target;
  ASSERT_EQ(RegisterDragDrop(frame, &target), S_OK);
  HWND at = nullptr;
  // Also fills at with the window that the sink's later calls must name.
  platform::DropTargetSink* sink = platform::DropTargetAt(POINT{50, 50}, &at);
  ASSERT_NE(sink, nullptr);
  // The first DragOver of a drag becomes the target's enter and later ones become over. The empty
  // list stands for files not yet known, and the target must still be told that files are offered.
  EXPECT_EQ(sink->DragOver(at, POINT{50, 50}, {}), platform::kDropCopy);
  EXPECT_EQ(sink->DragOver(at, POINT{60, 50}, {}), platform::kDropCopy);
  sink->DragLeave(at);
  // The leave ended the drag, so this one is an enter again.
  EXPECT_EQ(sink->DragOver(at, POINT{70, 50}, {}), platform::kDropCopy);
  // The files arrive only now. The pointer has moved from 70 to 80, but the target hears no over
  // before the drop.
  EXPECT_EQ(sink->Drop(at, POINT{80, 50}, {"/tmp/late.jpg"}), platform::kDropCopy);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter 50,50 files", "over", "leave",
                                                    "enter 70,50 files", "drop 80,50"}));
  EXPECT_EQ(target.files, std::vector<std::string>{"/tmp/late.jpg"});

  // A target whose enter fails refuses whatever effect it left.
  target.calls.clear();
  target.enter_answer = E_FAIL;
  // The target leaves the copy effect in place but returns E_FAIL, and the failure wins. It still
  // hears the leave that follows.
  EXPECT_EQ(sink->DragOver(at, POINT{50, 50}, {}), platform::kDropNone);
  sink->DragLeave(at);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter 50,50 files", "leave"}));

  // A destroyed window's target is let go at the next registration.
  DestroyWindow(frame);
  HWND other = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP);
  RecordingDropTarget second;
  ASSERT_EQ(RegisterDragDrop(other, &second), S_OK);
  // Back to the test's own reference: the one held for the destroyed window is gone.
  EXPECT_EQ(target.references, 1u);
  // The target is a local, so its registration must end before the test returns.
  EXPECT_EQ(RevokeDragDrop(other), S_OK);
}

}  // namespace
