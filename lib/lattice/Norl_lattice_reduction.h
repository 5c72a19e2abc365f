// Norl_lattice_reduction.h: innerProduct, squaredNorm, sum, sliceSum.
//
// Every reduction is exact until one final rounding: each site contributes a
// term in double precision (Norl_site_terms.h), the terms are added into exact
// accumulators (ExactSum) per thread, merged, summed across processes as
// integers and rounded once to the result's precision. The result therefore
// does not depend on the SIMD layout, the thread count or the process layout,
// and is the correctly rounded sum of the site terms. Every reduction ends in
// a global sum through the layout's communicator (collective).
//
// With --norl-fast-reductions (NorlReductions::_fast) the same site terms are
// added into plain doubles instead (PlainSum), in the order of lanes, threads
// and processes: faster, equal to the exact results up to the roundings of
// the additions, but no longer independent of the layouts.
#pragma once

#include <iostream>
#include <vector>

#include "Norl_init.h"
#include "Norl_threads.h"
#include "lattice/Norl_exact_sum.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_site_terms.h"

namespace Norl {

namespace reduction_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("lattice/Norl_lattice_reduction");
constexpr const char* kSliceSum =
    "void Norl::sliceSum(const Lattice<vobj> &, std::vector<typename vobj::scalar_object> &, int)";
constexpr AssertSite kSliceLayout{"norl!=__null", kSource, 97, kSliceSum};
constexpr AssertSite kSliceDimensionLow{"orthogdim >= 0", kSource, 97, kSliceSum};
constexpr AssertSite kSliceDimensionHigh{"orthogdim < Nd", kSource, 97, kSliceSum};
// Line of the report of innerProduct's size check.
constexpr int kInnerProductSizeLine = 70;

// A site type may hold more SIMD lanes than the layout has: each layout lane
// is then a block of lanes_per adjacent type lanes holding one value, read
// from the block's last lane as extraction reads it. counted(l) says whether
// type lane l is the one lane of its block that a sum adds.
// The counted lanes are kept as a bit mask, so that the per-site test needs
// no division.
struct LayoutLanes {
  int lanes_per;
  unsigned counted_mask = 0;
  LayoutLanes(const NorlBase* norl, int type_lanes) : lanes_per(type_lanes / norl->_inner_sites) {
    for (int l = lanes_per - 1; l < type_lanes; l += lanes_per) counted_mask |= 1u << l;
  }
  bool counted(int l) const { return (counted_mask >> l) & 1u; }
  int layoutLane(int l) const { return l / lanes_per; }
};

// A sum of doubles in plain double arithmetic, in the order of its adds and
// merges, with the interface of ExactSum that the reductions use.
class PlainSum {
 public:
  void clear() { _total = 0; }
  void add(double x) { _total += x; }
  void merge(const PlainSum& other) { _total += other._total; }
  template <class Real = double>
  Real round() const {
    return Real(_total);
  }
  double* total() { return &_total; }

 private:
  double _total = 0;
};

// The sums of all processes, added into total (collective): the words of
// exact sums as integers, plain sums as doubles.
inline void globalSums(NorlBase* norl, std::vector<ExactSum>& total) {
  std::vector<int64_t> words(total.size() * ExactSum::kWords);
  ExactSum::packWords(total.data(), total.size(), words.data());
  norl->GlobalSumVector(words.data(), int(words.size()));
  ExactSum::unpackWords(words.data(), total.size(), total.data());
}
inline void globalSums(NorlBase* norl, std::vector<PlainSum>& total) {
  std::vector<double> values(total.size());
  for (size_t i = 0; i < total.size(); i++) values[i] = *total[i].total();
  norl->GlobalSumVector(values.data(), int(values.size()));
  for (size_t i = 0; i < total.size(); i++) *total[i].total() = values[i];
}

// Sums over the outer sites [0, N) of `parts` quantities in accumulators of
// type Sum (ExactSum or PlainSum), held in `banks` copies so that the adds of
// neighbouring lanes need not wait on each other: addSite(acc, ss) adds the
// terms of outer site ss, part k of bank b into acc[b * parts + k]. Each of
// `threads` threads sums its share of the sites into its own banks; all banks
// are merged, summed across processes (collective) and returned as one sum
// per part, to be rounded once. Exact totals depend on the terms only, not on
// how they were split.
template <class Sum, class AddSite>
inline std::vector<Sum> siteSums(NorlBase* norl, int N, int threads, int parts, int banks, AddSite addSite) {
  const int T = threads > 1 ? threadShareCount() : 1;
  const size_t per_share = size_t(parts) * banks;
  std::vector<Sum> total(parts), bank(per_share * T);
  auto share = [&](int t, int begin, int end) {
    Sum* mine = bank.data() + per_share * t;
    for (int ss = begin; ss < end; ss++) addSite(mine, ss);
  };
  // No thread count yet (the library not started): nothing is added.
  if (T > 1)
    threadShares(N, share);
  else if (threads == 1)
    share(0, 0, N);
  // In share order, then bank order: plain sums are the same bits run to run.
  for (size_t i = 0; i < bank.size(); i++) total[i % parts].merge(bank[i]);
  globalSums(norl, total);
  return total;
}

// f(Sum()) for the accumulator type Sum that the run selected.
template <class F>
inline auto withSelectedSum(F f) {
  return NorlReductions::_fast ? f(PlainSum()) : f(ExactSum());
}

// The scalar object whose real components (real and imaginary parts apart,
// in storage order) are sums[first ..], each rounded once to its precision.
// Integer components are exact while the total stays within 2^53.
template <class R, class Sum>
inline R roundedComponent(const Sum& sum) {
  if constexpr (std::is_integral<R>::value)
    return R(int64_t(sum.template round<double>()));
  else
    return sum.template round<R>();
}
template <class sobj, class R, class Sum>
inline sobj roundedObject(const std::vector<Sum>& sums, size_t first) {
  sobj value;
  R* r = reinterpret_cast<R*>(&value);
  for (size_t c = 0; c < sizeof(sobj) / sizeof(R); c++) r[c] = roundedComponent<R>(sums[first + c]);
  return value;
}
}  // namespace reduction_detail

// sum over all sites and tensor elements of conj(left) * right
// The fields must live on one layout; that is not checked, but fields of
// different sizes stop here rather than read past the end of the smaller.
template <class vobj>
inline ComplexD innerProduct(const Lattice<vobj>& left, const Lattice<vobj>& right) {
  constexpr int lanes = vobj::vector_type::Nsimd();
  NORL_ASSERT_SAYING(left._odata.size() == right._odata.size(),
                     formatMessage("Norl: inner product of fields of %zu and %zu outer sites", left._odata.size(),
                                   right._odata.size()),
                     AssertSite{"left._odata.size() == right._odata.size()", reduction_detail::kSource,
                                reduction_detail::kInnerProductSizeLine, __PRETTY_FUNCTION__});
  const reduction_detail::LayoutLanes layout_lanes(right._norl, lanes);
  return reduction_detail::withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    const std::vector<Sum> sums = reduction_detail::siteSums<Sum>(
        right._norl, left._odata.size(), NorlThread::_threads, 2, lanes, [&](Sum* acc, int ss) {
          double re[lanes], im[lanes];
          siteInnerProducts(left._odata[ss], right._odata[ss], re, im);
          for (int l = 0; l < lanes; l++)
            if (layout_lanes.counted(l)) {
              acc[2 * l].add(re[l]);
              acc[2 * l + 1].add(im[l]);
            }
        });
    return ComplexD(sums[0].round(), sums[1].round());
  });
}

// innerProduct(x, x).real(), bit for bit, without the imaginary part.
template <class vobj>
inline double squaredNorm(const Lattice<vobj>& x) {
  constexpr int lanes = vobj::vector_type::Nsimd();
  const reduction_detail::LayoutLanes layout_lanes(x._norl, lanes);
  return reduction_detail::withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    const std::vector<Sum> sums = reduction_detail::siteSums<Sum>(
        x._norl, x._odata.size(), NorlThread::_threads, 1, lanes, [&](Sum* acc, int ss) {
          double re[lanes];
          siteNorms(x._odata[ss], re);
          for (int l = 0; l < lanes; l++)
            if (layout_lanes.counted(l)) acc[l].add(re[l]);
        });
    return sums[0].round();
  });
}

namespace reduction_detail {
// The sum over all sites of each real component of the field's scalar
// object (real and imaginary parts apart, in storage order), in Sum
// accumulators (exact by default), not yet rounded (collective).
template <class Sum = ExactSum, class vobj>
inline std::vector<Sum> componentSums(const Lattice<vobj>& field) {
  typedef typename vobj::scalar_object sobj;
  typedef typename RealPartOf<typename vobj::vector_type::scalar_type>::type R;
  constexpr int parts = sizeof(sobj) / sizeof(R);
  const LayoutLanes layout_lanes(field._norl, vobj::vector_type::Nsimd());
  return siteSums<Sum>(field._norl, field._odata.size(), NorlThread::_threads, parts, vobj::vector_type::Nsimd(),
                       [&](Sum* acc, int ss) {
                         siteComponents(field._odata[ss], [&](int l, int c, double x) {
                           if (layout_lanes.counted(l)) acc[l * parts + c].add(x);
                         });
                       });
}
}  // namespace reduction_detail

template <class vobj>
inline typename vobj::scalar_object sum(const Lattice<vobj>& field) {
  typedef typename RealPartOf<typename vobj::vector_type::scalar_type>::type R;
  return reduction_detail::withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    return reduction_detail::roundedObject<typename vobj::scalar_object, R>(
        reduction_detail::componentSums<Sum>(field), 0);
  });
}

// result[t] := sum over the sites whose coordinate along orthogdim is t
template <class vobj>
inline void sliceSum(const Lattice<vobj>& Data, std::vector<typename vobj::scalar_object>& result, int orthogdim) {
  typedef typename vobj::scalar_object sobj;
  using namespace reduction_detail;
  auto bracket = [] { return "[vobj = " + typeName<vobj>() + "]"; };
  NorlBase* norl = Data._norl;
  NORL_ASSERT(norl != nullptr, kSliceLayout, bracket());
  std::cout << "WARNING ! SliceSum is unthreaded " << NorlThread::_threads << " threads " << std::endl;
  const int Nd = norl->_ndimension;
  NORL_ASSERT(orthogdim >= 0, kSliceDimensionLow, bracket());
  NORL_ASSERT(orthogdim < Nd, kSliceDimensionHigh, bracket());

  const int fd = norl->_fdimensions[orthogdim];
  const int ld = norl->_locdimensions[orthogdim];
  const int rd = norl->_rdimensions[orthogdim];
  const int Nsimd = norl->_inner_sites;
  typedef typename RealPartOf<typename vobj::vector_type::scalar_type>::type R;
  constexpr int parts = sizeof(sobj) / sizeof(R);

  // The global slice of lane l at outer coordinate r along orthogdim is
  // lane_slice[l] + r.
  std::vector<int> coor, lane_slice(Nsimd);
  for (int l = 0; l < Nsimd; l++) {
    IndexToCoor(l, norl->_simd_layout, coor);
    lane_slice[l] = norl->_process_coor[orthogdim] * ld + coor[orthogdim] * rd;
  }
  const LayoutLanes layout_lanes(norl, vobj::vector_type::Nsimd());
  withSelectedSum([&](auto tag) {
    typedef decltype(tag) Sum;
    const std::vector<Sum> sums =
        siteSums<Sum>(norl, norl->_outer_sites, 1, fd * parts, 1, [&](Sum* acc, int ss) {
          IndexToCoor(ss, norl->_rdimensions, coor);
          siteComponents(Data._odata[ss], [&](int l, int c, double x) {
            if (layout_lanes.counted(l))
              acc[(lane_slice[layout_lanes.layoutLane(l)] + coor[orthogdim]) * parts + c].add(x);
          });
        });
    result.resize(fd);
    for (int t = 0; t < fd; t++) result[t] = roundedObject<sobj, R>(sums, size_t(t) * parts);
  });
}

}  // namespace Norl
