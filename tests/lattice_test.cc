// Fields: storage, fused expressions evaluated in one pass without
// temporaries, in-place products, mult and mac, site-wise functions and deep
// copies. posix_memalign and operator new are counted in this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>

#include "Norl.h"
#include "norl_test_support.h"

namespace {
// Checks field storage and arithmetic by comparing each result with the same operation done by
// hand on single sites or single floats, to the bit where the arithmetic rounds. The replaced
// allocation functions below add to two running counters that are never reset, so a test takes a
// snapshot just before the statement it measures and checks the difference. Every test builds its
// own Layouts first and then its fields, because a field keeps a pointer to its layout. fillRandom
// supplies the operands from fixed seeds, so a failure repeats exactly.
long g_allocations = 0;
size_t g_bytes = 0;
}  // namespace

// This definition in the program takes the place of the C library's, so the real function has to
// be looked up with RTLD_NEXT, which searches past this one. A plain call by name would come back
// here and recurse without end. The lookup runs once, on the first call.
extern "C" int posix_memalign(void** ptr, size_t alignment, size_t size) {
  typedef int (*Real)(void**, size_t, size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
  g_allocations++;
  g_bytes += size;
  return real(ptr, alignment, size);
}
// Shares its counters with posix_memalign, so a hidden temporary shows up whichever way it gets
// its memory. malloc(0) may return null, which is no failure, so a request for zero bytes asks for
// one; g_bytes still grows by the size requested.
void* operator new(size_t size) {
  g_allocations++;
  g_bytes += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace Norl;
using namespace Norl::QCD;
using norl_test::sameBits;

namespace {

typedef Lattice<iVector<vRealF, 8>> LatticeVec;
typedef std::vector<int> V;

// Treats the storage as one flat run of floats and fills every lane of every site in memory order,
// so the element type must be built from single-precision values. A colour matrix field of 2048
// sites of 144 bytes gets 2048 * 144 / 4 = 73728 numbers.
template <class vobj>
void fillRandom(Lattice<vobj>& field, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-2, 2);
  float* f = reinterpret_cast<float*>(field._odata.data());
  for (size_t i = 0; i < field._odata.size() * sizeof(vobj) / sizeof(float); i++) f[i] = dist(gen);
}

// The vectors stand before the layouts because members are initialised in declaration order and
// the layouts are built from them. The product of the SIMD split must equal the lanes of the
// field's vector type: 4 for vRealF, 2 for the complex types.
struct Layouts {
  V latt{8, 8, 8, 8}, simd4{1, 1, 2, 2}, simd2{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  // 9 outer sites: the last one is not part of a whole cache-line group.
  V odd{3, 3, 1, 2};
  NorlCartesian real{latt, simd4, mpi};
  NorlCartesian complex{latt, simd2, mpi};
  NorlCartesian small{odd, simd2, mpi};
};

TEST(Lattice, StorageIsOneAlignedBlockPerOuterSite) {
  Layouts l;
  // Taken after the layouts are built, since their own vectors allocate too.
  long before = g_allocations;
  size_t bytes_before = g_bytes;
  LatticeColorMatrix m(&l.complex);
  EXPECT_EQ(g_allocations - before, 1);
  // 8^4 = 4096 sites over 2 lanes give 2048 outer sites. Each holds 9 complex numbers in 2 lanes
  // of 8 bytes, which is 144 bytes.
  EXPECT_EQ(g_bytes - bytes_before, 2048u * 144u);
  EXPECT_EQ(m._odata.size(), 2048u);
  EXPECT_EQ(m._norl, &l.complex);
  EXPECT_EQ(m.checkerboard, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m._odata.data()) % 128, 0u);
}

TEST(Lattice, FusedAxpyAllocatesNothingAndMatchesSites) {
  Layouts l;
  LatticeVec x(&l.real), y(&l.real), z(&l.real);
  fillRandom(x, 1);
  fillRandom(y, 2);
  vRealF a;
  splat(a, 2.0f);

  long before = g_allocations;
  z = a * x + y;
  EXPECT_EQ(g_allocations - before, 0) << "assignment to an existing field allocates nothing";

  before = g_allocations;
  size_t bytes_before = g_bytes;
  // Builds the field straight from the expression. One allocation of exactly the field's size
  // rules out a temporary for a * x as well as a copy of the finished sum.
  LatticeVec w = a * x + y;
  EXPECT_EQ(g_allocations - before, 1) << "a new field allocates its own storage only";
  EXPECT_EQ(g_bytes - bytes_before, x._odata.size() * sizeof(x._odata[0]));
  EXPECT_TRUE(sameBits(w, z));

  const float* fx = reinterpret_cast<const float*>(x._odata.data());
  const float* fy = reinterpret_cast<const float*>(y._odata.data());
  const float* fz = reinterpret_cast<const float*>(z._odata.data());
  // Each site has 8 vectors of 4 lanes, hence 32 floats. Doubling a float is exact, so only the
  // addition rounds, and the bits agree whether or not the two steps are fused into one
  // instruction.
  for (size_t i = 0; i < x._odata.size() * 32; i++) ASSERT_TRUE(sameBits(fz[i], 2.0f * fx[i] + fy[i])) << i;

  z = 2.0f * x - y;
  for (size_t i = 0; i < x._odata.size() * 32; i++) ASSERT_TRUE(sameBits(fz[i], 2.0f * fx[i] - fy[i])) << i;
}

TEST(Lattice, ProductsInPlaceAndIntoAThirdField) {
  Layouts l;
  for (NorlBase* g : {(NorlBase*)&l.complex, (NorlBase*)&l.small}) {
    LatticeColorMatrix x(g), y(g), z(g);
    fillRandom(x, 3);
    fillRandom(y, 4);
    std::vector<vColourMatrix> expect(x._odata.size());
    // The reference is worked out with the site product alone, before any field expression runs.
    for (size_t ss = 0; ss < expect.size(); ss++) expect[ss] = x._odata[ss] * y._odata[ss];
    z = x * y;
    for (size_t ss = 0; ss < expect.size(); ss++) ASSERT_TRUE(sameBits(z._odata[ss], expect[ss])) << ss;
    long before = g_allocations;
    // The destination is also an operand. Each element of a matrix product needs a whole row of
    // the old x, so a site's product must be complete before that site is overwritten. z still
    // holds the product of the old x and serves as the reference.
    x = x * y;
    EXPECT_EQ(g_allocations - before, 0);
    EXPECT_TRUE(sameBits(x, z));
  }
}

TEST(Lattice, MacAddsToTheDestinationMultIgnoresIt) {
  Layouts l;
  for (NorlBase* g : {(NorlBase*)&l.complex, (NorlBase*)&l.small}) {
    LatticeColorMatrix x(g), y(g), z(g), product(g);
    fillRandom(x, 5);
    fillRandom(y, 6);
    fillRandom(z, 7);
    // A deep copy, needed because mac overwrites z and the check wants its old value.
    const LatticeColorMatrix before = z;
    product = x * y;
    mac(z, x, y);
    for (size_t ss = 0; ss < z._odata.size(); ss++)
      ASSERT_TRUE(sameBits(z._odata[ss], before._odata[ss] + product._odata[ss])) << ss;
    // z now holds the result of mac, so anything left of it in the sum would show. The refill
    // below repeats the check with different old contents.
    mult(z, x, y);
    EXPECT_TRUE(sameBits(z, product));
    fillRandom(z, 8);
    mult(z, x, y);
    EXPECT_TRUE(sameBits(z, product));
  }
}

TEST(Lattice, MixedOperandsAndNesting) {
  Layouts l;
  LatticeColorMatrix x(&l.small), y(&l.small), z(&l.small);
  fillRandom(x, 9);
  fillRandom(y, 10);
  // A single site's matrix, copied out of the field, is then used as the same left factor at every
  // outer site.
  vColourMatrix site = x._odata[1];
  ComplexF c(0.5f, -1.5f);
  vComplexF vc;
  // The scalar is spread over both lanes, so the site-by-site check can multiply by it just as the
  // field expression does.
  splat(vc, c);
  z = site * x + x * y - y;
  for (size_t ss = 0; ss < z._odata.size(); ss++)
    ASSERT_TRUE(sameBits(z._odata[ss], site * x._odata[ss] + x._odata[ss] * y._odata[ss] - y._odata[ss]));
  z = c * x;
  for (size_t ss = 0; ss < z._odata.size(); ss++) ASSERT_TRUE(sameBits(z._odata[ss], vc * x._odata[ss]));

  // A colour matrix field times a colour vector field.
  LatticeColourVector v(&l.small), w(&l.small);
  fillRandom(v, 11);
  w = x * v;
  for (size_t ss = 0; ss < w._odata.size(); ss++) ASSERT_TRUE(sameBits(w._odata[ss], x._odata[ss] * v._odata[ss]));
}

TEST(Lattice, SiteFunctionsAndDeepCopies) {
  Layouts l;
  LatticeColorMatrix x(&l.small);
  fillRandom(x, 12);
  // A non-default value, so that the checks can tell a result that starts at 0 (adj) from one that
  // takes the value over (the copy constructor).
  x.checkerboard = 1;
  LatticeColorMatrix a = adj(x);
  EXPECT_EQ(a._norl, x._norl);
  EXPECT_EQ(a.checkerboard, 0);
  for (size_t ss = 0; ss < x._odata.size(); ss++) ASSERT_TRUE(sameBits(a._odata[ss], adj(x._odata[ss])));
  auto t = trace(x);
  for (size_t ss = 0; ss < x._odata.size(); ss++) ASSERT_TRUE(sameBits(t._odata[ss], trace(x._odata[ss])));

  LatticeColorMatrix copy(x);
  EXPECT_EQ(copy.checkerboard, 1);
  EXPECT_NE(copy._odata.data(), x._odata.data());
  EXPECT_TRUE(sameBits(copy, x));
  LatticeColorMatrix assigned(&l.complex);
  // The destination starts with 2048 sites on another layout. Assignment must take over x's layout
  // and its 9 sites, not just copy values into the old storage.
  assigned = x;
  EXPECT_EQ(assigned._norl, x._norl);
  EXPECT_TRUE(sameBits(assigned, x));
  // Overwriting the source shows that neither copy shares its storage: both differ from x now and
  // still agree with each other.
  fillRandom(x, 13);
  EXPECT_FALSE(sameBits(copy, x));
  EXPECT_TRUE(sameBits(copy, assigned));

  assigned = Zero();
  const float* f = reinterpret_cast<const float*>(assigned._odata.data());
  // 144 bytes per site are 36 floats.
  for (size_t i = 0; i < assigned._odata.size() * 36; i++) ASSERT_EQ(f[i], 0.0f);
}

// conj and timesI of a field: a new field on the operand's layout with
// checkerboard 0, every complex number (a, b) of every site and lane made
// (a, -b) and (-b, a). The random parts are never zero, so signed zeros play
// no part.
TEST(Lattice, ConjAndTimesIOfAField) {
  Layouts l;
  LatticeColorMatrix x(&l.small);
  fillRandom(x, 14);
  x.checkerboard = 1;
  const LatticeColorMatrix c = conj(x), t = timesI(x);
  for (const LatticeColorMatrix* result : {&c, &t}) {
    EXPECT_EQ(result->_norl, x._norl);
    EXPECT_EQ(result->checkerboard, 0);
    ASSERT_EQ(result->_odata.size(), x._odata.size());
  }
  // Counts complex numbers over all sites, elements and lanes: 9 sites * 144 bytes / 8 bytes =
  // 162.
  const size_t numbers = x._odata.size() * sizeof(vColourMatrix) / sizeof(ComplexF);
  const ComplexF* in = reinterpret_cast<const ComplexF*>(x._odata.data());
  const ComplexF* conjugated = reinterpret_cast<const ComplexF*>(c._odata.data());
  const ComplexF* rotated = reinterpret_cast<const ComplexF*>(t._odata.data());
  for (size_t i = 0; i < numbers; i++) {
    ASSERT_NE(in[i].real() * in[i].imag(), 0.0f) << i;
    ASSERT_TRUE(sameBits(conjugated[i], ComplexF(in[i].real(), -in[i].imag()))) << i;
    ASSERT_TRUE(sameBits(rotated[i], ComplexF(-in[i].imag(), in[i].real()))) << i;
  }
  // Twice: the field back, and its negative.
  EXPECT_TRUE(sameBits(conj(c), x));
  // (a, b) becomes (-b, a) and then (-a, -b). Only signs and places change, so no rounding enters
  // and the bits can be compared.
  const LatticeColorMatrix twice = timesI(t);
  const ComplexF* negated = reinterpret_cast<const ComplexF*>(twice._odata.data());
  for (size_t i = 0; i < numbers; i++) ASSERT_TRUE(sameBits(negated[i], -in[i])) << i;
}

}  // namespace
