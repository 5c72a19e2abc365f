// Circular shifts across processes: index fields shifted along every
// dimension by every distance in [-L, 2L), on every process layout of the
// run, with the SIMD lanes split along each dimension (2-lane complex, 4-lane
// integer and 1-lane double leaves), on the full and on the red-black layout.
// Each stored site must hold exactly the index of the site it was shifted
// from, which is what one process computes.
#include <memory>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace mpi_test;

namespace {

// Dimension 3 is long enough to be split in four with two lanes along it and
// still keep an even sub-lattice extent (red-black odd shifts need that).
const std::vector<int> kLatt({8, 8, 8, 16});

int mod(int a, int n) { return ((a % n) + n) % n; }

template <class vobj>
void fillIndex(Lattice<vobj>& l) {
  fillSites(l, [](const std::vector<int>& x) { return lexIndex(x, kLatt); });
}

// Sites of shifted that do not hold the index of the site s further along dim,
// over all processes.
template <class vobj>
unsigned wrongSites(const Lattice<vobj>& shifted, int dim, int s) {
  typedef typename vobj::scalar_type scalar_type;
  unsigned bad = 0;
  forEachStoredSite(shifted._norl, shifted.checkerboard, [&](int o, int i, const std::vector<int>& x) {
    std::vector<int> from(x);
    from[dim] = mod(x[dim] + s, kLatt[dim]);
    const scalar_type expect = scalar_type(lexIndex(from, kLatt));
    for (const scalar_type& w : laneWords(shifted, o, i))
      if (!(w == expect)) {
        bad++;
        break;
      }
  });
  return globalCount(shifted._norl, bad);
}

template <class vobj, class Layout>
void shiftEveryDistance(Layout& layout, int cb) {
  Lattice<vobj> index(&layout);
  index.checkerboard = cb;
  fillIndex(index);
  ASSERT_EQ(wrongSites(index, 0, 0), 0u);
  for (int dim = 0; dim < 4; dim++)
    for (int s = -kLatt[dim]; s < 2 * kLatt[dim]; s++) {
      Lattice<vobj> shifted = Cshift(index, dim, s);
      const int parity = layout.CheckerBoarded(0) && (s & 1) ? 1 - cb : cb;
      EXPECT_EQ(shifted.checkerboard, parity) << "dim " << dim << " shift " << s;
      EXPECT_EQ(wrongSites(shifted, dim, s), 0u) << "dim " << dim << " shift " << s;
    }
}

template <class vobj>
void shiftOnEveryLayout(const std::vector<std::vector<int>>& simds, bool red_black) {
  for (auto mpi : processLayouts())
    for (auto simd : simds) {
      SCOPED_TRACE(std::string(red_black ? "red-black" : "full") + " layout, processes " + layoutText(mpi) +
                   ", lanes " + layoutText(simd) + ", " + typeName<vobj>());
      std::vector<int> latt = kLatt;
      if (red_black) {
        NorlRedBlackCartesian layout(latt, simd, mpi);
        for (int cb = 0; cb < 2; cb++) shiftEveryDistance<vobj>(layout, cb);
      } else {
        NorlCartesian layout(latt, simd, mpi);
        shiftEveryDistance<vobj>(layout, 0);
      }
    }
}

typedef iScalar<iScalar<iScalar<vComplexF>>> ComplexSite;
typedef iScalar<iScalar<iScalar<vInteger>>> IntegerSite;
typedef iScalar<iScalar<iScalar<vComplexD>>> ComplexDoubleSite;

const std::vector<std::vector<int>> kTwoLanes = {{2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 2}};
const std::vector<std::vector<int>> kFourLanes = {{2, 2, 1, 1}, {1, 1, 2, 2}, {2, 1, 1, 2}};
const std::vector<std::vector<int>> kOneLane = {{1, 1, 1, 1}};

}  // namespace

TEST(MpiCshift, FullLayoutTwoLaneComplex) { shiftOnEveryLayout<ComplexSite>(kTwoLanes, false); }
TEST(MpiCshift, FullLayoutFourLaneInteger) { shiftOnEveryLayout<IntegerSite>(kFourLanes, false); }
TEST(MpiCshift, FullLayoutOneLaneDouble) { shiftOnEveryLayout<ComplexDoubleSite>(kOneLane, false); }
TEST(MpiCshift, RedBlackTwoLaneComplex) { shiftOnEveryLayout<ComplexSite>(kTwoLanes, true); }
TEST(MpiCshift, RedBlackFourLaneInteger) { shiftOnEveryLayout<IntegerSite>(kFourLanes, true); }
TEST(MpiCshift, RedBlackOneLaneDouble) { shiftOnEveryLayout<ComplexDoubleSite>(kOneLane, true); }
