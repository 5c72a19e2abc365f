// Norl_lattice_field_ops.h: the field arithmetic a solver loop is written in.
//
//   x * s, s * x          s a float, double, ComplexF or ComplexD, on fields of
//                         either precision (Norl_tensor_scalars.h), inside any
//                         expression: y = a * x + y * b
//   -x                    unary minus of a field or expression
//   x += e, x -= e        e a field or an expression
//   x *= s                s a scalar
//   norm2(x)              the squared norm, the same number as squaredNorm(x)
//   assignNorm2(x, e)     x = e, returning norm2(x) from the same pass
//   projectParity(x, cb)  a whole-lattice field equal to x on the sites of
//                         parity cb and zero on the others
//   sliceNorm2(x, dim)    per global slice along dim, the sum over its sites
//                         of |x|^2
//
// Everything is one pass over the outer sites: the compound assignments are
// x = x + e and so on, evaluated as expression assignment does (streaming
// stores). Sums are taken as the reductions take them (exact until one
// rounding, the same bits for every layout, unless --norl-fast-reductions),
// and end in one global sum, so norm2, assignNorm2 and sliceNorm2 are
// collective.
// projectParity and sliceNorm2 act on whole-lattice fields (checked);
// projectParity visits every site's coordinate and is meant for set-up.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

#include "Norl_assert.h"
#include "Norl_extract.h"
#include "Norl_tensor_scalars.h"
#include "lattice/Norl_lattice_expression.h"
#include "lattice/Norl_lattice_reduction.h"

namespace Norl {

namespace field_ops_detail {
static inline const char* source() { return NORL_HEADER_SOURCE("lattice/Norl_lattice_field_ops"); }
}  // namespace field_ops_detail

// -x. The second operand is an empty placeholder, so that the walkers of
// expression trees (readsField, norlOf) see every node alike.
template <class L>
struct LatticeNegation : LatticeExpressionBase {
  ExpressionClosure<L> lhs;
  Zero rhs;
  explicit LatticeNegation(const L& l) : lhs(l) {}
  NORL_INLINE auto site(int ss) const { return -siteValue(lhs, ss); }
  NORL_INLINE auto reader() const { return LatticeNegation<ReaderType<L>>(siteReader(lhs)); }
};

template <class L, std::enable_if_t<isLatticeTerm<L>::value, int> = 0>
inline LatticeNegation<L> operator-(const L& x) {
  return LatticeNegation<L>(x);
}

template <class vobj, class E, std::enable_if_t<isLatticeTerm<E>::value, int> = 0>
inline Lattice<vobj>& operator+=(Lattice<vobj>& x, const E& e) {
  x = x + e;
  return x;
}
template <class vobj, class E, std::enable_if_t<isLatticeTerm<E>::value, int> = 0>
inline Lattice<vobj>& operator-=(Lattice<vobj>& x, const E& e) {
  x = x - e;
  return x;
}
template <class vobj, class S, std::enable_if_t<isScalarLeaf<S>::value, int> = 0>
inline Lattice<vobj>& operator*=(Lattice<vobj>& x, const S& s) {
  x = x * s;
  return x;
}

template <class vobj>
inline double norm2(const Lattice<vobj>& x) {
  return squaredNorm(x);
}

// out := e site by site, written as expression assignment writes (streaming
// stores, in cache-line groups when e reads out, on the thread shares), and
// the squared norm of the result added on the way, per share and lane as
// squaredNorm adds it: the same bits as squaredNorm(out), with exact and with
// plain sums.
template <class vobj, class Expr>
inline double assignNorm2(Lattice<vobj>& out, const Expr& e) {
  constexpr int lanes = vobj::vector_type::Nsimd();
  const int osites = norlOf(e)->_outer_sites;
  NORL_CHECK_SAYING(osites <= (int)out._odata.size(), field_ops_detail::source(),
                    formatMessage("Norl: expression of %d outer sites assigned to a field of %zu", osites,
                                  out._odata.size()));
  const reduction_detail::LayoutLanes layout_lanes(out._norl, lanes);
  return reduction_detail::withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    std::vector<Sum> bank((size_t)lanes * threadShareCount());
    constexpr int chunk = streamChunkSites<vobj>();
    const bool grouped = readsField(e, &out);
    threadShares(osites, [&](int share, int begin, int end) {
      Sum* mine = bank.data() + (size_t)lanes * share;
      const auto sites = siteReader(e);
      vobj* const dest = out._odata.data();
      auto store = [&](int ss, const vobj& value) {
        double re[lanes];
        siteNorms(value, re);
        for (int l = 0; l < lanes; l++)
          if (layout_lanes.counted(l)) mine[l].add(re[l]);
        streamStoreObject(dest + ss, value);
      };
      const int whole = grouped ? end - (end - begin) % chunk : begin;
      int ss = begin;
      for (; ss < whole; ss += chunk) {
        vobj value[chunk];
        for (int c = 0; c < chunk; c++) value[c] = siteValue(sites, ss + c);
        for (int c = 0; c < chunk; c++) store(ss + c, value[c]);
      }
      for (; ss < end; ss++) store(ss, siteValue(sites, ss));
    });
    std::vector<Sum> total(1);
    for (const Sum& b : bank) total[0].merge(b);
    reduction_detail::globalSums(out._norl, total);
    return total[0].round();
  });
}

template <class vobj>
inline Lattice<vobj> projectParity(const Lattice<vobj>& full, int cb) {
  typedef typename vobj::scalar_object sobj;
  NorlBase* norl = full._norl;
  const bool whole = !norl->CheckerBoarded(0);
  NORL_CHECK_SAYING(whole, field_ops_detail::source(),
                    "Norl: projectParity takes a whole-lattice field (a half field holds one parity already)");
  Lattice<vobj> ret(full);
  const sobj zero = zeroed<sobj>();
  std::vector<int> coor;
  for (int o = 0; o < norl->_outer_sites; o++)
    for (int lane = 0; lane < norl->_inner_sites; lane++) {
      norl->RankIndexToGlobalCoor(norl->_rank, o, lane, coor);
      int sum = 0;
      for (int c : coor) sum += c;
      if ((sum & 0x1) != cb) insertLane(ret._odata[o], zero, lane);
    }
  return ret;
}

// The squared norm of each site, in double precision, added exactly into its
// slice and rounded once: the same bits on every layout.
template <class vobj>
inline std::vector<double> sliceNorm2(const Lattice<vobj>& field, int dim) {
  constexpr int lanes = vobj::vector_type::Nsimd();
  NorlBase* norl = field._norl;
  const bool valid = !norl->CheckerBoarded(0) && dim >= 0 && dim < (int)norl->_ndimension &&
                     norl->_inner_sites == lanes;
  NORL_CHECK_SAYING(valid, field_ops_detail::source(),
                    formatMessage("Norl: sliceNorm2 takes a whole-lattice field and one of its %d dimensions (got %d)",
                                  (int)norl->_ndimension, dim));
  const int fd = norl->_fdimensions[dim];
  const int ld = norl->_locdimensions[dim];
  const int rd = norl->_rdimensions[dim];
  // The global slice of lane l at outer coordinate r along dim is
  // lane_slice[l] + r.
  std::vector<int> outer, lane, lane_slice(lanes);
  for (int l = 0; l < lanes; l++) {
    IndexToCoor(l, norl->_simd_layout, lane);
    lane_slice[l] = norl->_process_coor[dim] * ld + lane[dim] * rd;
  }
  return reduction_detail::withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    const std::vector<Sum> sums =
        reduction_detail::siteSums<Sum>(norl, norl->_outer_sites, 1, fd, 1, [&](Sum* acc, int o) {
          IndexToCoor(o, norl->_rdimensions, outer);
          double re[lanes];
          siteNorms(field._odata[o], re);
          for (int l = 0; l < lanes; l++) acc[lane_slice[l] + outer[dim]].add(re[l]);
        });
    std::vector<double> slices(fd);
    for (int t = 0; t < fd; t++) slices[t] = sums[t].round();
    return slices;
  });
}

}  // namespace Norl
