#pragma once
// The crash test's session, shared by the program that runs it and the test
// that checks its outcome: the same steps from the same seed.
#include <random>
#include <string>
#include <vector>

namespace crash_script {

enum class Op { kCreateLoop, kAddPhoto, kCaption, kComment, kRemove };

struct Step {
  Op op;
  int photo = -1;  // the step that added the photo (caption, remove)
};

inline constexpr const char* kLoopCaption = "Crash loop";

// The whole session from the seed: the same at every start.
inline std::vector<Step> MakeScript(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::vector<Step> steps = {{Op::kCreateLoop}};
  std::vector<int> live;
  for (int i = 1; i < count; ++i) {
    const int roll = static_cast<int>(random() % 10);
    Step step{Op::kAddPhoto};
    if (!live.empty() && roll >= 4) {
      const size_t pick = random() % live.size();
      if (roll < 7) {
        step = {Op::kCaption, live[pick]};
      } else if (roll < 9) {
        step = {Op::kComment};
      } else {
        step = {Op::kRemove, live[pick]};
        live.erase(live.begin() + static_cast<long>(pick));
      }
    }
    if (step.op == Op::kAddPhoto) live.push_back(i);
    steps.push_back(step);
  }
  return steps;
}

inline std::string PhotoToken(int step) {
  return "p" + std::to_string(step);
}

}  // namespace crash_script
