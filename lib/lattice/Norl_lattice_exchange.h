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
//     the planes and requests of one exchange in flight; Destination(comm,
//     entries, own) starts the exchange and says where its received entries
//     go: the process's shared-memory region of the call (see
//     Norl_communicator.h) or, on the message path, own; Post(comm) says
//     every plane has been started (partners on the node may read); Progress(comm)
//     lets the messages move on while the caller works; Complete(comm) waits for
//     every partner and request and finishes every plane; Reused() is one per
//     thread and element type whose buffers stay allocated from call to call.
//     The entries stay valid until the next exchange on the layout starts.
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
#include "Norl_threads.h"
#include "lattice/Norl_aligned_allocator.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

// The in-plane positions of the sites of a plane that mask selects, in their
// in-plane order: entry k of a gathered plane comes from position sites[k].
inline void planeSitePositions(NorlBase* norl, int dimension, int parity_mask, std::vector<int>& sites) {
  sites.clear();
  forEachPlaneSite(norl, dimension, parity_mask, [&](int, int, int o) { sites.push_back(o); });
}

// store(k, site) for the k-th listed site of the plane starting at outer site
// so, on the thread shares of the list (each k is written by one thread).
template <class vobj, class Store>
inline void gatherPlaneSites(const Lattice<vobj>& rhs, int so, const std::vector<int>& sites, Store&& store) {
  const vobj* plane = rhs._odata.data() + so;
  const int* position = sites.data();
  threadFor((int)sites.size(), [&](int k) { store(k, plane[position[k]]); });
}

// The same into another process's memory, streamed: the lines its reader
// last held are not fetched before being overwritten, and each share's
// stores are fenced before the share ends (so the post after the region,
// made by the calling thread, comes after every one of them).
template <class vobj, class cobj, class compressor>
inline void gatherPlaneSitesStreamed(const Lattice<vobj>& rhs, int so, const std::vector<int>& sites, cobj* to,
                                     compressor& compress) {
  const vobj* plane = rhs._odata.data() + so;
  const int* position = sites.data();
  threadShares((int)sites.size(), [&](int, int begin, int end) {
    for (int k = begin; k < end; k++) streamStoreObject(to + k, compress(plane[position[k]]));
    _mm_sfence();
  });
}

template <class vobj, class cobj, class compressor>
void Gather_plane_simple(const Lattice<vobj>& rhs, std::vector<cobj, alignedAllocator<cobj> >& buffer, int dimension,
                         int plane, int parity_mask, compressor& compress) {
  std::vector<int> sites;
  planeSitePositions(rhs._norl, dimension, parity_mask, sites);
  gatherPlaneSites(rhs, plane * rhs._norl->_outer_stride[dimension], sites,
                   [&](int k, const vobj& site) { buffer[k] = compress(site); });
}

template <class vobj, class cobj, class compressor>
void Gather_plane_extract(const Lattice<vobj>& rhs, std::vector<typename cobj::scalar_object*> pointers,
                          int dimension, int plane, int parity_mask, compressor& compress) {
  std::vector<int> sites;
  planeSitePositions(rhs._norl, dimension, parity_mask, sites);
  gatherPlaneSites(rhs, plane * rhs._norl->_outer_stride[dimension], sites,
                   [&](int k, const vobj& site) { extract(cobj(compress(site)), pointers, k); });
}

// The shared-memory side of one exchange: this process's region of the call
// (nullptr on the message path) and the partners on the node whose writes
// are waited for.
struct SharedCall {
  char* region = nullptr;
  std::vector<int> sources;
};

template <class cobj>
class PlaneExchange {
 public:
  typedef typename cobj::scalar_object sobj;

  template <class vobj, class compressor>
  void Begin(const Lattice<vobj>& rhs, int dim, int mask, const PlaneSources& src, compressor& compress, cobj* dest,
             std::vector<CommsRequest_t>& requests, SharedCall& shared) {
    NorlBase* norl = rhs._norl;
    _dest = dest;
    planeSitePositions(norl, dim, mask, _sites);
    _count = _sites.size();
    _whole = src.Whole();
    const int so = src.plane * norl->_outer_stride[dim];
    int xmit_to_rank, recv_from_rank;
    if (_whole) {
      norl->ShiftedRanks(dim, src.proc_step[0], xmit_to_rank, recv_from_rank);
      // A partner on the node: straight into its region, at dest's offset.
      char* partner = shared.region ? norl->ShmPartner(xmit_to_rank) : nullptr;
      const bool shared_recv = shared.region && norl->ShmOnNode(recv_from_rank);
      cobj* send;
      if (partner) {
        send = reinterpret_cast<cobj*>(partner + (reinterpret_cast<char*>(dest) - shared.region));
      } else {
        _send.resize(_count);
        send = _send.data();
      }
      if (partner)
        gatherPlaneSitesStreamed(rhs, so, _sites, send, compress);
      else
        gatherPlaneSites(rhs, so, _sites, [&](int k, const vobj& site) { send[k] = compress(site); });
      if (shared_recv) shared.sources.push_back(recv_from_rank);
      if (!partner || !shared_recv)
        norl->SendToRecvFromBegin(requests, partner ? nullptr : send, xmit_to_rank, shared_recv ? nullptr : dest,
                                  recv_from_rank, _count * sizeof(cobj));
      return;
    }
    const int nsimd = norl->_inner_sites;
    _send_lanes.resize(nsimd);
    _recv_lanes.resize(nsimd);
    _from.resize(nsimd);
    for (int l = 0; l < nsimd; l++) {
      _send_lanes[l].resize(_count);
      _from[l] = _send_lanes[l].data();
    }
    gatherPlaneSites(rhs, so, _sites, [&](int k, const vobj& site) { extract(cobj(compress(site)), _from, k); });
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
    threadFor(_count, [&](int k) { merge(_dest[k], _from, k); });
  }

 private:
  cobj* _dest = nullptr;
  int _count = 0;
  bool _whole = true;
  std::vector<int> _sites;
  std::vector<cobj, alignedAllocator<cobj> > _send;
  std::vector<std::vector<sobj> > _send_lanes;
  std::vector<std::vector<sobj> > _recv_lanes;
  std::vector<sobj*> _from;  // lane i of dest: local or received lane list
};

template <class cobj>
class PlaneExchanges {
 public:
  std::vector<CommsRequest_t> requests;

  // The next plane; planes and their buffers are kept from one exchange to
  // the next, so an exchange repeated on the same layout allocates nothing.
  PlaneExchange<cobj>& Add() {
    if (_used == _planes.size()) _planes.emplace_back();
    return _planes[_used++];
  }
  // Starts the exchange; a plane's dest is the returned pointer plus its
  // entry offset, the same on every process.
  cobj* Destination(CartesianCommunicator* comm, size_t entries, cobj* own) {
    shared.region = comm->ShmCallBegin(entries * sizeof(cobj));
    shared.sources.clear();
    _posted = false;
    return shared.region ? reinterpret_cast<cobj*>(shared.region) : own;
  }
  void Post(CartesianCommunicator* comm) {
    if (shared.region && !_posted) comm->ShmPost();
    _posted = true;
  }
  void Progress(CartesianCommunicator* comm) { comm->SendToRecvFromProgress(requests); }
  void Complete(CartesianCommunicator* comm) {
    Post(comm);
    for (int rank : shared.sources) comm->ShmWait(rank);
    comm->SendToRecvFromComplete(requests);
    for (size_t i = 0; i < _used; i++) _planes[i].Complete();
    _used = 0;
    if (shared.region) comm->ShmCallEnd();
    shared.region = nullptr;
    shared.sources.clear();
  }
  // Adds the next plane and starts it into dest.
  template <class vobj, class compressor>
  void Begin(const Lattice<vobj>& rhs, int dim, int mask, const PlaneSources& src, compressor& compress, cobj* dest) {
    Add().Begin(rhs, dim, mask, src, compress, dest, requests, shared);
  }

  SharedCall shared;

  // The exchanges of one element type a thread starts and completes within
  // one call (a shift, a halo exchange, an operator application): their
  // buffers stay allocated between calls.
  static PlaneExchanges& Reused() {
    static thread_local PlaneExchanges exchanges;
    return exchanges;
  }

 private:
  std::deque<PlaneExchange<cobj> > _planes;
  size_t _used = 0;
  bool _posted = false;
};

}  // namespace Norl
