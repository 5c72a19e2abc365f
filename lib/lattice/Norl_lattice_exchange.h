// Norl_lattice_exchange.h: moving one hyperplane of a field to the process
// that needs it, for shifts and stencil halos along a dimension split across
// processes.
//
//   PlaneExchange<cobj>::Begin(rhs, dim, mask, sources, compress, dest, requests)
//     packs the sites of source plane sources.plane selected by mask, each
//     passed through compress (a cobj from a site object), and starts the
//     messages that bring this process its own plane's data into
//     dest[0 .. count), count being the number of selected sites, in their
//     in-plane order (the order of forEachPlaneSite);
//   PlaneExchange<cobj>::Complete()
//     after the requests have completed, finishes dest.
//   PlaneExchanges<cobj>
//     the planes and requests of one exchange in flight; Progress(comm) lets
//     the messages move on while the caller works; Complete(comm) waits for
//     every request and finishes every plane.
//   Gather_plane_simple(rhs, buffer, dim, plane, mask, compress)
//   Gather_plane_extract(rhs, pointers, dim, plane, mask, compress)
//     the packing: the k-th selected site of a plane, compressed, to entry k
//     of buffer, or split into lanes, lane l to entry k of the list
//     pointers[l] addresses. With every site selected (mask 3, or a dimension
//     that is not checkerboarded) entry k is the in-plane position
//     n*_plane_block + b.
//
// Every process makes the same calls in the same order (the walk of the
// planes depends on the layout only), so what one process sends to a partner
// is what that partner posted a receive for. When every lane's data comes
// unchanged from one process, whole objects are sent straight into dest;
// otherwise (a dimension split over SIMD lanes too) the plane is split into
// lanes, only the lanes another process needs are sent, and dest is merged
// from received and local lanes, so it comes out in this process's lane order
// and needs no permute. dest and the buffers must stay in place until the
// exchange is complete.
#pragma once

#include <deque>
#include <vector>

#include "Norl_extract.h"
#include "Norl_planes.h"
#include "lattice/Norl_aligned_allocator.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

template <class vobj, class cobj, class compressor>
void Gather_plane_simple(const Lattice<vobj>& rhs, std::vector<cobj, alignedAllocator<cobj> >& buffer, int dimension,
                         int plane, int parity_mask, compressor& compress) {
  NorlBase* norl = rhs._norl;
  const int so = plane * norl->_outer_stride[dimension];
  int k = 0;
  forEachPlaneSite(norl, dimension, parity_mask, [&](int, int, int o) { buffer[k++] = compress(rhs._odata[so + o]); });
}

template <class vobj, class cobj, class compressor>
void Gather_plane_extract(const Lattice<vobj>& rhs, std::vector<typename cobj::scalar_object*> pointers,
                          int dimension, int plane, int parity_mask, compressor& compress) {
  NorlBase* norl = rhs._norl;
  const int so = plane * norl->_outer_stride[dimension];
  int k = 0;
  forEachPlaneSite(norl, dimension, parity_mask, [&](int, int, int o) {
    const cobj compressed = compress(rhs._odata[so + o]);
    extract(compressed, pointers, k++);
  });
}

template <class cobj>
class PlaneExchange {
 public:
  typedef typename cobj::scalar_object sobj;

  template <class vobj, class compressor>
  void Begin(const Lattice<vobj>& rhs, int dim, int mask, const PlaneSources& src, compressor& compress, cobj* dest,
             std::vector<CommsRequest_t>& requests) {
    NorlBase* norl = rhs._norl;
    _dest = dest;
    _count = PlaneSiteCount(norl, dim, mask);
    _whole = src.Whole();
    int xmit_to_rank, recv_from_rank;
    if (_whole) {
      _send.resize(_count);
      Gather_plane_simple(rhs, _send, dim, src.plane, mask, compress);
      norl->ShiftedRanks(dim, src.proc_step[0], xmit_to_rank, recv_from_rank);
      norl->SendToRecvFromBegin(requests, _send.data(), xmit_to_rank, dest, recv_from_rank, _count * sizeof(cobj));
      return;
    }
    const int nsimd = norl->_inner_sites;
    _send_lanes.assign(nsimd, std::vector<sobj>(_count));
    _recv_lanes.resize(nsimd);
    _from.resize(nsimd);
    for (int l = 0; l < nsimd; l++) _from[l] = _send_lanes[l].data();
    Gather_plane_extract<vobj, cobj>(rhs, _from, dim, src.plane, mask, compress);
    for (int i = 0; i < nsimd; i++) {
      sobj* lane = _send_lanes[src.lane[i]].data();
      if (src.proc_step[i]) {
        _recv_lanes[i].resize(_count);
        norl->ShiftedRanks(dim, src.proc_step[i], xmit_to_rank, recv_from_rank);
        norl->SendToRecvFromBegin(requests, lane, xmit_to_rank, _recv_lanes[i].data(), recv_from_rank,
                                  _count * sizeof(sobj));
        lane = _recv_lanes[i].data();
      }
      _from[i] = lane;
    }
  }

  void Complete() {
    if (_whole) return;
    for (int k = 0; k < _count; k++) merge(_dest[k], _from, k);
  }

 private:
  cobj* _dest = nullptr;
  int _count = 0;
  bool _whole = true;
  std::vector<cobj, alignedAllocator<cobj> > _send;
  std::vector<std::vector<sobj> > _send_lanes;
  std::vector<std::vector<sobj> > _recv_lanes;
  std::vector<sobj*> _from;  // lane i of dest: local or received lane list
};

template <class cobj>
class PlaneExchanges {
 public:
  std::vector<CommsRequest_t> requests;
  std::deque<PlaneExchange<cobj> > planes;

  PlaneExchange<cobj>& Add() {
    planes.emplace_back();
    return planes.back();
  }
  void Progress(CartesianCommunicator* comm) { comm->SendToRecvFromProgress(requests); }
  void Complete(CartesianCommunicator* comm) {
    comm->SendToRecvFromComplete(requests);
    for (auto& plane : planes) plane.Complete();
    planes.clear();
  }
};

}  // namespace Norl
