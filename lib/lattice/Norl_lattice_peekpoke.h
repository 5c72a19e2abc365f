// Norl_lattice_peekpoke.h: one site of a field by its global coordinate.
//
// peekSite reads the site into the field's per-lane type and broadcasts it
// from the owning process; pokeSite takes the value of process 0 (the
// caller's value itself is left as it is) and only the owner writes it,
// leaving the other lanes of the outer site as they were.
// Both are collective and cost a lane extraction of a whole outer site: they
// are for set-up, checks and output, not for inner loops.
#pragma once

#include "Norl_extract.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace peekpoke_detail {
template <class vobj, class sobj>
inline void checkSite(const char* function, const Lattice<vobj>& l, const std::vector<int>& site, int Nsimd) {
  auto bracket = [] { return "[vobj = " + typeName<vobj>() + ", sobj = " + typeName<sobj>() + "]"; };
  NORL_ASSERT(l.checkerboard == l._norl->CheckerBoard(site),
              AssertSite{"l.checkerboard== l._norl->CheckerBoard(site)",
                         NORL_HEADER_SOURCE("lattice/Norl_lattice_peekpoke"), __LINE__, function},
              bracket());
  NORL_ASSERT(sizeof(sobj) * Nsimd == sizeof(vobj),
              AssertSite{"sizeof(sobj)*Nsimd == sizeof(vobj)", NORL_HEADER_SOURCE("lattice/Norl_lattice_peekpoke"),
                         __LINE__, function},
              bracket());
}
}  // namespace peekpoke_detail

template <class vobj, class sobj>
inline void peekSite(sobj& s, const Lattice<vobj>& l, const std::vector<int>& site) {
  NorlBase* norl = l._norl;
  const int Nsimd = norl->_inner_sites;
  peekpoke_detail::checkSite<vobj, sobj>("void Norl::peekSite(sobj &, const Lattice<vobj> &, std::vector<int> &)", l,
                                         site, Nsimd);
  int rank, odx, idx;
  norl->GlobalCoorToRankIndex(rank, odx, idx, site);
  std::vector<sobj> buf(Nsimd, zeroed<sobj>());
  extract(l._odata[odx], buf);
  s = buf[idx];
  norl->Broadcast(rank, &s, sizeof(s));
}

template <class vobj, class sobj>
inline void pokeSite(const sobj& s, Lattice<vobj>& l, const std::vector<int>& site) {
  NorlBase* norl = l._norl;
  const int Nsimd = norl->_inner_sites;
  peekpoke_detail::checkSite<vobj, sobj>("void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)",
                                         l, site, Nsimd);
  int rank, odx, idx;
  norl->GlobalCoorToRankIndex(rank, odx, idx, site);
  // The value written is process 0's on every process: a copy is broadcast,
  // the caller's value is read only.
  sobj value = s;
  norl->Broadcast(0, &value, sizeof(value));
  std::vector<sobj> buf(Nsimd, zeroed<sobj>());
  if (rank == norl->_rank) {
    extract(l._odata[odx], buf);
    buf[idx] = value;
    merge(l._odata[odx], buf);
  }
}

}  // namespace Norl
