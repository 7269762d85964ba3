#pragma once
// One round of a paired benchmark: both sides in turn, ours first in odd
// rounds and the plain side first in even ones, so a drift of the machine
// during the run weighs on both alike. The seconds of each side.
#include <utility>

namespace bench {

template <typename Ours, typename Plain>
std::pair<double, double> RunPaired(int round, Ours&& ours, Plain&& plain) {
  if (round % 2) {
    const double a = ours();
    return {a, plain()};
  }
  const double b = plain();
  return {ours(), b};
}

}  // namespace bench
