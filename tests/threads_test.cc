// Site loops and reductions cut into thread shares. Every loop is run with 1,
// 2, 3 and 7 shares (the count set directly, so the default build checks the
// cutting and the threaded build the threads too), on layouts with many outer
// sites and with fewer outer sites than threads: fields must be bit for bit
// those of one share, reductions equal to rounding and, for a given count,
// bit for bit from run to run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kThreadCounts{1, 2, 3, 7};

template <class vobj>
std::string bitsOf(const Lattice<vobj>& l) {
  return std::string(reinterpret_cast<const char*>(l._odata.data()), l._odata.size() * sizeof(vobj));
}

TEST(ThreadShare, SharesCoverTheItemsInOrderAndDifferByAtMostOne) {
  for (int n : {0, 1, 2, 5, 7, 8, 100, 4097})
    for (int T : {1, 2, 3, 7, 8, 16}) {
      int next = 0, smallest = n, largest = 0;
      for (int t = 0; t < T; t++) {
        int begin, count;
        threadShare(n, t, T, begin, count);
        EXPECT_EQ(begin, next) << n << " items, share " << t << " of " << T;
        next = begin + count;
        smallest = std::min(smallest, count);
        largest = std::max(largest, count);
      }
      EXPECT_EQ(next, n) << n << " items, " << T << " shares";
      EXPECT_LE(largest - smallest, 1) << n << " items, " << T << " shares";
    }
}

TEST(ThreadShare, EveryItemRunsOnceInItsOwnShare) {
  for (int T : kThreadCounts)
    for (int n : {3, 64}) {
      ThreadCount threads(T);
      std::vector<int> share(n, -1), runs(n, 0);
      threadShares(n, [&](int t, int begin, int end) {
        for (int i = begin; i < end; i++) {
          share[i] = t;
          runs[i]++;
        }
      });
      for (int i = 0; i < n; i++) {
        int begin, count, owner = -1;
        for (int t = 0; t < T; t++) {
          threadShare(n, t, T, begin, count);
          if (i >= begin && i < begin + count) owner = t;
        }
        EXPECT_EQ(runs[i], 1) << "item " << i << " of " << n << ", " << T << " threads";
        EXPECT_EQ(share[i], owner) << "item " << i << " of " << n << ", " << T << " threads";
      }
    }
}

#ifdef NORL_OPENMP
// In the threaded build the shares really run on threads of their own, and a
// forked child, where the runtime cannot start a team, runs them in turn.
TEST(ThreadShare, SharesRunOnDistinctThreadsButInTurnInAForkedChild) {
  ThreadCount threads(4);
  auto threadsUsed = [] {
    std::vector<int> thread(4, -1);
    threadShares(4, [&](int t, int, int) { thread[t] = omp_get_thread_num(); });
    return std::set<int>(thread.begin(), thread.end()).size();
  };
  EXPECT_EQ(threadsUsed(), 4u);
  auto child = runChild([&] { _exit(threadsUsed() == 1 ? 0 : 1); });
  EXPECT_TRUE(child.succeeded()) << "a forked child hung or used threads";
}
#endif

// The fields every loop below reads, random, on one layout.
struct Inputs {
  NorlBase* layout;
  LatticeColourMatrix x, y, z;
  LatticeGaugeField U;
  explicit Inputs(NorlBase* g, int cb = 0) : layout(g), x(g), y(g), z(g), U(g) {
    for (auto* f : {&x, &y, &z}) f->checkerboard = cb;
    U.checkerboard = cb;
    randomFill(x, {1, 2}, Draw::Normal);
    randomFill(y, {3, 4}, Draw::Normal);
    randomFill(z, {5, 6}, Draw::Normal);
    randomFill(U, {7, 8}, Draw::Normal);
  }
};

struct Loop {
  std::string name;
  std::function<std::string(Inputs&)> run;
};

const std::vector<Loop>& fieldLoops() {
  static const std::vector<Loop> loops{
      {"axpy", [](Inputs& in) { LatticeColourMatrix r(in.layout); r = ComplexF(0.5, -2) * in.x + in.y; return bitsOf(r); }},
      {"reads its destination", [](Inputs& in) { LatticeColourMatrix r = in.z; r = r * in.x + r; return bitsOf(r); }},
      {"mult", [](Inputs& in) { LatticeColourMatrix r(in.layout); mult(r, in.x, in.y); return bitsOf(r); }},
      {"mac", [](Inputs& in) { LatticeColourMatrix r = in.z; mac(r, in.x, in.y); return bitsOf(r); }},
      {"zero", [](Inputs& in) { LatticeColourMatrix r = in.x; r = Zero(); return bitsOf(r); }},
      {"copy", [](Inputs& in) { LatticeColourMatrix r(in.layout); r = in.x; return bitsOf(r); }},
      {"adj", [](Inputs& in) { return bitsOf(adj(in.x)); }},
      {"conj", [](Inputs& in) { return bitsOf(conj(in.x)); }},
      {"timesI", [](Inputs& in) { return bitsOf(timesI(in.x)); }},
      {"trace", [](Inputs& in) { return bitsOf(trace(in.x)); }},
      {"peekLorentz", [](Inputs& in) { return bitsOf(peekLorentz(in.U, 2)); }},
      {"pokeLorentz", [](Inputs& in) { LatticeGaugeField r = in.U; pokeLorentz(r, in.x, 1); return bitsOf(r); }},
      {"Cshift", [](Inputs& in) {
         std::string bits;
         for (int mu = 0; mu < 4; mu++)
           for (int shift : {1, -1, 3}) bits += bitsOf(Cshift(in.x, mu, shift));
         return bits;
       }},
      {"plane gathers", [](Inputs& in) {
         typedef LatticeColourMatrix::vector_object vobj;
         typedef vobj::scalar_object sobj;
         NorlBase* g = in.layout;
         SimpleCompressor<vobj> compress;
         std::string bits;
         // Every site of a plane, and one parity's (the k-th selected site
         // to entry k) on the red-black layout.
         for (int mu = 0; mu < 4; mu++)
           for (int mask : {0x3, 0x1, 0x2}) {
             const int sites = PlaneSiteCount(g, mu, mask);
             std::vector<vobj, alignedAllocator<vobj>> buffer(sites, zeroed<vobj>());
             Gather_plane_simple(in.x, buffer, mu, g->_rdimensions[mu] - 1, mask, compress);
             std::vector<std::vector<sobj>> lanes(g->_inner_sites, std::vector<sobj>(sites, zeroed<sobj>()));
             std::vector<sobj*> pointers;
             for (auto& lane : lanes) pointers.push_back(lane.data());
             Gather_plane_extract<vobj, vobj>(in.x, pointers, mu, 0, mask, compress);
             bits += std::string(reinterpret_cast<const char*>(buffer.data()), sites * sizeof(vobj));
             for (auto& lane : lanes)
               bits += std::string(reinterpret_cast<const char*>(lane.data()), sites * sizeof(sobj));
           }
         return bits;
       }},
  };
  return loops;
}

// Layouts: many outer sites; 8 outer sites (7 threads share them unevenly);
// the red-black form with 4 outer sites, fewer than the threads.
struct Layouts {
  std::unique_ptr<NorlCartesian> big = makeLayout<NorlCartesian>({4, 4, 4, 8}, {1, 1, 1, 2});
  std::unique_ptr<NorlCartesian> tiny = makeLayout<NorlCartesian>({2, 2, 2, 4}, {1, 1, 1, 2});
  std::unique_ptr<NorlRedBlackCartesian> tiny_rb = makeLayout<NorlRedBlackCartesian>({2, 2, 2, 4}, {1, 1, 1, 2});
  std::vector<std::pair<std::string, NorlBase*>> all() {
    return {{"4.4.4.8", big.get()}, {"2.2.2.4", tiny.get()}, {"2.2.2.4 red-black", tiny_rb.get()}};
  }
};

// Each loop's field for every thread count against the field of one.
template <class Table>
void expectSameBitsForEveryThreadCount(const Table& loops, NorlBase* layout, const std::string& where) {
  for (const auto& loop : loops) {
    std::string one;
    for (int T : kThreadCounts) {
      ThreadCount threads(T);
      Inputs in(layout);
      const std::string bits = loop.run(in);
      if (T == 1)
        one = bits;
      else
        EXPECT_TRUE(bits == one) << loop.name << " on " << where << " with " << T << " threads";
    }
  }
}

TEST(ThreadedLoops, FieldsAreBitIdenticalForEveryThreadCount) {
  Layouts layouts;
  for (auto& [name, layout] : layouts.all()) expectSameBitsForEveryThreadCount(fieldLoops(), layout, name);
}

// Loops between a full layout, its red-black form and a coarser layout, and
// the parallel generator's seeding and fills; each builds its inputs itself.
struct Geometry {
  std::unique_ptr<NorlCartesian> full;
  std::unique_ptr<NorlRedBlackCartesian> rb;
  std::unique_ptr<NorlCartesian> coarse;
};
struct GeometryLoop {
  std::string name;
  std::function<std::string(Geometry&)> run;
};

const std::vector<GeometryLoop>& geometryLoops() {
  static const std::vector<GeometryLoop> loops{
      {"pickCheckerboard, setCheckerboard", [](Geometry& g) {
         LatticeColourMatrix x(g.full.get()), back(g.full.get()), even(g.rb.get()), odd(g.rb.get());
         randomFill(x, {21}, Draw::Normal);
         pickCheckerboard(0, even, x);
         pickCheckerboard(1, odd, x);
         back = Zero();
         setCheckerboard(back, odd);
         std::string bits = bitsOf(even) + bitsOf(odd) + bitsOf(back);
         setCheckerboard(back, even);
         return bits + bitsOf(back);
       }},
      {"LatticeCoordinate", [](Geometry& g) {
         ComplexField c(g.full.get()), h(g.rb.get());
         IntegerField n(g.full.get());
         h.checkerboard = 1;
         std::string bits;
         for (int mu = 0; mu < 4; mu++) {
           LatticeCoordinate(c, mu);
           LatticeCoordinate(n, mu);
           LatticeCoordinate(h, mu);
           bits += bitsOf(c) + bitsOf(n) + bitsOf(h);
         }
         return bits;
       }},
      {"parallel generator seeding and fills", [](Geometry& g) {
         NorlParallelRNG rng(g.full.get());
         fixedSeed seed({5, 6, 7});
         rng.Seed(seed);
         LatticeColourMatrix u(g.full.get());
         FermionField psi(g.full.get());
         ComplexField c(g.full.get());
         rng.fill(u, rng._uniformReal);
         rng.fill(psi, rng._normal);
         rng.fill(c, rng._normal);
         // On the red-black layout several sites seed one engine; the last wins.
         NorlParallelRNG half_rng(g.rb.get());
         half_rng.Seed(seed);
         FermionField half(g.rb.get());
         half_rng.fill(half, half_rng._normal);
         return bitsOf(u) + bitsOf(psi) + bitsOf(c) + bitsOf(half);
       }},
      {"sumBlocks", [](Geometry& g) {
         LatticeColourMatrix fine(g.full.get()), coarse(g.coarse.get());
         randomFill(fine, {31}, Draw::Normal);
         sumBlocks(coarse, fine);
         return bitsOf(coarse);
       }},
  };
  return loops;
}

TEST(ThreadedLoops, CheckerboardsCoordinatesGeneratorsAndBlockSumsAreBitIdentical) {
  // 4.4.4.8: 128 outer sites, 64 per parity, 16 coarse; 2.2.2.4: 8 outer
  // sites, 4 per parity and 1 coarse, fewer than the threads.
  for (const std::vector<int>& latt : {std::vector<int>{4, 4, 4, 8}, std::vector<int>{2, 2, 2, 4}}) {
    std::vector<int> half(latt);
    for (int& e : half) e /= 2;
    Geometry g{makeLayout<NorlCartesian>(latt, {1, 1, 1, 2}), makeLayout<NorlRedBlackCartesian>(latt, {1, 1, 1, 2}),
               makeLayout<NorlCartesian>(half, {1, 1, 1, 2})};
    for (const auto& loop : geometryLoops()) {
      std::string one;
      for (int T : kThreadCounts) {
        ThreadCount threads(T);
        const std::string bits = loop.run(g);
        if (T == 1)
          one = bits;
        else
          EXPECT_TRUE(bits == one) << loop.name << " on " << listText(latt) << " with " << T << " threads";
      }
    }
  }
}

// Reading NERSC files: two-row records in single and double precision and
// full records in double precision (written here), each slice munged on
// thread shares.
TEST(ThreadedLoops, NerscReadsAreBitIdenticalForEveryThreadCount) {
  TempDir dir;
  {
    auto layout = makeLayout<NorlCartesian>({4, 4, 2, 6}, {1, 1, 1, 2});
    LatticeGaugeField U(layout.get());
    randomFill(U, {41}, Draw::Normal);
    NerscField header;
    header.datatype = "4D_SU3_GAUGE_3x3";
    header.floating_point = "IEEE64BIG";
    writeNerscConfiguration(U, header, dir.file("full.nersc"));
  }
  const std::vector<std::pair<std::string, std::vector<int>>> files{
      {nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc"), {4, 4, 4, 4}},
      {nerscFixture("su3_3x2_ieee64little_4x4x4x8.nersc"), {4, 4, 4, 8}},
      {dir.file("full.nersc"), {4, 4, 2, 6}}};
  for (const auto& [file, latt] : files) {
    auto layout = makeLayout<NorlCartesian>(latt, {1, 1, 1, 2});
    std::string one;
    for (int T : kThreadCounts) {
      ThreadCount threads(T);
      LatticeGaugeField U(layout.get());
      NerscField header;
      readNerscConfiguration(U, header, file);
      if (T == 1)
        one = bitsOf(U);
      else
        EXPECT_TRUE(bitsOf(U) == one) << file << " with " << T << " threads";
    }
  }
}

// The Wilson operator, built and applied on each thread count, on layouts
// with the lanes along t and along x (lane permutes in the other directions)
// and on one with fewer outer sites than threads.
TEST(ThreadedLoops, DhopAndDhopDagAreBitIdenticalForEveryThreadCount) {
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> geometries{
      {{4, 4, 4, 8}, {1, 1, 1, 2}}, {{8, 4, 4, 4}, {2, 1, 1, 1}}, {{2, 2, 2, 4}, {1, 1, 1, 2}}};
  for (const auto& [latt, simd] : geometries) {
    auto layout = makeLayout<NorlCartesian>(latt, simd);
    LatticeGaugeField U(layout.get());
    FermionField in(layout.get()), out(layout.get());
    randomFill(U, {11}, Draw::Normal);
    randomFill(in, {12}, Draw::Normal);
    std::string one;
    for (int T : kThreadCounts) {
      ThreadCount threads(T);
      WilsonMatrix Dw(U, 0.1);
      Dw.Dhop(in, out);
      std::string bits = bitsOf(out);
      Dw.DhopDag(in, out);
      bits += bitsOf(out);
      if (T == 1)
        one = bits;
      else
        EXPECT_TRUE(bits == one) << listText(latt) << " lanes " << listText(simd) << ", " << T << " threads";
    }
  }
}

// Reductions, as doubles: real and imaginary parts of every result.
struct Reduction {
  std::string name;
  std::function<std::vector<double>(Inputs&)> run;
};

std::vector<double> parts(ComplexD c) { return {c.real(), c.imag()}; }
template <class sobj>
std::vector<double> leaves(const sobj& s) {
  std::vector<double> out;
  sobj copy = s;
  forEachLeaf(copy, [&](ComplexF& c) { out.push_back(c.real()), out.push_back(c.imag()); });
  return out;
}

const std::vector<Reduction>& reductions() {
  static const std::vector<Reduction> table{
      {"innerProduct", [](Inputs& in) { return parts(innerProduct(in.x, in.y)); }},
      {"squaredNorm", [](Inputs& in) { return std::vector<double>{squaredNorm(in.U)}; }},
      {"sum", [](Inputs& in) { return leaves(sum(in.x)); }},
      {"sliceSum", [](Inputs& in) {
         std::vector<LatticeColourMatrix::scalar_object> slices;
         std::vector<double> out;
         for (int d = 0; d < 4; d++) {
           testing::internal::CaptureStdout();  // its warning line
           sliceSum(in.x, slices, d);
           testing::internal::GetCapturedStdout();
           for (const auto& s : slices)
             for (double v : leaves(s)) out.push_back(v);
         }
         return out;
       }},
  };
  return table;
}

TEST(ThreadedReductions, AgreeToRoundingAcrossThreadCountsAndRepeatBitForBit) {
  Layouts layouts;
  for (auto& [name, layout] : layouts.all()) {
    if (layout->CheckerBoarded(0)) continue;  // slice sums walk full layouts
    for (const auto& r : reductions()) {
      std::vector<double> one;
      for (int T : kThreadCounts) {
        ThreadCount threads(T);
        Inputs in(layout);
        const std::vector<double> first = r.run(in), again = r.run(in);
        EXPECT_TRUE(sameBits(first, again)) << r.name << " on " << name << " with " << T << " threads";
        if (T == 1) one = first;
        ASSERT_EQ(first.size(), one.size());
        double scale = 0;
        for (double v : one) scale = std::max(scale, std::abs(v));
        for (size_t i = 0; i < first.size(); i++)
          EXPECT_NEAR(first[i], one[i], 1e-5 * scale) << r.name << " on " << name << ", " << T << " threads, " << i;
      }
    }
  }
}

// --omp N sets the thread count in the threaded build and nothing in the
// default one; a count below 1 stops the threaded build with a message.
TEST(ThreadOption, SetsTheThreadCountOnlyInTheThreadedBuild) {
  for (const char* n : {"1", "3", "7"}) {
    ThreadCount restore(NorlThread::_threads);
    initWith({"--omp", n});
    EXPECT_EQ(NorlThread::_threads, kThreadedBuild ? std::atoi(n) : 1) << "--omp " << n;
  }
  for (const char* n : {"0", "-2"}) {
    auto child = runChild([&] { initWith({"--omp", n}); _exit(NorlThread::_threads == 1 ? 0 : 1); });
    if (kThreadedBuild) {
      EXPECT_TRUE(child.killedBy(SIGABRT)) << "--omp " << n;
      EXPECT_EQ(lines(child.err).at(0), std::string("Norl: --omp needs a thread count of at least 1, not ") + n);
    } else {
      EXPECT_TRUE(child.succeeded()) << "--omp " << n;
    }
  }
}

}  // namespace
