// Tensor containers: sizes and member types, algebra identities on plain and
// SIMD leaves, and the exact print format.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::sameBits;

namespace {

// Checks nested tensor types at compile time for size, lane count, member types and spin-level
// matching, then at run time for print format, type names and algebra. The tests build operands
// from zeroed, hand-set or seeded random leaves and compare results with values worked out by hand
// or by explicit loops. The SIMD test merges two plain tensors into one packed object, computes on
// it, extracts the lanes and compares them with the plain results. Many comparisons are bitwise,
// so the order of floating-point operations is part of what is tested.
typedef iScalar<iScalar<iMatrix<ComplexF, 3>>> ColourMatrixS;
typedef iMatrix<iScalar<ComplexF>, 4> SpinMatrixS;

template <class T>
std::string printed(const T& t) {
  std::ostringstream s;
  s << t;
  return s.str();
}

template <class T>
T randomTensor(std::mt19937& gen) {
  std::uniform_real_distribution<float> dist(-1, 1);
  T t;
  // The two draws are arguments of one call, so which becomes the real part is up to the compiler;
  // tests may rely on relations between leaves, not on particular values.
  forEachLeaf(t, [&](ComplexF& c) { c = ComplexF(dist(gen), dist(gen)); });
  return t;
}

static_assert(sizeof(vSpinColourVector) == 12 * sizeof(vComplexF), "a spin-colour vector is 12 SIMD words");
static_assert(sizeof(vSpinColourVector::scalar_object) == 12 * sizeof(ComplexF), "and 12 complex numbers per lane");
// Nine leaves of two 8-byte complex numbers give 9 * 16 = 144 bytes.
static_assert(sizeof(vColourMatrix) == 144 && sizeof(vDoubledLorentzColourMatrix) == 8 * 144, "no padding");
static_assert(sizeof(vColourMatrix::scalar_object) * vColourMatrix::Nsimd() == sizeof(vColourMatrix),
              "a scalar object is one lane of the packed object");
static_assert(std::is_same<vColourMatrix::scalar_object, ColourMatrixS>::value, "scalar_object keeps the nesting");
static_assert(std::is_same<vColourMatrix::scalar_type, ComplexF>::value &&
                  std::is_same<vColourMatrix::vector_type, vComplexF>::value,
              "leaf types pass through");
// Eight vRealF elements still count 4 lanes: the vector's length does not multiply the leaf's
// count.
static_assert(iVector<vRealF, 8>::Nsimd() == 4 && vSpinColourVector::Nsimd() == 2, "lane count of the leaf");
// Only the outermost level of the given type is matched: vSpinColourVector fails because its outer
// iScalar is the third level above the leaf, although a spin level lies inside it.
static_assert(matchNorlTensorIndex<iVector<iVector<vComplexF, 3>, 4>, SpinIndex>::value &&
                  matchNorlTensorIndex<SpinMatrixS, SpinIndex>::value &&
                  !matchNorlTensorIndex<vSpinColourVector, SpinIndex>::value &&
                  !matchNorlTensorIndex<iVector<vComplexF, 3>, SpinIndex>::value,
              "the spin level is the second level above the leaf");

TEST(TensorPrint, ExactStrings) {
  iVector<iScalar<ComplexF>, 4> spin = zeroed<iVector<iScalar<ComplexF>, 4>>();
  spin(0)() = 1;
  EXPECT_EQ(printed(spin), "V<4>{S {(1,0)},S {(0,0)},S {(0,0)},S {(0,0)}}");

  iScalar<iScalar<iVector<ComplexF, 3>>> colour;
  colour()()(0) = ComplexF(1, 2);
  colour()()(1) = ComplexF(3, 4);
  colour()()(2) = ComplexF(5, 6);
  EXPECT_EQ(printed(colour), "S {S {V<3>{(1,2),(3,4),(5,6)}}}");

  iMatrix<ComplexF, 2> unit = zeroed<iMatrix<ComplexF, 2>>();
  unit(0, 0) = unit(1, 1) = 1;
  // The newline and two tabs follow the last row too, before the closing brace.
  EXPECT_EQ(printed(unit), "M<2>{{(1,0),(0,0)}\n\t\t{(0,0),(1,0)}\n\t\t}");

  iScalar<iVector<float, 2>> reals;
  reals()(0) = 1.5f;
  reals()(1) = -2;
  EXPECT_EQ(printed(reals), "S {V<2>{1.5,-2}}");
}

TEST(TensorTypeNames, SpelledAsReportsPrintThem) {
  EXPECT_EQ(typeName<vColourMatrix>(), "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >");
  // The extra parentheses keep the comma between template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((typeName<iVector<vRealF, 8>>()), "Norl::iVector<Norl::vRealF, 8>");
  EXPECT_EQ(typeName<ComplexField>(), "Norl::Lattice<Norl::iScalar<Norl::iScalar<Norl::iScalar<Norl::vComplexF> > > >");
  EXPECT_EQ(typeName<ColourMatrixS>(), "Norl::iScalar<Norl::iScalar<Norl::iMatrix<std::complex<float>, 3> > >");
}

TEST(TensorAlgebra, IdentityAdjointAndTrace) {
  std::mt19937 gen(3);
  SpinMatrixS one = zeroed<SpinMatrixS>();
  for (int i = 0; i < 4; i++) one(i, i)() = 1;
  auto m = randomTensor<SpinMatrixS>(gen);
  EXPECT_TRUE(sameBits(one * m, m));
  EXPECT_TRUE(sameBits(m * one, m));
  EXPECT_TRUE(sameBits(adj(adj(m)), m));

  ColourMatrixS c = zeroed<ColourMatrixS>();
  c()()(0, 1) = ComplexF(1, 2);
  EXPECT_EQ(adj(c)()()(1, 0), ComplexF(1, -2));
  // Conjugating a zero can leave -0 as the imaginary part, which this comparison accepts and a
  // bitwise one would reject.
  EXPECT_EQ(adj(c)()()(0, 1), ComplexF(0, 0));

  ColourMatrixS unit = zeroed<ColourMatrixS>();
  for (int i = 0; i < 3; i++) unit()()(i, i) = 1;
  EXPECT_EQ(trace(unit)()()(), ComplexF(3, 0));

  // adj of a spin-colour matrix transposes both levels and conjugates.
  auto sc = randomTensor<iMatrix<iMatrix<ComplexF, 3>, 4>>(gen);
  auto a = adj(sc);
  EXPECT_EQ(a(1, 2)(0, 1), std::conj(sc(2, 1)(1, 0)));
}

TEST(TensorAlgebra, ProductsInTheDocumentedOrder) {
  std::mt19937 gen(5);
  auto a = randomTensor<iMatrix<ComplexF, 3>>(gen);
  auto b = randomTensor<iMatrix<ComplexF, 3>>(gen);
  auto v = randomTensor<iVector<ComplexF, 3>>(gen);
  auto ab = a * b;
  auto av = a * v;
  for (int i = 0; i < 3; i++) {
    // The sum starts from the k = 0 product and adds k = 1, then 2. Float addition is not
    // associative, so another order could change the last bits and fail the bitwise check.
    ComplexF w = a(i, 0) * v(0);
    for (int k = 1; k < 3; k++) w = w + a(i, k) * v(k);
    EXPECT_TRUE(sameBits(av(i), w));
    for (int j = 0; j < 3; j++) {
      ComplexF s = a(i, 0) * b(0, j);
      for (int k = 1; k < 3; k++) s = s + a(i, k) * b(k, j);
      EXPECT_TRUE(sameBits(ab(i, j), s));
    }
  }
  auto ret = randomTensor<iMatrix<ComplexF, 3>>(gen);
  auto before = ret;
  mac(ret, a, b);
  // The whole product must be summed before it is added to the old value; adding term by term into
  // ret could round differently.
  EXPECT_TRUE(sameBits(ret, before + ab));
  // ret still holds before + ab here, so a mult that accumulated instead of overwriting would
  // fail.
  mult(ret, a, b);
  EXPECT_TRUE(sameBits(ret, ab));

  // Scalar times tensor multiplies every element; iScalar multiplies from the left.
  iScalar<ComplexF> s;
  s() = ComplexF(0, 1);
  auto sv = s * v;
  for (int i = 0; i < 3; i++) EXPECT_EQ(sv(i), ComplexF(0, 1) * v(i));
  EXPECT_TRUE(sameBits(timesI(v)(1), ComplexF(-v(1).imag(), v(1).real())));
  EXPECT_TRUE(sameBits((a - a)(2, 2), ComplexF(0, 0)));
  EXPECT_TRUE(sameBits(-(-a), a));
}

TEST(TensorAlgebra, InnerProductIsTheSumOfSquaredModuli) {
  iVector<ComplexF, 3> v;
  v(0) = ComplexF(1, 2);
  v(1) = ComplexF(-3, 0.5f);
  v(2) = ComplexF(0, -1);
  ComplexF ip = innerProduct(v, v);
  EXPECT_EQ(ip.imag(), 0.0f);
  // The squared moduli are 1 + 4, 9 + 0.25 and 0 + 1, in total 15.25; floats hold these values
  // exactly, so no tolerance is needed.
  EXPECT_EQ(ip.real(), 5.0f + 9.25f + 1.0f);
}

// SIMD leaves give in every lane what plain leaves give for that lane, and a
// plain tensor times a SIMD tensor acts on every lane.
TEST(TensorAlgebra, SimdLeavesAgreeWithPerLaneTensors) {
  std::mt19937 gen(11);
  std::vector<ColourMatrixS> xs{randomTensor<ColourMatrixS>(gen), randomTensor<ColourMatrixS>(gen)};
  std::vector<ColourMatrixS> ys{randomTensor<ColourMatrixS>(gen), randomTensor<ColourMatrixS>(gen)};
  vColourMatrix x, y;
  merge(x, xs);
  merge(y, ys);
  std::vector<ColourMatrixS> prod, ad, tr_lanes;
  extract(x * y, prod);
  extract(adj(x), ad);
  for (int l = 0; l < 2; l++) {
    EXPECT_TRUE(sameBits(prod[l], xs[l] * ys[l])) << "lane " << l;
    EXPECT_TRUE(sameBits(ad[l], adj(xs[l]))) << "lane " << l;
  }
  auto constant = randomTensor<iMatrix<ComplexF, 3>>(gen);
  // Both scalar levels are stripped so that the operand has the same single matrix level as
  // constant.
  iMatrix<vComplexF, 3> mx = x()();
  std::vector<iMatrix<ComplexF, 3>> cm;
  extract(constant * mx, cm);
  for (int l = 0; l < 2; l++) EXPECT_TRUE(sameBits(cm[l], constant * xs[l]()()));

  vColourMatrix p;
  // Permute 0 exchanges the two complex lanes, so lane 0 of p holds xs[1] and lane 1 holds xs[0].
  permute(p, x, 0);
  std::vector<ColourMatrixS> swapped;
  extract(p, swapped);
  EXPECT_TRUE(sameBits(swapped[0], xs[1]));
  EXPECT_TRUE(sameBits(swapped[1], xs[0]));
}

}  // namespace
