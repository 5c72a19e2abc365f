// Fields across processes, on every process layout of the run: sums and
// slice sums of float, double and integer fields (partial sums of every
// process combined in the field's own precision), site access at sites owned
// by other processes, coordinate fields, the two parities of a field, block
// sums, fixed-seed random fields and field printing, each against what one
// process computes.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 16});

int volume(const std::vector<int>& latt) { return latt[0] * latt[1] * latt[2] * latt[3]; }

template <class Func>
void forEachGlobalSite(const std::vector<int>& latt, Func&& f) {
  std::vector<int> x;
  for (int n = 0; n < volume(latt); n++) {
    IndexToCoor(n, latt, x);
    f(x);
  }
}

// f(layout, name) on a full layout for every process layout of the run.
template <class Func>
void onEveryLayout(const std::vector<int>& simd, Func&& f, std::vector<int> latt = kLatt) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi) + ", lanes " + layoutText(simd));
    std::vector<int> s = simd;
    NorlCartesian layout(latt, s, mpi);
    f(layout);
  }
}

typedef Lattice<iScalar<iScalar<iScalar<vRealF>>>> FloatField;
typedef Lattice<iScalar<iScalar<iScalar<vRealD>>>> DoubleField;

// sum and sliceSum of a field whose site x holds value(x), against the same
// sums taken here over the global lattice in the type T. exact: compare bit
// for bit, else to relative tolerance 1e-14.
template <class Field, class T>
void checkSums(const std::vector<int>& simd, std::function<T(const std::vector<int>&)> value, bool exact) {
  onEveryLayout(simd, [&](NorlCartesian& layout) {
    Field field(&layout);
    fillSites(field, value);
    T expect = 0;
    forEachGlobalSite(kLatt, [&](const std::vector<int>& x) { expect = expect + value(x); });
    const T got = sum(field)()()();
    if (exact)
      EXPECT_EQ(got, expect);
    else
      EXPECT_NEAR((double)got, (double)expect, 1e-14 * std::abs((double)expect));
    for (int d = 0; d < 4; d++) {
      std::vector<typename Field::vector_object::scalar_object> slices;
      sliceSum(field, slices, d);
      ASSERT_EQ(slices.size(), (size_t)kLatt[d]);
      std::vector<T> want(kLatt[d], T(0));
      forEachGlobalSite(kLatt, [&](const std::vector<int>& x) { want[x[d]] = want[x[d]] + value(x); });
      for (int t = 0; t < kLatt[d]; t++) {
        if (exact)
          EXPECT_EQ(slices[t]()()(), want[t]) << "dimension " << d << " slice " << t;
        else
          EXPECT_NEAR((double)slices[t]()()(), (double)want[t], 1e-14 * std::abs((double)want[t]))
              << "dimension " << d << " slice " << t;
      }
    }
  });
}

int coordinateSum(const std::vector<int>& x) { return x[0] + x[1] + x[2] + x[3]; }

}  // namespace

// Small integers: every partial sum is exact in single precision.
TEST(MpiFields, FloatSumsAreExact) {
  checkSums<FloatField, float>({1, 1, 2, 2}, [](const std::vector<int>& x) { return (float)coordinateSum(x); },
                               true);
}

// Values that single precision cannot tell apart from 1: partial sums passed
// between processes as floats lose them.
TEST(MpiFields, DoubleSumsKeepDoublePrecision) {
  checkSums<DoubleField, double>(
      {1, 1, 1, 2}, [](const std::vector<int>& x) { return 1.0 + std::ldexp((double)lexIndex(x, kLatt), -40); },
      false);
}

// Values that use all 32 bits, summed with wrap-around: partial sums passed
// between processes as floats lose their low bits.
TEST(MpiFields, IntegerSumsAreExactWithWrapAround) {
  checkSums<IntegerField, Integer>(
      {1, 1, 2, 2}, [](const std::vector<int>& x) { return Integer(mix(lexIndex(x, kLatt))); }, true);
}

// Sites owned by the first, a middle and the last process, written with the
// first process's value (the others pass another one), read back everywhere;
// every other site keeps its value.
TEST(MpiFields, PokeAndPeekSitesOwnedByOtherProcesses) {
  onEveryLayout({1, 1, 1, 2}, [&](NorlCartesian& layout) {
    ComplexField field(&layout);
    auto index = [](const std::vector<int>& x) { return (float)lexIndex(x, kLatt); };
    fillSites(field, index);
    const std::vector<std::vector<int>> sites = {{0, 0, 0, 0}, {4, 3, 5, 9}, {7, 7, 7, 15}};
    typedef ComplexField::vector_object::scalar_object Site;
    for (size_t n = 0; n < sites.size(); n++) {
      Site mine;
      mine()()() = ComplexF(layout.ThisRank() == 0 ? -1.0f - n : 1000.0f + layout.ThisRank(), 0.5f);
      const Site kept = mine;
      pokeSite(mine, field, sites[n]);
      EXPECT_EQ(std::memcmp(&mine, &kept, sizeof(Site)), 0) << "the caller's value is left alone";
    }
    unsigned wrong = 0;
    forEachStoredSite(&layout, 0, [&](int o, int i, const std::vector<int>& x) {
      ComplexF expect(index(x), 0.0f);
      for (size_t n = 0; n < sites.size(); n++)
        if (x == sites[n]) expect = ComplexF(-1.0f - n, 0.5f);
      for (const ComplexF& w : laneWords(field, o, i)) wrong += !(w == expect);
    });
    EXPECT_EQ(globalCount(&layout, wrong), 0u);
    for (size_t n = 0; n < sites.size(); n++) {
      Site read;
      peekSite(read, field, sites[n]);
      const unsigned bad = !(read()()() == ComplexF(-1.0f - n, 0.5f));
      EXPECT_EQ(globalCount(&layout, bad), 0u) << "site " << layoutText(sites[n]);
    }
  });
}

TEST(MpiFields, CoordinateFieldsHoldGlobalCoordinates) {
  for (bool red_black : {false, true})
    for (auto mpi : processLayouts()) {
      SCOPED_TRACE(std::string(red_black ? "red-black" : "full") + ", processes " + layoutText(mpi));
      std::vector<int> latt = kLatt, simd = {1, 1, 2, 2};
      std::unique_ptr<NorlBase> layout;
      if (red_black)
        layout.reset(new NorlRedBlackCartesian(latt, simd, mpi));
      else
        layout.reset(new NorlCartesian(latt, simd, mpi));
      for (int cb = 0; cb < (red_black ? 2 : 1); cb++)
        for (int mu = 0; mu < 4; mu++) {
          IntegerField coor(layout.get());
          coor.checkerboard = cb;
          LatticeCoordinate(coor, mu);
          unsigned wrong = 0;
          forEachStoredSite(layout.get(), cb, [&](int o, int i, const std::vector<int>& x) {
            for (Integer w : laneWords(coor, o, i)) wrong += w != (Integer)x[mu];
          });
          EXPECT_EQ(globalCount(layout.get(), wrong), 0u) << "mu " << mu << " parity " << cb;
          expectAsOneProcess(std::string(red_black ? "rb" : "full") + "_coordinate_" + std::to_string(mu) + "_" +
                                 std::to_string(cb),
                             fingerprint(coor).text());
        }
    }
}

// pickCheckerboard gives the field that holds the same values on the
// red-black layout; setCheckerboard of both parities rebuilds the full field.
TEST(MpiFields, ParitiesArePickedAndSetBack) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd = {1, 1, 1, 2};
    NorlCartesian full(latt, simd, mpi);
    NorlRedBlackCartesian half(latt, simd, mpi);
    auto index = [](const std::vector<int>& x) { return (float)lexIndex(x, kLatt); };
    ComplexField field(&full), rebuilt(&full);
    fillSites(field, index);
    rebuilt = Zero();
    for (int cb = 0; cb < 2; cb++) {
      ComplexField picked(&half), direct(&half);
      pickCheckerboard(cb, picked, field);
      direct.checkerboard = cb;
      fillSites(direct, index);
      EXPECT_EQ(picked.checkerboard, cb);
      EXPECT_EQ(fingerprint(picked).text(), fingerprint(direct).text()) << "parity " << cb;
      setCheckerboard(rebuilt, picked);
    }
    EXPECT_EQ(fingerprint(rebuilt).text(), fingerprint(field).text());
  }
}

// Coarse site X holds the sum of the index over the 2^4 fine sites x with
// x / 2 == X.
TEST(MpiFields, BlockSumsOfTheIndex) {
  const std::vector<int> coarse_latt = {4, 4, 4, 8};
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, clatt = coarse_latt, simd = {1, 1, 1, 2};
    NorlCartesian fine(latt, simd, mpi), coarse(clatt, simd, mpi);
    ComplexField fine_field(&fine), coarse_field(&coarse);
    fillSites(fine_field, [](const std::vector<int>& x) { return (float)lexIndex(x, kLatt); });
    sumBlocks(coarse_field, fine_field);
    unsigned wrong = 0;
    forEachStoredSite(&coarse, 0, [&](int o, int i, const std::vector<int>& X) {
      float expect = 0;
      for (int b = 0; b < 16; b++) {
        std::vector<int> x(4);
        for (int d = 0; d < 4; d++) x[d] = 2 * X[d] + ((b >> d) & 1);
        expect += (float)lexIndex(x, kLatt);
      }
      for (const ComplexF& w : laneWords(coarse_field, o, i)) wrong += !(w == ComplexF(expect, 0.0f));
    });
    EXPECT_EQ(globalCount(&coarse, wrong), 0u);
  }
}

// A fixed seed gives one field whatever the process and SIMD layouts.
TEST(MpiFields, FixedSeedFieldsAreThoseOfOneProcess) {
  for (auto simd : std::vector<std::vector<int>>{{1, 1, 1, 2}, {2, 1, 1, 1}}) {
    std::string first;
    onEveryLayout(simd, [&](NorlCartesian& layout) {
      NorlParallelRNG rng(&layout);
      fixedSeed seed({1, 2, 3, 4});
      rng.Seed(seed);
      LatticeColourVector uniform(&layout), normal(&layout);
      rng.fill(uniform, rng._uniformReal);
      rng.fill(normal, rng._normal);
      const std::string text = fingerprint(uniform).text() + "," + fingerprint(normal).text();
      if (first.empty()) first = text;
      EXPECT_EQ(text, first) << "differs from the run's first process layout";
      expectAsOneProcess("random_fields", text);
    });
  }
}

// Printing is collective: every process builds the same text, and it is the
// text of one process.
TEST(MpiFields, PrintingGivesTheTextOfOneProcess) {
  const std::vector<int> small = {4, 4, 4, 8};
  onEveryLayout({1, 1, 2, 2}, [&](NorlCartesian& layout) {
    IntegerField field(&layout);
    fillSites(field, [&](const std::vector<int>& x) { return Integer(lexIndex(x, small) * 3 + 1); });
    std::ostringstream text;
    text << field;
    const std::string printed = text.str();
    unsigned digest[2] = {(unsigned)std::hash<std::string>()(printed), (unsigned)printed.size()};
    unsigned low[2] = {digest[0], digest[1]};
    MPI_Allreduce(MPI_IN_PLACE, low, 2, MPI_UNSIGNED, MPI_MIN, MPI_COMM_WORLD);
    EXPECT_EQ(globalCount(&layout, low[0] != digest[0] || low[1] != digest[1]), 0u) << "the same on every process";
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), volume(small));
    expectAsOneProcess("printed", std::to_string(digest[0]) + ":" + std::to_string(digest[1]));
  }, small);
}
