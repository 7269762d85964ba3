// Files dragged onto the running player from another program: a real JPEG
// dropped by a drag source of its own process on a photo of the joined
// collaborative sample loop becomes the loop's thirteenth photo, in the
// strip and on the service, and the import leaves no temporary file.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devservice/AdImages.h"
#include "e2e/player/PlayerE2eFixture.h"

namespace {

using namespace playere2e;
namespace fs = std::filesystem;

// What the service holds of the loop with the most photos (the sample
// loop, the only one here): its photos' authors, and whether each came
// with its picture and thumbnail.
struct ServiceLoop {
  std::vector<int64_t> authors;
  bool allStored = true;
};

int64_t IntOf(json_object* object, const char* key) {
  json_object* value = nullptr;
  return json_object_object_get_ex(object, key, &value) ? json_object_get_int64(value) : 0;
}

std::optional<ServiceLoop> BiggestLoop(const std::string& state) {
  json_object* root = json_tokener_parse(state.c_str());
  if (!root) return std::nullopt;
  std::optional<ServiceLoop> biggest;
  json_object* loops = nullptr;
  if (json_object_object_get_ex(root, "loops", &loops) &&
      json_object_is_type(loops, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(loops); ++i) {
      json_object* frames = nullptr;
      if (!json_object_object_get_ex(json_object_array_get_idx(loops, i), "frames", &frames) ||
          !json_object_is_type(frames, json_type_array)) {
        continue;
      }
      ServiceLoop loop;
      for (size_t f = 0; f < json_object_array_length(frames); ++f) {
        json_object* frame = json_object_array_get_idx(frames, f);
        loop.authors.push_back(IntOf(frame, "authorClient"));
        loop.allStored =
            loop.allStored && IntOf(frame, "imageBytes") > 0 && IntOf(frame, "thumbBytes") > 0;
      }
      if (!biggest || loop.authors.size() > biggest->authors.size()) biggest = loop;
    }
  }
  json_object_put(root);
  return biggest;
}

// What an import leaves behind when it does not clean up.
std::vector<std::string> LeftOvers(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const char* prefix : {"QVDnD", "THUMB", "RESIZED"}) {
      if (name.starts_with(prefix)) found.push_back(it->path().string());
    }
  }
  return found;
}

TEST_F(PlayerE2eTest, APhotoDroppedFromAnotherProgramOnAFrameOfTheJoinedLoopIsAppended) {
  // The pointer stays away from the player, as a drag source holding the
  // grab keeps it from us: only the drag's own position says where it drops.
  ASSERT_TRUE(MovePointer(POINT{0, 0}));
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  const StripState before = State();
  const auto sample = std::find(before.frames.begin(), before.frames.end(), 12u);
  ASSERT_NE(sample, before.frames.end());
  const auto loop = static_cast<uint32_t>(sample - before.frames.begin());
  DWORD me = 0;
  {
    RegKey user;
    ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_READ));
    me = user.ReadDword("ClientId", 0);
  }
  ASSERT_NE(me, 0u);

  const fs::path photo = world.Root() / "photos" / "a.jpg";
  qvtest::WriteFile(photo, devservice::MakeJpeg(53, 640, 480));

  // Frame 3 where the playing strip shows it at least 40 pixels wide.
  constexpr LONG kMargin = 20;
  const RECT display = before.displayRect;
  POINT at{};
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        const auto areas = hooks->FrameAreas(main, loop, 3);
        for (const RECT& area : areas.value_or(std::vector<RECT>{})) {
          const LONG left = std::max(area.left, display.left);
          const LONG right = std::min(area.right, display.right);
          if (right - left < 2 * kMargin) continue;
          at = POINT{(left + right) / 2, (area.top + area.bottom) / 2};
          return true;
        }
        return false;
      },
      90s))
      << "frame 3 did not come into view";

  const pid_t source = programs.Start(
      QV_XDND_SOURCE, {std::to_string(at.x) + "," + std::to_string(at.y), photo.string()},
      world.Root() / "xdnd-source.log");
  ASSERT_GT(source, 0);
  EXPECT_EQ(programs.Wait(source, 60s), 0)
      << qvtest::ReadFile(world.Root() / "xdnd-source.log") << "\n"
      << Log();

  EXPECT_TRUE(StripHolds(13, 60s)) << "the photo is not in the strip\n" << Log();
  std::optional<ServiceLoop> stored;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        stored = BiggestLoop(service->State());
        return stored && stored->authors.size() == 13 && stored->allStored;
      },
      60s))
      << service->State() << "\n"
      << Log();
  ASSERT_TRUE(stored);
  ASSERT_FALSE(stored->authors.empty());
  EXPECT_EQ(stored->authors.back(), static_cast<int64_t>(me)) << "the last photo is not ours";
  EXPECT_EQ(std::count(stored->authors.begin(), stored->authors.end(), static_cast<int64_t>(me)),
            1);

  std::vector<std::string> left;
  EXPECT_TRUE(qvtest::WaitFor([&] { return (left = LeftOvers(world.Temp())).empty(); }, 30s))
      << left.front();
  EXPECT_TRUE(fs::exists(photo)) << "the user's own file went with the import";
}

}  // namespace
