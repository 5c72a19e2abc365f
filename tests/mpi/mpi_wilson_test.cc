// The Wilson hopping term with its halos exchanged across processes: Dhop and
// DhopDag of fixed-seed fields against a reference built from whole-field
// shifts, colour products and gamma matrices, the adjoint relation across
// processes, and the result itself site by site against the one-process run.
#include <cmath>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 8});
const Gamma::GammaMatrix kGamma[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};
// Lanes along the last dimension (the default) and along the first.
const std::vector<std::vector<int>> kSimd = {{1, 1, 1, 2}, {2, 1, 1, 1}};

// sum_mu (1 + sign gamma_mu) U_mu(x) in(x + mu) + (1 - sign gamma_mu) U_mu(x - mu)^dag in(x - mu)
void reference(const LatticeGaugeField& gauge, const FermionField& in, FermionField& out, float sign) {
  FermionField work(in._norl);
  out = Zero();
  for (int mu = 0; mu < 4; mu++) {
    const Gamma g(kGamma[mu]);
    LatticeColourMatrix link = peekLorentz(gauge, mu);
    FermionField projected(in._norl);
    work = link * Cshift(in, mu, 1);
    projected = g * work;
    out = out + work + sign * projected;
    work = adj(link) * in;
    work = Cshift(work, mu, -1);
    projected = g * work;
    out = out + work - sign * projected;
  }
}

double relativeDifference(const FermionField& a, const FermionField& b) {
  FermionField diff(a._norl);
  diff = a - b;
  return std::sqrt(squaredNorm(diff) / squaredNorm(b));
}

struct Fields {
  LatticeGaugeField gauge;
  FermionField a, b, out, ref;
  explicit Fields(NorlCartesian& layout) : gauge(&layout), a(&layout), b(&layout), out(&layout), ref(&layout) {
    NorlParallelRNG rng(&layout);
    fixedSeed seed({5, 6, 7, 8});
    rng.Seed(seed);
    rng.fill(gauge, rng._normal);
    rng.fill(a, rng._normal);
    rng.fill(b, rng._normal);
  }
};

template <class Func>
void onEveryLayout(Func&& f) {
  for (auto mpi : processLayouts())
    for (auto simd : kSimd) {
      SCOPED_TRACE("processes " + layoutText(mpi) + ", lanes " + layoutText(simd));
      std::vector<int> latt = kLatt;
      NorlCartesian layout(latt, simd, mpi);
      Fields fields(layout);
      f(fields, "lanes" + layoutText(simd));
    }
}

}  // namespace

TEST(MpiWilson, DhopMatchesTheShiftReferenceAndOneProcess) {
  onEveryLayout([](Fields& f, const std::string& key) {
    WilsonMatrix Dw(f.gauge, 0.1);
    Dw.Dhop(f.b, f.out);
    reference(f.gauge, f.b, f.ref, 1.0f);
    EXPECT_LE(relativeDifference(f.out, f.ref), 1e-6);
    expectAsOneProcess("dhop_" + key, fingerprint(f.out).text());
  });
}

TEST(MpiWilson, DhopDagMatchesTheShiftReferenceAndOneProcess) {
  onEveryLayout([](Fields& f, const std::string& key) {
    WilsonMatrix Dw(f.gauge, 0.1);
    Dw.DhopDag(f.b, f.out);
    reference(f.gauge, f.b, f.ref, -1.0f);
    EXPECT_LE(relativeDifference(f.out, f.ref), 1e-6);
    expectAsOneProcess("dhop_dag_" + key, fingerprint(f.out).text());
  });
}

// <a, Dhop b> = <DhopDag a, b>, to single-precision rounding of the sums.
TEST(MpiWilson, DhopDagIsTheAdjoint) {
  onEveryLayout([](Fields& f, const std::string&) {
    WilsonMatrix Dw(f.gauge, 0.1);
    FermionField dag_a(f.a._norl);
    Dw.Dhop(f.b, f.out);
    Dw.DhopDag(f.a, dag_a);
    const ComplexD left = innerProduct(f.a, f.out);
    const ComplexD right = innerProduct(dag_a, f.b);
    const double scale = std::sqrt(squaredNorm(f.a) * squaredNorm(f.out));
    EXPECT_LE(std::abs(left - right), 1e-6 * scale) << left << " against " << right;
  });
}

// Applied again and again, the overlapped exchange leaves nothing of one call
// in the next: repeated calls give the first result bit for bit.
TEST(MpiWilson, RepeatedCallsGiveTheSameResult) {
  onEveryLayout([](Fields& f, const std::string&) {
    WilsonMatrix Dw(f.gauge, 0.1);
    Dw.Dhop(f.b, f.out);
    const Fingerprint first = fingerprint(f.out);
    for (int i = 0; i < 3; i++) {
      Dw.DhopDag(f.a, f.ref);
      Dw.Dhop(f.b, f.out);
    }
    EXPECT_EQ(fingerprint(f.out).text(), first.text());
  });
}
