// Fields that do not meet stop before anything is written, and storage that
// cannot be had stops with a report.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

// The sanitizer's allocator reports failed allocations itself unless asked to
// return null like the C library does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace Norl;
using namespace Norl::QCD;
using norl_test::kAnyFunction;
using norl_test::kAnyLine;
using norl_test::literal;
using norl_test::reportPattern;

namespace {

const std::string kColour = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >";

std::string conformableReport(int line, const std::string& condition) {
  return "^" +
         reportPattern("../lib/lattice/Norl_lattice_conformable", line,
                       "void Norl::conformable(const Lattice<obj1> &, const Lattice<obj2> &) [obj1 = " + kColour +
                           ", obj2 = " + kColour + "]",
                       condition) +
         "$";
}

// Makes the pages inside a field's storage read-only: a write to it before
// the check would end the process with SIGSEGV instead of the report.
template <class vobj>
void protect(Lattice<vobj>& field) {
  const uintptr_t page = sysconf(_SC_PAGESIZE);
  uintptr_t begin = reinterpret_cast<uintptr_t>(field._odata.data());
  uintptr_t end = begin + field._odata.size() * sizeof(vobj);
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  ASSERT_GT(end, begin);
  ASSERT_EQ(mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ), 0);
}

TEST(LatticeDeathTest, MultOnDifferentLayoutsStopsBeforeWriting) {
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian one(latt, simd, mpi), other(latt, simd, mpi);
  LatticeColorMatrix z(&one), x(&one), y(&other);
  x = Zero();
  y = Zero();
  EXPECT_EXIT(
      {
        protect(z);
        mult(z, x, y);
      },
      ::testing::KilledBySignal(SIGABRT), conformableReport(9, "lhs._norl == rhs._norl"));
  EXPECT_EXIT(
      {
        protect(z);
        mac(z, x, y);
      },
      ::testing::KilledBySignal(SIGABRT), conformableReport(9, "lhs._norl == rhs._norl"));
  LatticeColorMatrix odd(&one);
  odd = Zero();
  odd.checkerboard = 1;
  EXPECT_EXIT(
      {
        protect(z);
        mult(z, x, odd);
      },
      ::testing::KilledBySignal(SIGABRT), conformableReport(10, "lhs.checkerboard == rhs.checkerboard"));
  EXPECT_EXIT(conformable(&one, &other), ::testing::KilledBySignal(SIGABRT),
              "^" +
                  reportPattern("../lib/lattice/Norl_lattice_conformable", 14,
                                "void Norl::conformable(const Norl::NorlBase *, Norl::NorlBase *)", "lhs == rhs") +
                  "$");
}

TEST(LatticeDeathTest, FailedAllocationIsReported) {
  const std::string report =
      reportPattern("../lib/lattice/Norl_aligned_allocator", kAnyLine,
                    "T* Norl::alignedAllocator<T>::allocate(size_t) [with T = " + kColour +
                        "; size_t = long unsigned int]",
                    "status == 0");
  EXPECT_EXIT(alignedAllocator<vColourMatrix>().allocate(SIZE_MAX / 512), ::testing::KilledBySignal(SIGABRT),
              "(^|\n)Norl: aligned allocation of [0-9]+ objects of 144 bytes failed\n" + report + "$");
  EXPECT_EXIT(alignedAllocator<vColourMatrix>().allocate(SIZE_MAX / 16), ::testing::KilledBySignal(SIGABRT),
              "Norl: aligned allocation of [0-9]+ objects of 144 bytes failed\n");
}

// An expression over a larger layout is not written past the end of a
// smaller destination.
TEST(LatticeDeathTest, ExpressionLargerThanTheDestinationStops) {
  std::vector<int> big{8, 8, 8, 8}, small{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g_big(big, simd, mpi), g_small(small, simd, mpi);
  LatticeColorMatrix x(&g_big), z(&g_small);
  x = Zero();
  EXPECT_EXIT(z = x * x, ::testing::KilledBySignal(SIGABRT),
              "^" + literal("Norl: expression of 2048 outer sites assigned to a field of 128\n") +
                  reportPattern("../lib/lattice/Norl_lattice_base", kAnyLine, kAnyFunction,
                                "osites <= (int)_odata.size()") +
                  "$");
}

}  // namespace
