// The SAP smoother's block tables and sweeps.
#include "qcd/multigrid/Norl_mg_sap.h"

#include "Norl_assert.h"

namespace Norl {
namespace QCD {

namespace {
constexpr int kComponents = 12;  // spin-colour of one site
}  // namespace

SapSmoother::SapSmoother(const CoarseGrid& grid, WilsonCloverF& D) : _D(D), _bv(grid.blockVolume()) {
  NorlBase* layout = D.FullLayout();
  for (int mu = 0; mu < 4; mu++)
    NORL_CHECK_SAYING(grid.globalDims()[mu] % 2 == 0 || grid.globalDims()[mu] == 1,
                      NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_sap"),
                      formatMessage("Norl: the Schwarz blocks need a coarse lattice of even extents or 1, not %s",
                                    extentsText(grid.globalDims()).c_str()));
  NORL_CHECK_SAYING(layout->_inner_sites == 2 && layout->_locdimensions == grid.fine()->_locdimensions,
                    NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_sap"),
                    "Norl: the Schwarz smoother needs a single-precision layout of two lanes on the local lattice "
                    "of the aggregation");
  for (int a = 0; a < grid.sites(); a++) {
    const std::vector<int> g = grid.globalCoor(a);
    _colour_blocks[(g[0] + g[1] + g[2] + g[3]) % 2].push_back(a);
  }
  // Component i of lane l at floats 4 i + 2 l (real) and 4 i + 2 l + 1.
  for (size_t offset : grid.siteOffsets(layout, kComponents)) _words.push_back(2 * offset);
}

int SapSmoother::apply(const FermionField& r, FermionField& e, int cycles, int mr_steps) {
  NorlBase* layout = _D.FullLayout();
  FermionField res(layout), rho(layout), q(layout);
  e = Zero();
  res = r;
  int applications = 0;
  float* ew = reinterpret_cast<float*>(&e._odata[0]);
  float* rhow = reinterpret_cast<float*>(&rho._odata[0]);
  const float* resw = reinterpret_cast<const float*>(&res._odata[0]);
  const float* qw = reinterpret_cast<const float*>(&q._odata[0]);
  for (int cycle = 0; cycle < cycles; cycle++)
    for (int colour = 0; colour < 2; colour++) {
      const std::vector<int>& blocks = _colour_blocks[colour];
      rho = Zero();
      threadFor(int(blocks.size()), [&](int b) {
        const size_t* words = &_words[size_t(blocks[b]) * _bv];
        for (int j = 0; j < _bv; j++)
          for (int i = 0; i < kComponents; i++) {
            rhow[words[j] + 4 * i] = resw[words[j] + 4 * i];
            rhow[words[j] + 4 * i + 1] = resw[words[j] + 4 * i + 1];
          }
      });
      for (int step = 0; step < mr_steps; step++) {
        _D.M(rho, q);
        applications++;
        threadFor(int(blocks.size()), [&](int b) {
          const size_t* words = &_words[size_t(blocks[b]) * _bv];
          double qq = 0, re = 0, im = 0;  // |q|^2, (q, rho)
          for (int j = 0; j < _bv; j++)
            for (int i = 0; i < kComponents; i++) {
              const size_t w = words[j] + 4 * i;
              const double qr = qw[w], qi = qw[w + 1], pr = rhow[w], pi = rhow[w + 1];
              qq += qr * qr + qi * qi;
              re += qr * pr + qi * pi;
              im += qr * pi - qi * pr;
            }
          if (!(qq > 0)) return;
          const float ar = float(re / qq), ai = float(im / qq);
          for (int j = 0; j < _bv; j++)
            for (int i = 0; i < kComponents; i++) {
              const size_t w = words[j] + 4 * i;
              const float pr = rhow[w], pi = rhow[w + 1], qr = qw[w], qi = qw[w + 1];
              ew[w] += ar * pr - ai * pi;
              ew[w + 1] += ar * pi + ai * pr;
              rhow[w] = pr - (ar * qr - ai * qi);
              rhow[w + 1] = pi - (ar * qi + ai * qr);
            }
        });
      }
      if (cycle + 1 < cycles || colour == 0) {
        _D.M(e, q);
        applications++;
        res = r - q;
      }
    }
  return applications;
}

}  // namespace QCD
}  // namespace Norl
