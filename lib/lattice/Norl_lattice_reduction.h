// Norl_lattice_reduction.h: innerProduct, squaredNorm, sum, sliceSum.
//
// Local sums accumulate in the precision of the field's SIMD type, one
// accumulator per thread share (Norl_threads.h), added in share order; lanes are folded once at the end and the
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

// One accumulator per thread over its share of sites, then added in thread
// order: site(ss) is what is accumulated.
template <class Acc, class Site>
inline Acc accumulateSites(int N, Site site) {
  const int T = NorlThread::_threads;
  Acc total;
  zeroit(total);
  if (T == 0) return total;
  AlignedVector<Acc> partial(T);
  threadShares(N, [&](int t, int begin, int end) {
    Acc acc;
    zeroit(acc);
    for (int ss = begin; ss < end; ss++) acc = acc + site(ss);
    partial[t] = acc;
  });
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
  NORL_CHECK(left._odata.size() == right._odata.size(), NORL_HEADER_SOURCE("lattice/Norl_lattice_reduction"));
  vector_type vsum = reduction_detail::accumulateSites<vector_type>(
      left._odata.size(), [&](int ss) { return innerProduct(left._odata[ss], right._odata[ss]); });
  return reduction_detail::globalSum(right._norl, sumLanes(vsum));
}

template <class vobj>
inline double squaredNorm(const Lattice<vobj>& x) { return innerProduct(x, x).real(); }

template <class vobj>
inline typename vobj::scalar_object sum(const Lattice<vobj>& field) {
  typedef typename vobj::scalar_object sobj;
  vobj vsum = reduction_detail::accumulateSites<vobj>(field._odata.size(), [&](int ss) { return field._odata[ss]; });
  std::vector<sobj> lanes;
  extract(vsum, lanes);
  sobj total;
  zeroit(total);
  for (size_t i = 0; i < lanes.size(); i++) total = total + lanes[i];
  field._norl->GlobalSumVector(reinterpret_cast<float*>(&total), sizeof(sobj) / sizeof(float));
  return total;
}

// result[t] := sum over the sites whose coordinate along orthogdim is t
template <class vobj>
inline void sliceSum(const Lattice<vobj>& Data, std::vector<typename vobj::scalar_object>& result, int orthogdim) {
  typedef typename vobj::scalar_object sobj;
  auto report = [](const char* condition) {
    return AssertSite{condition, NORL_HEADER_SOURCE("lattice/Norl_lattice_reduction"), __LINE__,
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
  std::vector<sobj> lanes(Nsimd);
  result.resize(fd);

  // One row of slice sums per thread, added in thread order.
  std::vector<reduction_detail::AlignedVector<vobj>> partial(threadShareCount());
  threadShares(norl->_outer_sites, [&](int t, int begin, int end) {
    partial[t].resize(rd);
    for (auto& v : partial[t]) zeroit(v);
    std::vector<int> coor;
    for (int ss = begin; ss < end; ss++) {
      IndexToCoor(ss, norl->_rdimensions, coor);
      partial[t][coor[orthogdim]] = partial[t][coor[orthogdim]] + Data._odata[ss];
    }
  });
  for (auto& row : partial)
    for (int r = 0; r < rd; r++) vsums[r] = vsums[r] + row[r];
  std::vector<int> coor;
  for (int r = 0; r < rd; r++) {
    extract(vsums[r], lanes);
    for (int i = 0; i < Nsimd; i++) {
      IndexToCoor(i, norl->_simd_layout, coor);
      lsums[r + coor[orthogdim] * rd] = lsums[r + coor[orthogdim] * rd] + lanes[i];
    }
  }
  for (int t = 0; t < fd; t++) {
    sobj value;
    zeroit(value);
    if (t / ld == norl->_process_coor[orthogdim]) value = lsums[t % ld];
    norl->GlobalSumVector(reinterpret_cast<float*>(&value), sizeof(sobj) / sizeof(float));
    result[t] = value;
  }
}

}  // namespace Norl
