// The Schur complement of the coarse operator on the even sites.
#include "qcd/multigrid/Norl_mg_coarse_schur.h"

#include "Norl_assert.h"

namespace Norl {
namespace QCD {

CoarseSchur::CoarseSchur(const CoarseOperator& Dc)
    : _Dc(Dc),
      _even(Dc.grid()->sitesOf(CoarseGrid::kEven)),
      _odd(Dc.grid()->sitesOf(CoarseGrid::kOdd)),
      _t(Dc.grid()) {
  NORL_CHECK_SAYING(Dc.grid()->evenOdd(), NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_coarse_schur"),
                    "Norl: the even-odd coarse operator needs even global coarse extents, not " +
                        extentsText(Dc.grid()->globalDims()));
}

CoarseVector<float> CoarseSchur::rhs(const CoarseVector<float>& r) {
  typedef CoarseOperator::Pass Pass;
  CoarseVector<float> b(_Dc.grid());
  _Dc.apply(_t, _odd, Pass().from(r).inverse());
  _Dc.apply(b, _even, Pass().from(r).minusHops(_t));
  return b;
}

void CoarseSchur::M(const CoarseVector<float>& in, CoarseVector<float>& out) {
  typedef CoarseOperator::Pass Pass;
  _Dc.apply(_t, _odd, Pass().hops(in).inverse());
  _Dc.apply(out, _even, Pass().self(in).minusHops(_t));
}

void CoarseSchur::solution(const CoarseVector<float>& r, CoarseVector<float>& x) {
  _Dc.apply(x, _odd, CoarseOperator::Pass().from(r).minusHops(x).inverse());
}

}  // namespace QCD
}  // namespace Norl
