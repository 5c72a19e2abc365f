// Reports of the gauge-link and field-strength checks: links of the wrong
// number of directions, a plane outside the four directions.
#include <gtest/gtest.h>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

class FieldStrengthDeathTest : public ::testing::Test {
 protected:
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
};

TEST_F(FieldStrengthDeathTest, LinksOfThreeDirections) {
  LatticeGaugeFieldD gauge(&layout);
  gauge = Zero();
  GaugeLinksD links = gaugeLinks(gauge);
  links.pop_back();
  const std::string message = "Norl: gauge links of 3 directions, not 4";
  EXPECT_DEATH(setGaugeField(gauge, links), message);
  EXPECT_DEATH(cloverObservables(links), message);
  EXPECT_DEATH(energyDensityPlaquette(links), message);
  LatticeColourMatrixD F(&layout);
  EXPECT_DEATH(fieldStrength(F, links, 0, 1), message);
}

TEST_F(FieldStrengthDeathTest, PlaneOutsideTheDirections) {
  LatticeGaugeFieldD gauge(&layout);
  gauge = Zero();
  const GaugeLinksD links = gaugeLinks(gauge);
  LatticeColourMatrixD F(&layout);
  EXPECT_DEATH(fieldStrength(F, links, 0, 4), "Norl: field strength F_0,4 outside the directions 0 \\.\\. 3");
  EXPECT_DEATH(fieldStrength(F, links, -1, 2), "Norl: field strength F_-1,2 outside the directions 0 \\.\\. 3");
}

}  // namespace
