// Norl_stencil.h: the stencil's halo exchange and the identity compressor.
//
//   HaloExchange(source, halo_buffer, compress)   fill the halo of every point
//   HaloExchangeBegin / HaloExchangeComplete       the same in two steps: start
//                                                  every message, then wait and
//                                                  finish the buffer; Begin
//                                                  returns where the halo
//                                                  entries are (the buffer, or
//                                                  this process's region of the
//                                                  node's shared memory, valid
//                                                  until the layout's next
//                                                  exchange)
//   GatherStartComms / GatherStartCommsSimd        one point and pass, for a
//                                                  dimension split across
//                                                  processes without / with
//                                                  two SIMD lanes along it
//   SimpleCompressor<vobj>                         sends site objects unchanged
//
// The planes are gathered and exchanged by Norl_lattice_exchange.h (also
// home of Gather_plane_simple and Gather_plane_extract).
// A compressor has SetPoint(int) and cobj operator()(const vobj&). The halo
// buffer is the caller's; it is resized to _unified_buffer_size entries, in
// the order the tables expect: points in order, passes in the order the
// constructor made them, off-process planes in increasing order, sites in
// their in-plane order, the selected ones only (a pass of one parity fills
// as many entries as the plane has sites of that parity, which is what the
// tables reserve). Entries built on the SIMD path are whole SIMD objects in
// the stencil's lane order and are used without a permute. In a one-process
// run no dimension is split, the buffer is empty and no gather runs.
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
constexpr Check kInsideHalo{"u_comm_offset+count<=_unified_buffer_size", 326};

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

// Entries that arrived in the node's shared memory are copied into the
// caller's buffer, which the blocking exchange fills whatever the path.
template <class vobj, class cobj, class compressor>
void CartesianStencil::HaloExchange(const Lattice<vobj>& source,
                                    std::vector<cobj, alignedAllocator<cobj> >& halo_buffer, compressor& compress) {
  PlaneExchanges<cobj>& comms = PlaneExchanges<cobj>::Reused();
  const cobj* halo = HaloExchangeBegin(source, halo_buffer, compress, comms);
  HaloExchangeComplete(comms);
  cobj* own = halo_buffer.data();
  if (halo != own) threadFor(_unified_buffer_size, [&](int k) { own[k] = halo[k]; });
}

template <class vobj, class cobj, class compressor>
const cobj* CartesianStencil::HaloExchangeBegin(const Lattice<vobj>& source,
                                                std::vector<cobj, alignedAllocator<cobj> >& halo_buffer,
                                                compressor& compress, PlaneExchanges<cobj>& comms) {
  using stencil_detail::kHaloExchange;
  NORL_STENCIL_CHECK(source._norl == _norl, kSourceLayout, kHaloExchange);
  halo_buffer.resize(_unified_buffer_size);
  cobj* halo = comms.Destination(_norl, _unified_buffer_size, halo_buffer.data());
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
        GatherStartCommsSimd(source, d, shift, mask, halo, u_comm_offset, compress, comms);
      else
        GatherStartComms(source, d, shift, mask, halo, u_comm_offset, compress, comms);
    });
  }
  comms.Post(_norl);
  return halo;
}

// A split dimension without SIMD lanes along it: whole compressed objects move.
template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherStartComms(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                        cobj* halo, int& u_comm_offset, compressor& compress,
                                        PlaneExchanges<cobj>& comms) {
  using stencil_detail::kGatherStartComms;
  const int fd = _norl->_fdimensions[dimension];
  NORL_STENCIL_CHECK(rhs._norl == _norl, kRhsLayout, kGatherStartComms);
  NORL_STENCIL_CHECK(_norl->_simd_layout[dimension] == 1, kNoLanes, kGatherStartComms);
  NORL_STENCIL_CHECK(_norl->_processors[dimension] > 1, kSplit, kGatherStartComms);
  NORL_STENCIL_CHECK(shift >= 0, kShiftLow, kGatherStartComms);
  NORL_STENCIL_CHECK(shift < fd, kShiftHigh, kGatherStartComms);
  GatherPlanes(rhs, dimension, shift, parity_mask, halo, u_comm_offset, compress, comms, kGatherStartComms);
}

// A split dimension with two SIMD lanes along it: the lanes whose neighbours
// are on another process move, the others are taken from this process's
// other lane, and each halo entry is merged in the stencil's lane order.
template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherStartCommsSimd(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                            cobj* halo, int& u_comm_offset, compressor& compress,
                                            PlaneExchanges<cobj>& comms) {
  using stencil_detail::kGatherStartCommsSimd;
  const int fd = _norl->_fdimensions[dimension];
  NORL_STENCIL_CHECK(rhs._norl == _norl, kRhsLayout, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(_norl->_processors[dimension] > 1, kSimdSplit, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(_norl->_simd_layout[dimension] == 2, kTwoLanes, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(shift >= 0, kSimdShiftLow, kGatherStartCommsSimd);
  NORL_STENCIL_CHECK(shift < fd, kSimdShiftHigh, kGatherStartCommsSimd);
  GatherPlanes(rhs, dimension, shift, parity_mask, halo, u_comm_offset, compress, comms, kGatherStartCommsSimd);
}

// The planes of one pass whose neighbours are on another process, in the
// order and with the entry counts the tables reserved (Comms walks the same
// planes): each starts its messages into the next run of halo entries.
template <class vobj, class cobj, class compressor>
void CartesianStencil::GatherPlanes(const Lattice<vobj>& rhs, int dimension, int shift, int parity_mask,
                                    cobj* halo, int& u_comm_offset, compressor& compress,
                                    PlaneExchanges<cobj>& comms, const char* function) {
  const int count = PlaneSiteCount(_norl, dimension, parity_mask);
  forEachExchangedPlane(_norl, rhs.checkerboard, dimension, shift, parity_mask, [&](int, const PlaneSources& src) {
    if (src.Local()) return;
    for (int i = 0; i < _norl->_inner_sites; i++) {
      if (!src.proc_step[i]) continue;
      int xmit_to_rank, recv_from_rank;
      _norl->ShiftedRanks(dimension, src.proc_step[i], xmit_to_rank, recv_from_rank);
      NORL_STENCIL_CHECK(xmit_to_rank != _norl->ThisRank(), kXmitOther, function);
      NORL_STENCIL_CHECK(recv_from_rank != _norl->ThisRank(), kRecvOther, function);
    }
    NORL_STENCIL_CHECK(u_comm_offset + count <= _unified_buffer_size, kInsideHalo, function);
    comms.Begin(rhs, dimension, parity_mask, src, compress, halo + u_comm_offset);
    u_comm_offset += count;
  });
}

#undef NORL_STENCIL_CHECK

}  // namespace Norl
