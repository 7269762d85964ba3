// The player's own keys on the X server: Space, typed on the keyboard,
// pauses the playing sample loop and the play button shows it, read back
// from the screen; a second Space plays on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/player/PlayerE2eFixture.h"

namespace {

using namespace playere2e;

// PNG 1032: four 22 x 21 frames one above the other; the pressed one (2)
// is the paused look, a play sign.
constexpr UINT kPlayPauseArt = 1032;
constexpr int kShowsPlaying = 0, kShowsPaused = 2;

struct Grabbed {
  e2e::Box box;
  std::vector<uint32_t> pixels;
  int Width() const { return box.right - box.left; }
  int Height() const {
    return Width() > 0 ? static_cast<int>(pixels.size()) / Width() : 0;
  }
};

// The mean difference per channel sum between the frame's opaque pixels and
// the grab at `at`; -1 when the frame does not fit there.
long FrameDistance(const Grabbed& shot, const ui::SkinPicture& art, int frame, POINT at,
                   long giveUp = -1) {
  const int width = static_cast<int>(art->GetWidth()), height = static_cast<int>(art->GetHeight()) / 4;
  if (at.x < 0 || at.y < 0 || at.x + width > shot.Width() || at.y + height > shot.Height()) return -1;
  long score = 0;
  int counted = 0;
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const platform::ImageColor want = art->image.GetPixelColor(u, frame * height + v);
      if (want.alpha < 250) continue;
      const uint32_t have = shot.pixels[static_cast<size_t>((at.y + v) * shot.Width() + at.x + u)];
      score += std::abs(want.red - static_cast<int>((have >> 16) & 0xFF)) +
               std::abs(want.green - static_cast<int>((have >> 8) & 0xFF)) +
               std::abs(want.blue - static_cast<int>(have & 0xFF));
      ++counted;
    }
    if (giveUp >= 0 && counted > 0 && score / counted > giveUp) return score / counted;
  }
  return counted ? score / counted : -1;
}

// Where the frame is drawn in the grab (drawn as it is, give or take
// blending and rounding), if anywhere.
std::optional<POINT> FindFrame(const Grabbed& shot, const ui::SkinPicture& art, int frame) {
  constexpr long kDrawn = 30;
  for (int y = 0; y < shot.Height(); ++y) {
    for (int x = 0; x < shot.Width(); ++x) {
      const long distance = FrameDistance(shot, art, frame, POINT{x, y}, kDrawn);
      if (distance >= 0 && distance <= kDrawn) return POINT{x, y};
    }
  }
  return std::nullopt;
}

TEST_F(PlayerE2eTest, SpacePausesThePlayingLoopAndThePlayButtonShowsIt) {
  const auto Xdotool = [&](const std::vector<std::string>& args) {
    const pid_t run = programs.Start("/usr/bin/xdotool", args, world.Root() / "xdotool.log");
    return run > 0 && programs.Wait(run, 30s) == 0;
  };
  const auto GrabMain = [&] {
    Grabbed shot;
    if (const std::optional<WindowRow> row = Main()) {
      shot.box = BoxOf(row->rect);
      shot.pixels = x->Grab(shot.box);
    }
    return shot;
  };
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  ASSERT_TRUE(qvtest::WaitFor([&] { return State().playing; }, 30s)) << Log();
  const unsigned long native = x->FindWindow("Quorvale", kTitle);
  ASSERT_NE(native, 0u) << "the main window is not on the X server";
  // The keyboard's focus on the player, the pointer in the screen's corner,
  // away from the buttons (a hovered button shows its hover frame).
  const e2e::Box screen = x->Size();
  ASSERT_TRUE(MovePointer(POINT{screen.right - 1, screen.bottom - 1}));
  if (x->Focus() != native) {
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(native)}));
  }
  ASSERT_TRUE(qvtest::WaitFor([&] { return x->Focus() == native; }, 10s));

  const ui::SkinPicture art = ui::LoadSkinPng(kPlayPauseArt);
  ASSERT_TRUE(ui::IsValidPicture(art));
  std::optional<POINT> button;
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        button = FindFrame(GrabMain(), art, kShowsPlaying);
        return button.has_value();
      },
      10s))
      << "no pause sign on the play button of the playing window";
  // A frame that is not drawn is far off.
  const auto shows = [&](int frame) {
    const long distance = FrameDistance(GrabMain(), art, frame, *button);
    return distance >= 0 && distance <= 30;
  };
  ASSERT_FALSE(shows(kShowsPaused));

  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "the second Space" : "the first Space");
    ASSERT_TRUE(Xdotool({"key", "space"}));
    EXPECT_TRUE(qvtest::WaitFor([&] { return State().playing == playing; }, 10s))
        << "playing " << State().playing << "\n"
        << Log();
    EXPECT_TRUE(qvtest::WaitFor([&] { return shows(playing ? kShowsPlaying : kShowsPaused); }, 10s))
        << "the play button does not show " << (playing ? "playing" : "the pause") << " at "
        << button->x << "," << button->y << ": " << [&] {
             const Grabbed shot = GrabMain();
             std::string distances;
             for (int frame = 0; frame < 4; ++frame)
               distances += " " + std::to_string(FrameDistance(shot, art, frame, *button));
             return distances;
           }();
  }
  EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the player runs on";
}

}  // namespace
