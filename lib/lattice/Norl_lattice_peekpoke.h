// Norl_lattice_peekpoke.h: one site of a field by its global coordinate.
//
// peekSite reads the site into the field's per-lane type and broadcasts it
// from the owning process; pokeSite takes the value of process 0 (the
// caller's value itself is left as it is) and only the owner writes it,
// leaving the other lanes of the outer site as they were.
// Both are collective and cost a lane extraction of a whole outer site: they
// are for set-up, checks and output, not for inner loops. A site outside the
// lattice (a component out of range, or a list of the wrong length) stops.
#pragma once

#include "Norl_extract.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace peekpoke_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("lattice/Norl_lattice_peekpoke");
constexpr const char* kPeek = "void Norl::peekSite(sobj &, const Lattice<vobj> &, std::vector<int> &)";
constexpr const char* kPoke = "void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)";
// Reported with the function text of the caller (kPeek or kPoke).
constexpr AssertSite kParity{"l.checkerboard== l._norl->CheckerBoard(site)", kSource, 21, kPeek};
constexpr AssertSite kLanes{"sizeof(sobj)*Nsimd == sizeof(vobj)", kSource, 25, kPeek};
constexpr const char* kOutside = "Norl: the site [%s] is not on the lattice %s";

// A list of ints as "1,2,3" (the coordinate of a site).
inline std::string coordinateText(const std::vector<int>& site) {
  std::string text;
  for (size_t d = 0; d < site.size(); d++) text += (d ? "," : "") + std::to_string(site[d]);
  return text;
}

// The site must be a coordinate of the lattice before anything reads it; then
// its parity and the lane sizes are checked. function is the caller's text.
template <class vobj, class sobj>
inline void checkSite(const char* function, const Lattice<vobj>& l, const std::vector<int>& site, int Nsimd) {
  auto bracket = [] { return "[vobj = " + typeName<vobj>() + ", sobj = " + typeName<sobj>() + "]"; };
  NORL_CHECK_SAYING(l._norl->Contains(site), kSource,
                    formatMessage(kOutside, coordinateText(site).c_str(), l._norl->LatticeText().c_str()));
  NORL_ASSERT(l.checkerboard == l._norl->CheckerBoard(site),
              AssertSite{kParity.condition, kParity.source, kParity.line, function}, bracket());
  NORL_ASSERT(sizeof(sobj) * Nsimd == sizeof(vobj), AssertSite{kLanes.condition, kLanes.source, kLanes.line, function},
              bracket());
}
}  // namespace peekpoke_detail

template <class vobj, class sobj>
inline void peekSite(sobj& s, const Lattice<vobj>& l, const std::vector<int>& site) {
  NorlBase* norl = l._norl;
  const int Nsimd = norl->_inner_sites;
  peekpoke_detail::checkSite<vobj, sobj>(peekpoke_detail::kPeek, l, site, Nsimd);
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
  peekpoke_detail::checkSite<vobj, sobj>(peekpoke_detail::kPoke, l, site, Nsimd);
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
