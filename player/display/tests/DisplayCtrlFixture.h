/*
 * Tests build loops and frames through AddLoop and AddFrame, then check either painted pixels,
 * through Shot and At, or the notifications the parent gathered in sent. SetUp installs the
 * recording handler before the parent window exists and makes the control without a window, so a
 * test calls Create before it paints. AddFrame also plays the owner by answering the image request
 * at once, so a frame with a good file holds its picture before the first paint.
 */
#pragma once
// A display control in a recording parent on the headless backend, the
// test clock and fixture art: each photo a flat colour band in a PNG file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/ThumbnailCache.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "testsupport/WindowTestSupport.h"

namespace displaytest {

constexpr int kWidth = 1000;
// A flat colour stays the same when a picture is scaled, so tests can compare single pixels
// exactly.
constexpr COLORREF kRed = RGB(200, 30, 30), kGreen = RGB(30, 160, 60), kBlue = RGB(40, 60, 200),
                   kGrey = RGB(120, 120, 120);
// Frames fill rows 18 to 161 below the title strip, which leaves one row under them.
constexpr int kHeight = 163;

// A copy of the record's fields: the record is reached only through the message's pointer, and
// tests read it long after the send has returned.
struct Sent {
  UINT code;
  int loop, frame, loop2, frame2;
};

inline std::shared_ptr<platform::Image> Flat(COLORREF color, uint32_t width, uint32_t height) {
  auto image = std::make_shared<platform::Image>();
  image->Create(width, height, 24);
  image->Fill(platform::ImageColor::Rgb(GetRValue(color), GetGValue(color), GetBValue(color)));
  return image;
}

inline std::shared_ptr<CLoopItem> LoopItem(SHORT type,
                                           bool commentable = false,
                                           bool shareable = false,
                                           bool collaborative = false) {
  auto item = std::make_shared<CLoopItem>();
  item->SetLoopType(type);
  item->SetCommentable(commentable);
  item->SetShareable(shareable);
  item->SetCollaborative(collaborative);
  return item;
}

inline std::shared_ptr<CFrameItem> FrameItem(const char* url = "", bool mine = false) {
  auto item = std::make_shared<CFrameItem>();
  item->SetUrl(url);
  item->SetMyFrame(mine);
  return item;
}

class DisplayCtrlTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    CThumbnailCache::SetFolder((world.Root() / "thumbs").string().c_str());
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      const auto* record = reinterpret_cast<const DisplayNotify*>(lParam);
      sent.push_back(
          Sent{record->hdr.code, record->loop, record->frame, record->loop2, record->frame2});
      // Code 115 is the control's request for a frame's image.
      if (record->hdr.code == 115 && answerRequests) pending.push_back(sent.back());
      return record->hdr.code == 114 ? vetoPress : 0;
    };
    parent = qvtest::MakeWindow(&log, RECT{0, 0, kWidth, 200}, WS_POPUP | WS_VISIBLE);
    ctrl = std::make_unique<CPlayerDisplayCtrl>();
    // 31 includes bit 0x10, without which the ribbon queues no range or position notes.
    ctrl->SetStyle(31);
  }
  void TearDown() override {
    // The control goes first, while its parent, the handler it notifies and the thumbnail cache
    // still exist.
    ctrl.reset();
    CThumbnailCache::Destroy();
    CThumbnailCache::SetFolder("");
    qvtest::WindowTest::TearDown();
  }

  HWND Create(int width = kWidth) {
    HWND hwnd = ctrl->CreateCtrl(parent, RECT{0, 0, width, kHeight});
    qvtest::PumpUntilOnDisplay(parent);
    qvtest::Pump();
    return hwnd;
  }

  // A PNG of one flat colour.
  std::string Art(COLORREF color, int width, int height = 144, const char* name = nullptr) {
    platform::Image image;
    image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24);
    image.Fill(platform::ImageColor::Rgb(GetRValue(color), GetGValue(color), GetBValue(color)));
    std::filesystem::path path =
        world.Root() / (name ? std::string(name) : "art-" + std::to_string(artCount++) + ".png");
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a string.
    EXPECT_TRUE(image.Save(path.string(), platform::kImagePng));
    return path.string();
  }

  // Appends the loop and returns its index. A null item leaves the loop's data empty.
  int AddLoop(int id,
              SHORT type,
              std::shared_ptr<CLoopItem> item = nullptr,
              const char* caption = "Loop") {
    DisplayLoop loop;
    loop.id = id;
    loop.caption = caption;
    loop.owner = caption;
    loop.type = type;
    if (item) loop.data = item;
    return ctrl->InsertLoop(-1, loop, true, false);
  }

  // Inserts a frame and answers its image request, as the owner does.
  int AddFrame(int loop,
               int frameId,
               const std::string& path,
               int width,
               std::shared_ptr<CFrameItem> item = FrameItem(),
               int flags = 0) {
    DisplayFrame frame;
    frame.loopId = loop;
    frame.frameId = frameId;
    frame.caption = ("photo " + std::to_string(frameId)).c_str();
    frame.imagePath = path.c_str();
    frame.flags = flags;
    if (item) frame.data = item;
    int index = ctrl->InsertFrame(loop, -1, frame, width, false);
    if (!path.empty()) Answer(loop, index);
    return index;
  }

  // Marks the frame as requested before the reload, so a later paint does not ask again even if
  // the file turns out to be bad. A failed ASSERT leaves only this helper, and the test goes on.
  void Answer(int loop, int index) {
    DisplayFrame frame;
    ASSERT_TRUE(ctrl->GetFrameAt(loop, index, &frame));
    ctrl->GetFrameEntry(loop, index)->requested = true;
    ctrl->UpdateFrame(loop, index, frame, true, false);
  }

  // Pumps first, so that pending paints are done before the picture is taken.
  platform::Image Shot() {
    qvtest::Pump();
    return platform::Snapshot(*ctrl);
  }

  // For looking at: QV_SNAPSHOT_DIR=<folder> keeps the pictures there.
  static void Keep(const platform::Image& shot, const char* name) {
    if (const char* folder = std::getenv("QV_SNAPSHOT_DIR"))
      shot.Save((std::filesystem::path(folder) / (std::string(name) + ".png")).string(),
                platform::kImagePng);
  }

  // Drops any alpha, so the result compares directly with the COLORREF constants.
  static COLORREF At(const platform::Image& shot, int x, int y) {
    platform::ImageColor c = shot.GetPixelColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return RGB(c.red, c.green, c.blue);
  }

  std::vector<UINT> Codes() {
    std::vector<UINT> codes;
    for (const Sent& s : sent)
      codes.push_back(s.code);
    return codes;
  }

  int Count(UINT code) {
    return static_cast<int>(
        std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.code == code; }));
  }

  qvtest::MessageLog log;
  HWND parent = nullptr;
  std::unique_ptr<CPlayerDisplayCtrl> ctrl;
  std::vector<Sent> sent;
  std::vector<Sent> pending;
  bool answerRequests = false;
  // The parent's answer to code 114; every other notification gets 0.
  LRESULT vetoPress = 0;
  int artCount = 0;
};

}  // namespace displaytest
