// The five SIMD types against plain scalar arithmetic, lane by lane and bit
// for bit: every operation of every type on random lanes (all parts nonzero,
// so that the sign of a zero plays no part), then the documented special
// cases.
#include <gtest/gtest.h>

#include <random>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::sameBits;

namespace {

// Chooses at compile time between the complex and the real form of a reference. The discarded
// branch is not instantiated, so a float never has to offer real() or imag().
template <class S> struct isComplexLane : std::false_type {};
template <class R> struct isComplexLane<std::complex<R>> : std::true_type {};

// The plain array image of one SIMD register. Tests fill the lanes, pack them into a register,
// apply the operation and unpack the result, so the expected values come from ordinary scalar
// code.
template <class V>
struct Lanes {
  typedef typename V::scalar_type S;
  static constexpr int N = V::Nsimd();
  S lane[N];

  static Lanes random(std::mt19937& gen) {
    Lanes l;
    for (int i = 0; i < N; i++) l.lane[i] = randomScalar(gen);
    return l;
  }
  // Integers use the generator's full output, so products overflow often. Floating parts have a
  // magnitude from 0.1 to 10 and a random sign, which keeps them away from zero, infinity and NaN.
  static S randomScalar(std::mt19937& gen) {
    if constexpr (std::is_same<S, Integer>::value) {
      return gen();
    } else {
      std::uniform_real_distribution<double> mag(0.1, 10.0);
      std::bernoulli_distribution sign;
      auto part = [&] { return (sign(gen) ? -1 : 1) * mag(gen); };
      if constexpr (isComplexLane<S>::value)
        return S(part(), part());
      else
        return S(part());
    }
  }
  V pack() const {
    V v;
    // Copying bytes makes no demand on the alignment of the lane array and breaks no aliasing
    // rule. The 16 bytes are the whole register, which LayoutAndLaneCount checks.
    std::memcpy(&v, lane, 16);
    return v;
  }
  static Lanes unpack(const V& v) {
    Lanes l;
    std::memcpy(l.lane, &v, 16);
    return l;
  }
};

// Scalar references, written out part by part in the order the vector code
// rounds them.
template <class S> S refAdd(S a, S b) {
  if constexpr (isComplexLane<S>::value) return S(a.real() + b.real(), a.imag() + b.imag());
  else return a + b;
}
template <class S> S refSub(S a, S b) {
  if constexpr (isComplexLane<S>::value) return S(a.real() - b.real(), a.imag() - b.imag());
  else return a - b;
}
// The complex product is written out because the operator of std::complex may treat special values
// differently. For example (1+2i)(3+4i) gives 3 - 8 = -5 and 4 + 6 = 10. The integer product is
// formed in 64 bits and cut back, so an overflow wraps.
template <class S> S refMul(S a, S b) {
  if constexpr (isComplexLane<S>::value)
    return S(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
  else if constexpr (std::is_same<S, Integer>::value)
    return (Integer)((uint64_t)a * b);
  else
    return a * b;
}
// Subtracting from zero differs from a sign flip only for a zero part: 0 - 0 is +0, while flipping
// gives -0.
template <class S> S refNeg(S a) {
  typedef typename S::value_type R;
  return S(R(0) - a.real(), R(0) - a.imag());
}
template <class S> S refConj(S a) { return S(a.real(), -a.imag()); }
// Multiplying by i turns 1+2i into -2+1i; the function below, for -i, turns it into 2-1i.
template <class S> S refTimesI(S a) { return S(-a.imag(), a.real()); }
template <class S> S refTimesMinusI(S a) { return S(a.imag(), -a.real()); }

// gtest builds a new fixture for each test, so the generator restarts from the same seed and the
// lanes of a test do not depend on which tests ran before it.
template <class V>
class SimdVector : public ::testing::Test {
 protected:
  typedef typename V::scalar_type S;
  static constexpr int N = V::Nsimd();
  std::mt19937 gen{12345};

  // For 20 random pairs: op(a, b) lane by lane equals ref(lane a, lane b).
  template <class Op, class Ref>
  void checkBinary(const char* name, Op op, Ref ref) {
    for (int trial = 0; trial < 20; trial++) {
      auto a = Lanes<V>::random(gen), b = Lanes<V>::random(gen);
      auto r = Lanes<V>::unpack(op(a.pack(), b.pack()));
      // Bits are compared instead of values, so a last-place rounding difference fails.
      for (int i = 0; i < N; i++) EXPECT_TRUE(sameBits(r.lane[i], ref(a.lane[i], b.lane[i]))) << name << " lane " << i;
    }
  }
  template <class Op, class Ref>
  void checkUnary(const char* name, Op op, Ref ref) {
    for (int trial = 0; trial < 20; trial++) {
      auto a = Lanes<V>::random(gen);
      auto r = Lanes<V>::unpack(op(a.pack()));
      for (int i = 0; i < N; i++) EXPECT_TRUE(sameBits(r.lane[i], ref(a.lane[i]))) << name << " lane " << i;
    }
  }
};

// Every TYPED_TEST below is instantiated once for each of these types.
typedef ::testing::Types<vRealF, vRealD, vComplexF, vComplexD, vInteger> SimdTypes;
TYPED_TEST_SUITE(SimdVector, SimdTypes);

TYPED_TEST(SimdVector, LayoutAndLaneCount) {
  typedef TypeParam V;
  EXPECT_EQ(sizeof(V), 16u);
  EXPECT_EQ(alignof(V), 16u);
  // The lanes fill the register without padding. Pack and unpack rely on this when they copy 16
  // bytes to and from the lane array.
  EXPECT_EQ(V::Nsimd() * sizeof(typename V::scalar_type), 16u);
  EXPECT_TRUE((std::is_same<typename V::vector_type, V>::value));
}

TYPED_TEST(SimdVector, ArithmeticMatchesScalarLanes) {
  typedef TypeParam V;
  typedef typename V::scalar_type S;
  this->checkBinary("+", [](V a, V b) { return a + b; }, refAdd<S>);
  this->checkBinary("-", [](V a, V b) { return a - b; }, refSub<S>);
  this->checkBinary("*", [](V a, V b) { return a * b; }, refMul<S>);
  // The lambda takes its arguments by value and returns the result of the compound expression, so
  // what is checked is the value the operator yields.
  this->checkBinary("+=", [](V a, V b) { return a += b; }, refAdd<S>);
  this->checkBinary("-=", [](V a, V b) { return a -= b; }, refSub<S>);
  this->checkBinary("*=", [](V a, V b) { return a *= b; }, refMul<S>);
}

// The operations differ by lane type, so the branch is chosen at compile time. vInteger takes
// neither branch and has nothing to check here.
TYPED_TEST(SimdVector, UnaryOperationsMatchScalarLanes) {
  typedef TypeParam V;
  typedef typename V::scalar_type S;
  if constexpr (isComplexLane<S>::value) {
    this->checkUnary("-", [](V a) { return -a; }, refNeg<S>);
    this->checkUnary("conj", [](V a) { return conj(a); }, refConj<S>);
    this->checkUnary("adj", [](V a) { return adj(a); }, refConj<S>);
    this->checkUnary("timesI", [](V a) { return timesI(a); }, refTimesI<S>);
    this->checkUnary("timesMinusI", [](V a) { return timesMinusI(a); }, refTimesMinusI<S>);
    // The first argument is the conjugated one: for 1+2i and 3+4i the lane is (1-2i)(3+4i) =
    // 11-2i. Conjugating the second would give 11+2i.
    this->checkBinary("innerProduct", [](V a, V b) { return innerProduct(a, b); },
                      [](S a, S b) { return refMul(refConj(a), b); });
    this->checkUnary("timesI twice", [](V a) { return timesI(timesI(a)); }, refNeg<S>);
    this->checkUnary("timesMinusI timesI", [](V a) { return timesMinusI(timesI(a)); }, [](S a) { return a; });
  } else if constexpr (std::is_floating_point<S>::value) {
    this->checkUnary("-", [](V a) { return -a; }, [](S a) { return S(0) - a; });
    this->checkUnary("adj", [](V a) { return adj(a); }, [](S a) { return a; });
    this->checkBinary("innerProduct", [](V a, V b) { return innerProduct(a, b); }, refMul<S>);
  }
}

TYPED_TEST(SimdVector, SplatSetsEveryLane) {
  typedef TypeParam V;
  auto s = Lanes<V>::randomScalar(this->gen);
  V v;
  splat(v, s);
  auto r = Lanes<V>::unpack(v);
  for (int i = 0; i < V::Nsimd(); i++) EXPECT_TRUE(sameBits(r.lane[i], s));
}

// The permutation is defined on four 32-bit words whatever the lane type. Type 0 exchanges the two
// halves of the register, type 1 the neighbours within each half. For double lanes type 1 splits a
// number, so the result is compared as raw bytes.
TYPED_TEST(SimdVector, GpermuteExchangesWords) {
  typedef TypeParam V;
  uint32_t words[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  const uint32_t type0[4] = {words[2], words[3], words[0], words[1]};
  const uint32_t type1[4] = {words[1], words[0], words[3], words[2]};
  V b, y;
  std::memcpy(&b, words, 16);
  Gpermute(y, b, 0);
  EXPECT_EQ(std::memcmp(&y, type0, 16), 0);
  // Source and destination are the same register here, so the permutation must also work in place.
  Gpermute(y, y, 0);
  EXPECT_TRUE(sameBits(y, b)) << "type 0 twice is the identity";
  Gpermute(y, b, 1);
  EXPECT_EQ(std::memcmp(&y, type1, 16), 0);
}

TEST(SimdLaneSums, FoldInTheDocumentedOrder) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 20; trial++) {
    auto f = Lanes<vRealF>::random(gen);
    // Floating addition is not associative, so the order belongs to the contract: starting from 0,
    // the lanes are added from first to last.
    float expect = 0.0f;
    for (int i = 0; i < 4; i++) expect = expect + f.lane[i];
    EXPECT_TRUE(sameBits(sumLanes(f.pack()), expect));

    auto c = Lanes<vComplexF>::random(gen);
    EXPECT_TRUE(sameBits(sumLanes(c.pack()), refAdd(c.lane[0], c.lane[1])));

    auto d = Lanes<vRealD>::random(gen);
    EXPECT_TRUE(sameBits(sumLanes(d.pack()), d.lane[0] + d.lane[1]));

    auto z = Lanes<vComplexD>::random(gen);
    // A double-precision complex number fills the register, so the sum is its single lane
    // unchanged.
    EXPECT_TRUE(sameBits(sumLanes(z.pack()), z.lane[0]));
  }
  Lanes<vComplexF> c{{ComplexF(1, 2), ComplexF(3, 4)}};
  EXPECT_EQ(sumLanes(c.pack()), ComplexF(4, 6));
  Lanes<vRealF> r{{1, 2, 3, 4}};
  EXPECT_EQ(sumLanes(r.pack()), 10.0f);
}

TEST(SimdScalarTimesVector, EqualsSplatTimesVector) {
  std::mt19937 gen(9);
  for (int trial = 0; trial < 20; trial++) {
    auto a = Lanes<vRealF>::random(gen);
    float s = Lanes<vRealF>::randomScalar(gen);
    auto r = Lanes<vRealF>::unpack(s * a.pack());
    for (int i = 0; i < 4; i++) EXPECT_TRUE(sameBits(r.lane[i], s * a.lane[i]));

    auto c = Lanes<vComplexF>::random(gen);
    ComplexF z = Lanes<vComplexF>::randomScalar(gen);
    auto rc = Lanes<vComplexF>::unpack(z * c.pack());
    // The scalar is the left factor, as in the vector expression, and multiplies each lane as a
    // full complex number, not part by part.
    for (int i = 0; i < 2; i++) EXPECT_TRUE(sameBits(rc.lane[i], refMul(z, c.lane[i])));
  }
}

TEST(SimdGpermute, ComplexLanesAndRealPairs) {
  Lanes<vComplexF> c{{ComplexF(1, 2), ComplexF(3, 4)}};
  vComplexF y;
  Gpermute(y, c.pack(), 0);
  auto r = Lanes<vComplexF>::unpack(y);
  EXPECT_EQ(r.lane[0], ComplexF(3, 4));
  EXPECT_EQ(r.lane[1], ComplexF(1, 2));
  // For complex lanes type 1 stays inside a lane, so 1+2i becomes 2+1i. Exchanging whole lanes is
  // type 0.
  Gpermute(y, c.pack(), 1);
  r = Lanes<vComplexF>::unpack(y);
  EXPECT_EQ(r.lane[0], ComplexF(2, 1)) << "type 1 swaps the parts of each complex lane";

  Lanes<vRealF> f{{1, 2, 3, 4}};
  vRealF g;
  Gpermute(g, f.pack(), 1);
  auto rf = Lanes<vRealF>::unpack(g);
  EXPECT_EQ(std::vector<float>(rf.lane, rf.lane + 4), (std::vector<float>{2, 1, 4, 3}));
}

// Zeros: negation is 0 - a, so -(+0) is +0; the single-precision conj turns a
// zero real part into -0, the double-precision one keeps +0.
TEST(SimdSignedZeros, AsDocumented) {
  Lanes<vRealF> zero{{0.0f, 0.0f, 0.0f, 0.0f}};
  auto n = Lanes<vRealF>::unpack(-zero.pack());
  // The sign bit is read directly because -0 and +0 compare equal.
  EXPECT_FALSE(std::signbit(n.lane[0]));
  Lanes<vComplexF> cf{{ComplexF(0, 1), ComplexF(0, -1)}};
  auto rf = Lanes<vComplexF>::unpack(conj(cf.pack()));
  EXPECT_TRUE(std::signbit(rf.lane[0].real()));
  EXPECT_EQ(rf.lane[0].imag(), -1.0f);
  Lanes<vComplexD> cd{{ComplexD(0, 1)}};
  auto rd = Lanes<vComplexD>::unpack(conj(cd.pack()));
  EXPECT_FALSE(std::signbit(rd.lane[0].real()));
  EXPECT_EQ(rd.lane[0].imag(), -1.0);
}

TEST(SimdStreamStore, WritesTheRegister) {
  // The vector types are 16-byte aligned, so the buffer must be as well. An offset of four floats
  // is 16 bytes, which keeps the second target aligned.
  alignas(16) float memory[8] = {};
  Lanes<vRealF> f{{1, 2, 3, 4}};
  // The upper half is written before the lower one, so the final comparison also shows that the
  // second store stayed within its own 16 bytes.
  streamStore(reinterpret_cast<vRealF*>(memory + 4), f.pack());
  Lanes<vComplexF> c{{ComplexF(5, 6), ComplexF(7, 8)}};
  streamStore(reinterpret_cast<vComplexF*>(memory), c.pack());
  _mm_sfence();
  EXPECT_EQ(std::vector<float>(memory, memory + 8), (std::vector<float>{5, 6, 7, 8, 1, 2, 3, 4}));
}

}  // namespace
