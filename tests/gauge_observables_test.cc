// The plaquette and link trace of gauge fields whose values follow from the
// definitions by hand: constant abelian links (every plaquette is the unit
// matrix) and a twist, a phase on the mu links of the slice x_d = 0, which
// only the (mu, d) plaquettes at x_d = 0 and x_d = L_d - 1 see.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef LatticeGaugeField::scalar_object Links;

// diag(e^i theta, e^i theta, e^-2i theta): special unitary, Re tr = 2 cos theta + cos 2 theta.
void setPhase(Links& links, int mu, double theta) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) links(mu)()(i, j) = 0;
  const double angle[3] = {theta, theta, -2 * theta};
  for (int i = 0; i < 3; i++) links(mu)()(i, i) = ComplexF((float)std::cos(angle[i]), (float)std::sin(angle[i]));
}
double phaseTrace(double theta) { return 2 * std::cos(theta) + std::cos(2 * theta); }
double phaseTraceImag(double theta) { return 2 * std::sin(theta) - std::sin(2 * theta); }

struct Case {
  const char* name;
  std::vector<int> lattice;
  double theta[4];  // constant links: U_mu = phase(theta[mu]) everywhere
  double twist;     // then U_mu = phase(twist) on the slice x_d = 0
  int mu, d;
};

void fill(LatticeGaugeField& U, const Case& c) {
  std::vector<int> coor;
  Links links;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    for (int mu = 0; mu < 4; mu++) setPhase(links, mu, c.theta[mu]);
    if (coor[c.d] == 0) setPhase(links, c.mu, c.twist);
    pokeSite(links, U, coor);
  }
}

const std::vector<Case> kCases = {
    {"unit links", {4, 4, 4, 4}, {0, 0, 0, 0}, 0, 3, 0},
    {"constant abelian links", {4, 4, 4, 8}, {0.3, -1.1, 2.0, 0.7}, 0.7, 3, 0},
    {"t links twisted on x = 0", {6, 4, 4, 4}, {0, 0, 0, 0}, 0.9, 3, 0},
    {"x links twisted on t = 0", {4, 4, 2, 6}, {0, 0, 0, 0}, -2.5, 0, 3},
    {"y links twisted on z = 0 over constant links", {4, 2, 8, 4}, {0.4, 0.2, -0.6, 1.3}, 1.1, 1, 2},
    {"z links twisted on y = 0", {4, 6, 4, 2}, {0, 0, 0, 0}, 0.5, 2, 1},
};

}  // namespace

TEST(GaugeObservables, AveragesAndFieldsFollowFromTheLinks) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> latt = c.lattice, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField U(&layout);
    fill(U, c);
    const double volume = layout._global_sites, L = c.lattice[c.d];

    // The twist changes the mu links of one slice, 1/L of the sites, and one
    // of six plaquettes in 2/L of them; abelian constants change none.
    const double twisted = c.twist != c.theta[c.mu];
    double links_trace = 0;
    for (int mu = 0; mu < 4; mu++) links_trace += phaseTrace(c.theta[mu]);
    const double delta = c.twist - c.theta[c.mu];
    const double link_change = phaseTrace(c.twist) - phaseTrace(c.theta[c.mu]);
    const double link_sum = volume * links_trace + twisted * volume / L * link_change;
    const double twisted_plane = 15 + phaseTrace(delta);
    const double plaquette_sum = 18 * volume - twisted * 2 * volume / L * (18 - twisted_plane);
    EXPECT_NEAR(averageLinkTrace(U), link_sum / volume / 12, 1e-6);
    EXPECT_NEAR(averagePlaquette(U), plaquette_sum / volume / 18, 1e-6);

    // Site by site: the twisted plaquette P_{max(mu,d), min(mu,d)} is
    // phase(delta) on one side of the slice and phase(-delta) on the other:
    // x_d = 0 holds phase(delta) when mu > d.
    ComplexField plaquettes(&layout), traces(&layout);
    plaquetteField(plaquettes, U);
    linkTraceField(traces, U);
    std::vector<int> coor;
    ComplexField::scalar_object p, t;
    for (int n = 0; n < layout._global_sites; n++) {
      IndexToCoor(n, layout._fdimensions, coor);
      peekSite(p, plaquettes, coor);
      peekSite(t, traces, coor);
      const int x = coor[c.d];
      const bool edge = twisted && (x == 0 || x == c.lattice[c.d] - 1);
      const bool positive = (x == 0) == (c.mu > c.d);
      EXPECT_NEAR(p()()().real(), edge ? twisted_plane : 18.0, 1e-5) << "site " << n;
      EXPECT_NEAR(p()()().imag(), !edge ? 0.0 : positive ? phaseTraceImag(delta) : -phaseTraceImag(delta), 1e-5)
          << "site " << n;
      EXPECT_NEAR(t()()().real(), links_trace + (twisted && x == 0 ? link_change : 0.0), 1e-5) << "site " << n;
    }
  }
}

// Links of magnitudes 2^-30 .. 2^30: U_0(x) = 2^k(x) times the unit matrix,
// the others the unit matrix. The (mu, 0) plaquettes have trace
// 3 * 2^(k(x) + k(x + mu)), the other three 3, and a plane's sum spans some
// 120 binary orders: a sum in double rounds, differently in each order of the
// terms. The average is each plane's exact sum rounded once, the planes added
// and divided as the definition does: the same bits on every SIMD layout.
TEST(GaugeObservables, PlaquetteOfWidelyScaledLinksIsTheSameOnEverySimdLayout) {
  std::vector<int> latt({4, 4, 4, 8}), mpi({1, 1, 1, 1});
  const int volume = 4 * 4 * 4 * 8;
  std::vector<int> k(volume);
  uint32_t state = 12345;
  for (int& e : k) {
    state = state * 1664525u + 1013904223u;
    e = int(state >> 16) % 61 - 30;
  }
  // Each plane's sum exact and rounded once, the planes (mu, nu < mu) added
  // in order.
  double total = 0;
  std::vector<int> coor, next;
  for (int mu = 1; mu < 4; mu++)
    for (int nu = 0; nu < mu; nu++) {
      ExactSum plane;
      for (int n = 0; n < volume; n++) {
        IndexToCoor(n, latt, coor);
        next = coor;
        next[mu] = (next[mu] + 1) % latt[mu];
        int m = 0;
        for (int d = 3; d >= 0; d--) m = m * latt[d] + next[d];
        plane.add(nu == 0 ? 3 * std::ldexp(1.0, k[n] + k[m]) : 3.0);
      }
      total += plane.round();
    }
  const double expect = total / (double)volume / 6.0 / 3.0;
  const std::vector<std::vector<int>> simd_layouts = {{1, 1, 1, 2}, {2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1}};
  for (const std::vector<int>& simd : simd_layouts) {
    SCOPED_TRACE("SIMD layout " + extentsText(simd));
    std::vector<int> lanes = simd;
    NorlCartesian layout(latt, lanes, mpi);
    LatticeGaugeField U(&layout);
    Links links;
    for (int n = 0; n < volume; n++) {
      IndexToCoor(n, latt, coor);
      for (int mu = 0; mu < 4; mu++) {
        const float scale = mu == 0 ? std::ldexp(1.0f, k[n]) : 1.0f;
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) links(mu)()(i, j) = ComplexF(i == j ? scale : 0.0f, 0.0f);
      }
      pokeSite(links, U, coor);
    }
    EXPECT_EQ(averagePlaquette(U), expect);
  }
}
