// Norl_cartesian.h: NorlCartesian, the layout of a whole lattice. The full
// lattice counts as one parity, 0, and no dimension is checkerboarded.
#pragma once

#include "Norl_layout.h"

namespace Norl {

class NorlCartesian : public NorlBase {
 public:
  NorlCartesian(std::vector<int>& dimensions, std::vector<int>& simd_layout, std::vector<int>& processors)
      : NorlBase(processors) {
    InitGeometry(dimensions, simd_layout, false);
  }

  int CheckerBoarded(int) override { return 0; }
  int CheckerBoard(std::vector<int>) override { return 0; }
  int CheckerBoardDestination(int, int) override { return 0; }
  int CheckerBoardShift(int, int, int shift, int) override { return shift; }
};

}  // namespace Norl
