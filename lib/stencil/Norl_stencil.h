// Norl_stencil.h: the stencil's halo exchange and the identity compressor.
//
//   HaloExchange(source, halo_buffer, compress)   fill the halo of every point
//   GatherStartComms / GatherStartCommsSimd        one point and pass, for a
//                                                  dimension split across
//                                                  processes without / with
//                                                  two SIMD lanes along it
//   Gather_plane_simple / Gather_plane_extract     compress one plane into a
//                                                  buffer / into per-lane lists
//   SimpleCompressor<vobj>                         sends site objects unchanged
//
// A compressor has SetPoint(int) and cobj operator()(const vobj&). The halo
// buffer is the caller's; it is resized to _unified_buffer_size entries, in
// the order the tables expect: points in order, passes in the order the
// constructor made them, off-process planes in increasing order, sites in
// their in-plane order. Entries built on the SIMD path are whole SIMD objects
// in the stencil's lane order and are used without a permute. In a
// one-process run no dimension is split, the buffer is empty and no gather
// runs.
#pragma once

#include <string>
#include <vector>

#include "Norl_extract.h"
#include "stencil/Norl_stencil_common.h"

namespace Norl {

namespace stencil_detail {
// The header as its includer reached it: "./" from library sources, "../lib/" from programs.
constexpr const char* kSource = NORL_HEADER_SOURCE("Norl_stencil");
constexpr const char* kHaloExchange =
    "void Norl::CartesianStencil::HaloExchange(const Lattice<vobj> &, std::vector<cobj, alignedAllocator<cobj> > &, "
    "compressor &)";
constexpr const char* kGatherStartComms =
    "void Norl::CartesianStencil::GatherStartComms(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
constexpr const char* kGatherStartCommsSimd =
    "void Norl::CartesianStencil::GatherStartCommsSimd(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
constexpr AssertSite kSourceLayout{"source._norl==_norl", kSource, 104, kHaloExchange};
constexpr AssertSite kSourceParity{"checkerboard== _checkerboard", kSource, 124, kHaloExchange};
constexpr AssertSite kRhsLayout{"rhs._norl==_norl", kSource, 164, kGatherStartComms};
constexpr AssertSite kNoLanes{"simd_layout==1", kSource, 172, kGatherStartComms};
constexpr AssertSite kSplit{"comm_dim==1", kSource, 173, kGatherStartComms};
constexpr AssertSite kShiftLow{"shift>=0", kSource, 174, kGatherStartComms};
constexpr AssertSite kShiftHigh{"shift<fd", kSource, 175, kGatherStartComms};
constexpr AssertSite kXmitOther{"xmit_to_rank != _norl->ThisRank()", kSource, 203, kGatherStartComms};
constexpr AssertSite kRecvOther{"recv_from_rank != _norl->ThisRank()", kSource, 204, kGatherStartComms};
constexpr AssertSite kSimdSplit{"comm_dim==1", kSource, 240, kGatherStartCommsSimd};
constexpr AssertSite kTwoLanes{"simd_layout==2", kSource, 241, kGatherStartCommsSimd};
constexpr AssertSite kSimdShiftLow{"shift>=0", kSource, 242, kGatherStartCommsSimd};
constexpr AssertSite kSimdShiftHigh{"shift<fd", kSource, 243, kGatherStartCommsSimd};
constexpr AssertSite kSamePlane{"sx == nbr_ox", kSource, 304, kGatherStartCommsSimd};
constexpr AssertSite kInsideHalo{"u_comm_offset+i<_unified_buffer_size", kSource, 326, kGatherStartCommsSimd};

// The bound types after a report's function text.
template <class vobj, class cobj, class compressor>
std::string bracket() {
  return "[vobj = " + typeName<vobj>() + ", cobj = " + typeName<cobj>() + ", compressor = " + typeName<compressor>() +
         "]";
}
}  // namespace stencil_detail

// The identity compressor.
template <class vobj>
class SimpleCompressor {
 public:
  void SetPoint(int) {}
  vobj operator()(const vobj& arg) { return arg; }
};

template <class vobj>
struct TypeName<SimpleCompressor<vobj> > {
  static std::string name() { return templateName("Norl::SimpleCompressor", typeName<vobj>()); }
};

// The selected sites of plane `plane` of rhs, compressed, at their in-plane
// positions n*_plane_block + b of buffer.
template <class vobj, class cobj, class compressor>
void Gather_plane_simple(const Lattice<vobj>& rhs, std::vector<cobj, alignedAllocator<cobj> >& buffer, int dimension,
                         int plane, int parity_mask, compressor& compress) {
  NorlBase* norl = rhs._norl;
  const int so = plane * norl->_outer_stride[dimension];
  const int block = norl->_plane_block[dimension];
  forEachPlaneSite(norl, dimension, parity_mask,
                   [&](int n, int b, int o) { buffer[n * block + b] = compress(rhs._odata[so + o]); });
}

// The same sites, compressed and split into lanes: lane l of each goes to
// entry n*_plane_block + b of the list pointers[l] addresses.
template <class vobj, class cobj, class compressor>
void Gather_plane_extract(const Lattice<vobj>& rhs, std::vector<typename cobj::scalar_object*> pointers,
                          int dimension, int plane, int parity_mask, compressor& compress) {
  NorlBase* norl = rhs._norl;
  const int so = plane * norl->_outer_stride[dimension];
  const int block = norl->_plane_block[dimension];
  forEachPlaneSite(norl, dimension, parity_mask, [&](int n, int b, int o) {
    const cobj compressed = compress(rhs._odata[so + o]);
    extract(compressed, pointers, n * block + b);
  });
}

template <class vobj, class cobj, class compressor>
void CartesianStencil::HaloExchange(const Lattice<vobj>& source,
                                    std::vector<cobj, alignedAllocator<cobj> >& halo_buffer, compressor& compress) {
  using namespace stencil_detail;
  const auto types = &bracket<vobj, cobj, compressor>;
  NORL_ASSERT(source._norl == _norl, kSourceLayout, types());
  halo_buffer.resize(_unified_buffer_size);
  int u_comm_offset = 0;
  for (int p = 0; p < _point_count; p++) {
    compress.SetPoint(p);
    const int d = _point_dimension[p];
    const int fd = _norl->_fdimensions[d];
    const int shift = (_point_displacement[p] + fd) % fd;
    // The tables describe sources of parity _checkerboard.
    const int checkerboard = source.checkerboard;
    NORL_ASSERT(checkerboard == _checkerboard, kSourceParity, types());
    const bool comm_dim = _norl->_processors[d] > 1;
    const bool splice = _norl->_simd_layout[d] > 1 && comm_dim;
    if (!comm_dim) continue;
    // The same passes as the constructor made for this point.
    forEachShiftPass(_norl, _checkerboard, d, shift, [&](int mask) {
      if (splice)
        GatherStartCommsSimd(source, d, shift, mask, halo_buffer, u_comm_offset, compress);
      else
        GatherStartComms(source, d, shift, mask, halo_buffer, u_comm_offset, compress);
    });
  }
}

template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherStartComms(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                        std::vector<cobj, alignedAllocator<cobj> >& halo_buffer, int& u_comm_offset,
                                        compressor& compress) {
  using namespace stencil_detail;
  const auto types = &bracket<vobj, cobj, compressor>;
  const int fd = _norl->_fdimensions[dimension];
  NORL_ASSERT(rhs._norl == _norl, kRhsLayout, types());
  NORL_ASSERT(_norl->_simd_layout[dimension] == 1, kNoLanes, types());
  NORL_ASSERT(_norl->_processors[dimension] > 1, kSplit, types());
  NORL_ASSERT(shift >= 0, kShiftLow, types());
  NORL_ASSERT(shift < fd, kShiftHigh, types());

  const int rd = _norl->_rdimensions[dimension];
  const int pd = _norl->_processors[dimension];
  const int plane_sites = _norl->_plane_block[dimension] * _norl->_plane_nblock[dimension];
  std::vector<cobj, alignedAllocator<cobj> > send_buf(plane_sites);
  std::vector<cobj, alignedAllocator<cobj> > recv_buf(plane_sites);

  const int cb = (parity_mask == 0x2) ? 1 : 0;
  const int stored_shift = _norl->CheckerBoardShift(rhs.checkerboard, dimension, shift, cb);
  for (int x = 0; x < rd; x++) {
    const int proc_step = ((x + stored_shift) / rd) % pd;
    if (proc_step == 0) continue;
    const int words = (parity_mask == 0x3) ? plane_sites : plane_sites >> 1;
    const int bytes = words * sizeof(cobj);
    const int sx = (x + stored_shift) % rd;
    Gather_plane_simple(rhs, send_buf, dimension, sx, parity_mask, compress);
    int xmit_to_rank, recv_from_rank;
    _norl->ShiftedRanks(dimension, proc_step, xmit_to_rank, recv_from_rank);
    NORL_ASSERT(xmit_to_rank != _norl->ThisRank(), kXmitOther, types());
    NORL_ASSERT(recv_from_rank != _norl->ThisRank(), kRecvOther, types());
    _norl->SendToRecvFrom((void*)send_buf.data(), xmit_to_rank, (void*)recv_buf.data(), recv_from_rank, bytes);
    for (int i = 0; i < plane_sites; i++) halo_buffer[u_comm_offset + i] = recv_buf[i];
    u_comm_offset += plane_sites;
  }
}

template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherStartCommsSimd(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                            std::vector<cobj, alignedAllocator<cobj> >& halo_buffer,
                                            int& u_comm_offset, compressor& compress) {
  using namespace stencil_detail;
  const auto types = &bracket<vobj, cobj, compressor>;
  typedef typename cobj::scalar_object scalar_object;
  const int fd = _norl->_fdimensions[dimension];
  NORL_ASSERT(_norl->_processors[dimension] > 1, kSimdSplit, types());
  NORL_ASSERT(_norl->_simd_layout[dimension] == 2, kTwoLanes, types());
  NORL_ASSERT(shift >= 0, kSimdShiftLow, types());
  NORL_ASSERT(shift < fd, kSimdShiftHigh, types());

  const int Nsimd = _norl->_inner_sites;
  const int rd = _norl->_rdimensions[dimension];
  const int ld = _norl->_locdimensions[dimension];
  const int pd = _norl->_processors[dimension];
  const int permute_type = PermuteType(_norl, dimension);
  const int lane_bit = Nsimd >> (permute_type + 1);
  const int plane_sites = _norl->_plane_block[dimension] * _norl->_plane_nblock[dimension];

  std::vector<std::vector<scalar_object> > send_lanes(Nsimd, std::vector<scalar_object>(plane_sites, zeroed<scalar_object>()));
  std::vector<std::vector<scalar_object> > recv_lanes(Nsimd, std::vector<scalar_object>(plane_sites, zeroed<scalar_object>()));
  std::vector<scalar_object*> send_pointers(Nsimd);
  std::vector<scalar_object*> recv_pointers(Nsimd);
  const int bytes = plane_sites * sizeof(scalar_object);

  const int cb = (parity_mask == 0x2) ? 1 : 0;
  const int stored_shift = _norl->CheckerBoardShift(rhs.checkerboard, dimension, shift, cb);
  for (int x = 0; x < rd; x++) {
    if ((x + stored_shift) % fd < rd) continue;  // every lane's neighbours are here
    for (int l = 0; l < Nsimd; l++) send_pointers[l] = send_lanes[l].data();
    const int sx = (x + stored_shift) % rd;
    Gather_plane_extract<vobj, cobj>(rhs, send_pointers, dimension, sx, parity_mask, compress);
    for (int i = 0; i < Nsimd; i++) {
      const int ic = (i & lane_bit) ? 1 : 0;
      const int ncoor = rd * ic + x + stored_shift;
      const int nproc = (ncoor / ld) % pd;
      const int nlcoor = ncoor % ld;
      const int nic = nlcoor / rd;
      const int nbr_ox = nlcoor % rd;
      const int nlane = (i & ~lane_bit) | (nic ? lane_bit : 0);
      NORL_ASSERT(sx == nbr_ox, kSamePlane, types());
      if (nproc) {
        int xmit_to_rank, recv_from_rank;
        _norl->ShiftedRanks(dimension, nproc, xmit_to_rank, recv_from_rank);
        _norl->SendToRecvFrom((void*)send_lanes[nlane].data(), xmit_to_rank, (void*)recv_lanes[i].data(),
                              recv_from_rank, bytes);
        recv_pointers[i] = recv_lanes[i].data();
      } else {
        recv_pointers[i] = send_lanes[nlane].data();
      }
    }
    for (int i = 0; i < plane_sites; i++) {
      NORL_ASSERT(u_comm_offset + i < _unified_buffer_size, kInsideHalo, types());
      merge(halo_buffer[u_comm_offset + i], recv_pointers, i);
    }
    u_comm_offset += plane_sites;
  }
}

}  // namespace Norl
