// The geometry of the aggregation: fine sites of each aggregate, coarse
// neighbours and the faces sent to the neighbouring processes.
#include "qcd/multigrid/Norl_mg_coarse_grid.h"

#include "Norl_assert.h"

namespace Norl {
namespace QCD {

namespace {
const char* source() { return NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_coarse_grid"); }

int coorToIndex(const std::vector<int>& coor, const std::vector<int>& extents) {
  int index = 0;
  for (int d = int(extents.size()) - 1; d >= 0; d--) index = index * extents[d] + coor[d];
  return index;
}
}  // namespace

CoarseGrid::CoarseGrid(NorlBase* fine, const std::vector<int>& block, int N)
    : _fine(fine), _N(N), _block(block) {
  NORL_CHECK_SAYING(fine->_inner_sites == 1 && fine->_ndimension == 4 && block.size() == 4 && N > 0 && N % 2 == 0,
                    source(), "Norl: a coarse grid needs a four-dimensional layout of one site per outer site, "
                              "four block extents and an even number of components");
  _local.resize(4);
  _global.resize(4);
  _sites = 1;
  _block_volume = 1;
  for (int mu = 0; mu < 4; mu++) {
    NORL_CHECK_SAYING(block[mu] >= 2 && fine->_locdimensions[mu] % block[mu] == 0, source(),
                      formatMessage("Norl: aggregate extent %d along dimension %d does not divide the local "
                                    "lattice %s (each extent at least 2)",
                                    block[mu], mu, extentsText(fine->_locdimensions).c_str()));
    _local[mu] = fine->_locdimensions[mu] / block[mu];
    _global[mu] = fine->_fdimensions[mu] / block[mu];
    _even_odd = _even_odd && _global[mu] % 2 == 0;
    _sites *= _local[mu];
    _block_volume *= block[mu];
  }
  // Fine sites of each aggregate, in block-local order.
  _fine_sites.resize(size_t(_sites) * _block_volume);
  _block_coor.resize(4 * size_t(_block_volume));
  std::vector<int> x(4), c(4), b(4);
  for (int k = 0; k < _block_volume; k++) {
    IndexToCoor(k, _block, b);
    for (int mu = 0; mu < 4; mu++) _block_coor[4 * k + mu] = b[mu];
  }
  for (int a = 0; a < _sites; a++) {
    IndexToCoor(a, _local, c);
    for (int k = 0; k < _block_volume; k++) {
      for (int mu = 0; mu < 4; mu++) x[mu] = c[mu] * block[mu] + _block_coor[4 * k + mu];
      _fine_sites[size_t(a) * _block_volume + k] = coorToIndex(x, fine->_rdimensions);
    }
  }
  _parity.resize(_sites);
  for (int a = 0; a < _sites; a++) {
    const std::vector<int> g = globalCoor(a);
    _parity[a] = (g[0] + g[1] + g[2] + g[3]) % 2;
    _site_lists[_parity[a]].push_back(a);
  }
  _site_lists[kAll] = _site_lists[kEven];
  _site_lists[kAll].insert(_site_lists[kAll].end(), _site_lists[kOdd].begin(), _site_lists[kOdd].end());
  // Neighbours: on this process, or in the halo slot of the face they
  // arrive in (faces in point order, sites of a face in site order).
  _neighbours.resize(size_t(kPoints) * _sites);
  for (int p = 0; p < kPoints; p++) {
    const int mu = p % 4, step = p < 4 ? 1 : -1;
    const bool split = fine->_processors[mu] > 1;
    Face face{p, _sites + _halo_sites, {}, 0, 0};
    if (split) fine->ShiftedRanks(mu, step, face.xmit_to, face.recv_from);
    // The sites this process sends for point p are those its neighbour at
    // -step needs: the face at coordinate 0 (forward) or L-1 (backward).
    const int edge = step > 0 ? _local[mu] - 1 : 0, sent = step > 0 ? 0 : _local[mu] - 1;
    int slot = 0;
    for (int a = 0; a < _sites; a++) {
      IndexToCoor(a, _local, c);
      if (split && c[mu] == sent) face.send_sites.push_back(a);
      if (split && c[mu] == edge) {
        _neighbours[kPoints * a + p] = face.first_slot + slot++;
      } else {
        c[mu] = (c[mu] + step + _local[mu]) % _local[mu];
        _neighbours[kPoints * a + p] = coorToIndex(c, _local);
      }
    }
    if (split) {
      _halo_sites += slot;
      _faces.push_back(face);
    }
  }
}

std::vector<size_t> CoarseGrid::siteOffsets(NorlBase* layout, int words) const {
  NORL_CHECK_SAYING(layout->_ndimension == 4 && layout->_locdimensions == _fine->_locdimensions &&
                        !layout->CheckerBoarded(0),
                    source(), "Norl: the fields of an aggregation live on a whole-lattice layout of its local lattice");
  std::vector<size_t> offsets(size_t(_sites) * _block_volume);
  std::vector<int> c;
  for (int a = 0; a < _sites; a++) {
    IndexToCoor(a, _local, c);
    for (int j = 0; j < _block_volume; j++) {
      size_t lane = 0, outer = 0;
      for (int mu = 0; mu < 4; mu++) {
        const int x = c[mu] * _block[mu] + _block_coor[4 * j + mu], r = layout->_rdimensions[mu];
        lane += size_t(x / r) * layout->_inner_stride[mu];
        outer += size_t(x % r) * layout->_outer_stride[mu];
      }
      offsets[size_t(a) * _block_volume + j] = outer * words * layout->_inner_sites + lane;
    }
  }
  return offsets;
}

std::vector<int> CoarseGrid::globalCoor(int a) const {
  std::vector<int> c;
  IndexToCoor(a, _local, c);
  for (int mu = 0; mu < 4; mu++) c[mu] += _fine->_process_coor[mu] * _local[mu];
  return c;
}

}  // namespace QCD
}  // namespace Norl
