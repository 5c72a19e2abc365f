// Norl_lattice_reduction.h: innerProduct, squaredNorm, sum, sliceSum.
//
// Local sums accumulate in the precision of the field's SIMD type, one
// accumulator per recorded thread; lanes are folded once at the end and the
// result widened to double only where the result is a double. Every reduction
// ends in a global sum through the layout's communicator (collective).
#pragma once

#include <cstdio>
#include <iostream>

#include "Norl_extract.h"
#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace reduction_detail {
// Lines of the reports of innerProduct's size check and of sliceSum's checks.
constexpr int kInnerProductSizeLine = 70;
constexpr int kSliceSumLine = 97;

// The share of thread t of T over N outer sites.
inline void threadShare(int N, int t, int T, int& begin, int& count) {
  count = (N + t) / T;
  begin = (N / T) * t;
  const int cut = T - N % T;
  if (t > cut) begin += t - cut;
}

template <class T>
using AlignedVector = std::vector<T, alignedAllocator<T>>;

// Lane sum through the communicator, widened to double.
inline ComplexD globalSum(NorlBase* norl, ComplexF local) {
  float parts[2] = {local.real(), local.imag()};
  norl->GlobalSumVector(parts, 2);
  return ComplexD(parts[0], parts[1]);
}
inline ComplexD globalSum(NorlBase* norl, RealF local) {
  norl->GlobalSum(local);
  return ComplexD(local, 0.0);
}

// The per-lane objects of the layout's lanes in one site object. A type of
// more lanes than the layout keeps each layout lane in a block of adjacent
// lanes, s = Nsimd / lanes of them (an integer mask on a 2-lane layout);
// lane i is read from the last lane of its block, as single-leaf extraction
// reads it.
template <class vobj>
inline std::vector<typename vobj::scalar_object> layoutLanes(const NorlBase* norl, const vobj& v) {
  std::vector<typename vobj::scalar_object> all(vobj::Nsimd()), lanes(norl->_inner_sites);
  extract(v, all);
  const int s = vobj::Nsimd() / norl->_inner_sites;
  for (int i = 0; i < norl->_inner_sites; i++) lanes[i] = all[i * s + s - 1];
  return lanes;
}

// The sum of the layout's lanes of a SIMD leaf: sumLanes when the layout has
// the type's lanes, else the lanes of layoutLanes added in order.
template <class vsimd>
inline auto foldLanes(const NorlBase* norl, const vsimd& v) {
  if (vsimd::Nsimd() == norl->_inner_sites) return sumLanes(v);
  decltype(sumLanes(v)) total = 0;
  for (const auto& lane : layoutLanes(norl, v)) total = total + lane;
  return total;
}

// Global sum of an object of plain numbers, word by word in its own
// precision (a complex number is two words).
template <class T> struct wordOf { typedef T type; };
template <class T> struct wordOf<std::complex<T>> { typedef T type; };
inline void globalSumWords(NorlBase* norl, float* w, int n) { norl->GlobalSumVector(w, n); }
inline void globalSumWords(NorlBase* norl, double* w, int n) { norl->GlobalSumVector(w, n); }
inline void globalSumWords(NorlBase* norl, Integer* w, int n) {
  for (int i = 0; i < n; i++) norl->GlobalSum(w[i]);
}
template <class sobj>
inline void globalSumObject(NorlBase* norl, sobj& object) {
  typedef typename wordOf<typename TensorTraits<sobj>::scalar_type>::type word;
  globalSumWords(norl, reinterpret_cast<word*>(&object), sizeof(sobj) / sizeof(word));
}

// One accumulator per thread over its share of sites, then added in thread
// order: site(ss) is what is accumulated.
template <class Acc, class Site>
inline Acc accumulateSites(int N, Site site) {
  const int T = NorlThread::_threads;
  Acc total;
  zeroit(total);
  if (T == 0) return total;
  AlignedVector<Acc> partial(T);
  for (int t = 0; t < T; t++) {
    zeroit(partial[t]);
    int begin, count;
    threadShare(N, t, T, begin, count);
    for (int ss = begin; ss < begin + count; ss++) partial[t] = partial[t] + site(ss);
  }
  for (int t = 0; t < T; t++) total = total + partial[t];
  return total;
}
}  // namespace reduction_detail

// sum over all sites and tensor elements of conj(left) * right
// The fields must live on one layout; that is not checked, but fields of
// different sizes stop here rather than read past the end of the smaller.
template <class vobj>
inline ComplexD innerProduct(const Lattice<vobj>& left, const Lattice<vobj>& right) {
  typedef decltype(innerProduct(left._odata[0], right._odata[0])) vector_type;
  if (left._odata.size() != right._odata.size())
    std::fprintf(stderr, "Norl: inner product of fields of %zu and %zu outer sites\n", left._odata.size(),
                 right._odata.size());
  NORL_ASSERT(left._odata.size() == right._odata.size(),
              AssertSite{"left._odata.size() == right._odata.size()",
                         NORL_HEADER_SOURCE("lattice/Norl_lattice_reduction"),
                         reduction_detail::kInnerProductSizeLine, __PRETTY_FUNCTION__});
  vector_type vsum = reduction_detail::accumulateSites<vector_type>(
      left._odata.size(), [&](int ss) { return innerProduct(left._odata[ss], right._odata[ss]); });
  return reduction_detail::globalSum(right._norl, reduction_detail::foldLanes(right._norl, vsum));
}

template <class vobj>
inline double squaredNorm(const Lattice<vobj>& x) { return innerProduct(x, x).real(); }

template <class vobj>
inline typename vobj::scalar_object sum(const Lattice<vobj>& field) {
  typedef typename vobj::scalar_object sobj;
  vobj vsum = reduction_detail::accumulateSites<vobj>(field._odata.size(), [&](int ss) { return field._odata[ss]; });
  sobj total;
  zeroit(total);
  for (const sobj& lane : reduction_detail::layoutLanes(field._norl, vsum)) total = total + lane;
  reduction_detail::globalSumObject(field._norl, total);
  return total;
}

// result[t] := sum over the sites whose coordinate along orthogdim is t
template <class vobj>
inline void sliceSum(const Lattice<vobj>& Data, std::vector<typename vobj::scalar_object>& result, int orthogdim) {
  typedef typename vobj::scalar_object sobj;
  auto report = [](const char* condition) {
    return AssertSite{condition, NORL_HEADER_SOURCE("lattice/Norl_lattice_reduction"), reduction_detail::kSliceSumLine,
                      "void Norl::sliceSum(const Lattice<vobj> &, std::vector<typename vobj::scalar_object> &, int)"};
  };
  auto bracket = [] { return "[vobj = " + typeName<vobj>() + "]"; };
  NorlBase* norl = Data._norl;
  NORL_ASSERT(norl != nullptr, report("norl!=__null"), bracket());
  std::cout << "WARNING ! SliceSum is unthreaded " << NorlThread::_threads << " threads " << std::endl;
  const int Nd = norl->_ndimension;
  NORL_ASSERT(orthogdim >= 0, report("orthogdim >= 0"), bracket());
  NORL_ASSERT(orthogdim < Nd, report("orthogdim < Nd"), bracket());

  const int fd = norl->_fdimensions[orthogdim];
  const int ld = norl->_locdimensions[orthogdim];
  const int rd = norl->_rdimensions[orthogdim];
  const int Nsimd = norl->_inner_sites;

  reduction_detail::AlignedVector<vobj> vsums(rd);
  for (auto& v : vsums) zeroit(v);
  std::vector<sobj> lsums(ld);
  for (auto& s : lsums) zeroit(s);
  result.resize(fd);

  std::vector<int> coor;
  for (int ss = 0; ss < norl->_outer_sites; ss++) {
    IndexToCoor(ss, norl->_rdimensions, coor);
    vsums[coor[orthogdim]] = vsums[coor[orthogdim]] + Data._odata[ss];
  }
  for (int r = 0; r < rd; r++) {
    const std::vector<sobj> lanes = reduction_detail::layoutLanes(norl, vsums[r]);
    for (int i = 0; i < Nsimd; i++) {
      IndexToCoor(i, norl->_simd_layout, coor);
      lsums[r + coor[orthogdim] * rd] = lsums[r + coor[orthogdim] * rd] + lanes[i];
    }
  }
  for (int t = 0; t < fd; t++) {
    sobj value;
    zeroit(value);
    if (t / ld == norl->_process_coor[orthogdim]) value = lsums[t % ld];
    reduction_detail::globalSumObject(norl, value);
    result[t] = value;
  }
}

}  // namespace Norl
