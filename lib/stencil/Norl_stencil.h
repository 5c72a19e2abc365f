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
static inline const char* source() { return NORL_HEADER_SOURCE("Norl_stencil"); }
constexpr const char* kHaloExchange =
    "void Norl::CartesianStencil::HaloExchange(const Lattice<vobj> &, std::vector<cobj, alignedAllocator<cobj> > &, "
    "compressor &)";
constexpr const char* kGatherStartComms =
    "void Norl::CartesianStencil::GatherStartComms(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
constexpr const char* kGatherStartCommsSimd =
    "void Norl::CartesianStencil::GatherStartCommsSimd(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
// condition text, line
struct Check {
  const char* condition;
  int line;
};
constexpr Check kSourceLayout{"source._norl==_norl", 104};
constexpr Check kSourceParity{"checkerboard== _checkerboard", 124};
constexpr Check kRhsLayout{"rhs._norl==_norl", 164};
constexpr Check kNoLanes{"simd_layout==1", 172};
constexpr Check kSplit{"comm_dim==1", 173};
constexpr Check kShiftLow{"shift>=0", 174};
constexpr Check kShiftHigh{"shift<fd", 175};
constexpr Check kXmitOther{"xmit_to_rank != _norl->ThisRank()", 203};
constexpr Check kRecvOther{"recv_from_rank != _norl->ThisRank()", 204};
constexpr Check kSimdSplit{"comm_dim==1", 240};
constexpr Check kTwoLanes{"simd_layout==2", 241};
constexpr Check kSimdShiftLow{"shift>=0", 242};
constexpr Check kSimdShiftHigh{"shift<fd", 243};
constexpr Check kSamePlane{"sx == nbr_ox", 304};
constexpr Check kInsideHalo{"u_comm_offset+i<_unified_buffer_size", 326};

template <class vobj, class cobj, class compressor>
[[noreturn]] void fail(const Check& check, const char* function) {
  assertFail(AssertSite{check.condition, source(), check.line, function},
             "[vobj = " + typeName<vobj>() + ", cobj = " + typeName<cobj>() + ", compressor = " +
                 typeName<compressor>() + "]");
}
}  // namespace stencil_detail

#define NORL_STENCIL_CHECK(cond, check, function)                                         \
  do {                                                                                    \
    if (!(cond)) stencil_detail::fail<vobj, cobj, compressor>(stencil_detail::check, function); \
  } while (0)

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
  threadForPlaneSites(norl, dimension, parity_mask,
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
  threadForPlaneSites(norl, dimension, parity_mask, [&](int n, int b, int o) {
    const cobj compressed = compress(rhs._odata[so + o]);
    extract(compressed, pointers, n * block + b);
  });
}

template <class vobj, class cobj, class compressor>
void CartesianStencil::HaloExchange(const Lattice<vobj>& source,
                                    std::vector<cobj, alignedAllocator<cobj> >& halo_buffer, compressor& compress) {
  using stencil_detail::kHaloExchange;
  NORL_STENCIL_CHECK(source._norl == _norl, kSourceLayout, kHaloExchange);
  halo_buffer.resize(_unified_buffer_size);
  int u_comm_offset = 0;
  for (int p = 0; p < _point_count; p++) {
    compress.SetPoint(p);
    const int d = _point_dimension[p];
    const int fd = _norl->_fdimensions[d];
    const int shift = (_point_displacement[p] + fd) % fd;
    // The tables describe sources of parity _checkerboard.
    const int checkerboard = source.checkerboard;
    NORL_STENCIL_CHECK(checkerboard == _checkerboard, kSourceParity, kHaloExchange);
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
  using stencil_detail::kGatherStartComms;
  const int fd = _norl->_fdimensions[dimension];
  NORL_STENCIL_CHECK(rhs._norl == _norl, kRhsLayout, kGatherStartComms);
  NORL_STENCIL_CHECK(_norl->_simd_layout[dimension] == 1, kNoLanes, kGatherStartComms);
  NORL_STENCIL_CHECK(_norl->_processors[dimension] > 1, kSplit, kGatherStartComms);
  NORL_STENCIL_CHECK(shift >= 0, kShiftLow, kGatherStartComms);
  NORL_STENCIL_CHECK(shift < fd, kShiftHigh, kGatherStartComms);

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
    NORL_STENCIL_CHECK(xmit_to_rank != _norl->ThisRank(), kXmitOther, kGatherStartComms);
    NORL_STENCIL_CHECK(recv_from_rank != _norl->ThisRank(), kRecvOther, kGatherStartComms);
    _norl->SendToRecvFrom((void*)send_buf.data(), xmit_to_rank, (void*)recv_buf.data(), recv_from_rank, bytes);
    for (int i = 0; i < plane_sites; i++) halo_buffer[u_comm_offset + i] = recv_buf[i];
    u_comm_offset += plane_sites;
  }
}

template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherStartCommsSimd(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                            std::vector<cobj, alignedAllocator<cobj> >& halo_buffer,
                                            int& u_comm_offset, compressor& compress) {
  using stencil_detail::kGatherStartCommsSimd;
  typedef typename cobj::scalar_object scalar_object;
  const int fd = _norl->_fdimensions[dimension];
  NORL_STENCIL_CHECK(_norl->_processors[dimension] > 1, kSimdSplit, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(_norl->_simd_layout[dimension] == 2, kTwoLanes, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(shift >= 0, kSimdShiftLow, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(shift < fd, kSimdShiftHigh, kGatherStartCommsSimd);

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
      NORL_STENCIL_CHECK(sx == nbr_ox, kSamePlane, kGatherStartCommsSimd);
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
      NORL_STENCIL_CHECK(u_comm_offset + i < _unified_buffer_size, kInsideHalo, kGatherStartCommsSimd);
      merge(halo_buffer[u_comm_offset + i], recv_pointers, i);
    }
    u_comm_offset += plane_sites;
  }
}

#undef NORL_STENCIL_CHECK

}  // namespace Norl
