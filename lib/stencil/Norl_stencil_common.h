// Norl_stencil_common.h: CartesianStencil, the neighbour tables of a fixed set
// of stencil points on one layout.
//
// A point is (dimension, signed displacement). For point p and outer site o:
//   _neighbour_local[p][o]    1: the neighbour is in the field's own storage,
//                             0: it is in the halo buffer
//   _neighbour_offset[p][o]   outer site of the neighbour, or halo entry
//   _neighbour_permute[p][o]  1: the loaded neighbour must be lane-permuted
//                             with _point_permute_type[p] (Gpermute)
// so an operator's site loop does no coordinate arithmetic.
//   _neighbour_entries[o * _point_count + p]
//                             the three in one word, every point of a site
//                             side by side (one stream for a site loop to
//                             read): the offset, kNeighbourHalo set when the
//                             neighbour is in the halo buffer, kNeighbourPermute
//                             when it must be lane-permuted.
// The plane walk, the outer-site parity and the lane-crossing rule are the
// ones the circular shift uses (Norl_planes.h): a one-point stencil
// reproduces Cshift exactly.
//
// _checkerboard is the parity of the source fields the tables are built for
// (0 on a full layout). Parity masks: bit 0 parity 0, bit 1 parity 1, 3 both.
//
// The halo exchange (HaloExchange and the gathers, templates over the field,
// compressed and compressor types) is declared here and defined in
// Norl_stencil.h. Neighbours off-process only exist when a dimension is split
// across processes. _interior_sites lists the outer sites whose neighbours
// are all in the field's storage (every site with one process),
// _surface_sites the others, both in the cache-blocked order of
// CacheBlockedOrder (storage order within columns of blocks of the middle
// dimensions on large lattices, storage order otherwise): an operator may run
// the interior while the halo is on its way (HaloExchangeBegin), then
// complete the exchange and run the surface.
#pragma once

#include <cstdint>
#include <vector>

#include "Norl_layout.h"
#include "Norl_planes.h"
#include "lattice/Norl_aligned_allocator.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_exchange.h"

namespace Norl {

class CartesianStencil {
 public:
  std::vector<int> _LebesgueReorder;
  int _checkerboard;
  int _point_count;
  NorlBase* _norl;
  std::vector<int> _point_dimension;
  std::vector<int> _point_displacement;
  std::vector<int> _point_permute_type;
  std::vector<std::vector<int> > _neighbour_offset;
  std::vector<std::vector<int> > _neighbour_local;
  std::vector<std::vector<int> > _neighbour_permute;
  static constexpr uint32_t kNeighbourHalo = 1u << 31;
  static constexpr uint32_t kNeighbourPermute = 1u << 30;
  static constexpr uint32_t kNeighbourOffset = kNeighbourPermute - 1;
  std::vector<uint32_t> _neighbour_entries;
  // One packed entry read back.
  struct NeighbourEntry {
    uint32_t word;
    size_t offset() const { return word & kNeighbourOffset; }
    bool inHalo() const { return word & kNeighbourHalo; }
    bool permuted() const { return word & kNeighbourPermute; }
  };
  int _unified_buffer_size;
  std::vector<int> _interior_sites;
  std::vector<int> _surface_sites;

  CartesianStencil(NorlBase* layout, int point_count, int checkerboard, const std::vector<int>& dimensions,
                   const std::vector<int>& displacements);

  void LebesgueOrder();
  static std::vector<int> CacheBlockedOrder(const NorlBase* layout);
  void Local(int point, int dimension, int shift, int parity_mask);
  void Comms(int point, int dimension, int shift, int parity_mask);
  void CopyPlane(int point, int dimension, int to_plane, int from_plane, int parity_mask, int permute);
  void ScatterPlane(int point, int dimension, int plane, int parity_mask, int offset);

  // Halo exchange (Norl_stencil.h): HaloExchange is HaloExchangeBegin, which
  // gathers, compresses and starts every message (and returns where the halo
  // entries arrive), then HaloExchangeComplete, which waits for them and
  // fills the rest of the halo.
  template <class vobj, class cobj, class compressor>
  void HaloExchange(const Lattice<vobj>& source, std::vector<cobj, alignedAllocator<cobj> >& halo_buffer,
                    compressor& compress);
  template <class vobj, class cobj, class compressor>
  const cobj* HaloExchangeBegin(const Lattice<vobj>& source, std::vector<cobj, alignedAllocator<cobj> >& halo_buffer,
                                compressor& compress, PlaneExchanges<cobj>& comms);
  template <class cobj>
  void HaloExchangeComplete(PlaneExchanges<cobj>& comms) { comms.Complete(_norl); }
  template <class vobj, class cobj, class compressor>
  void GatherStartComms(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask, cobj* halo,
                        int& u_comm_offset, compressor& compress, PlaneExchanges<cobj>& comms);
  template <class vobj, class cobj, class compressor>
  void GatherStartCommsSimd(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask, cobj* halo,
                            int& u_comm_offset, compressor& compress, PlaneExchanges<cobj>& comms);

 private:
  template <class vobj, class cobj, class compressor>
  void GatherPlanes(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask, cobj* halo,
                    int& u_comm_offset, compressor& compress, PlaneExchanges<cobj>& comms, const char* function);
};

}  // namespace Norl
