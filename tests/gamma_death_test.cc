// A gamma matrix selector outside the twelve matrices stops every product
// with a report naming the operator.
#include <gtest/gtest.h>

#include <string>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::literal;
using norl_test::thisProgram;

namespace {

TEST(GammaDeathTest, SelectorOutsideTwelve) {
  const Gamma G((Gamma::GammaMatrix)12);
  vSpinColourVector s = zeroed<vSpinColourVector>();
  iScalar<iMatrix<iScalar<ComplexF>, 4> > m = zeroed<iScalar<iMatrix<iScalar<ComplexF>, 4> > >();
  // The function text begins with the enable_if of the return type.
  const std::string prefix =
      "^" + literal(thisProgram() + ": ../lib/qcd/Norl_qcd_dirac:") + "[0-9]+: typename std::enable_if<";
  EXPECT_DEATH(G * s, prefix + ".*Norl::QCD::operator\\*\\(const Norl::QCD::Gamma &, const iVector<vtype, Ns> &\\) "
                               "\\[vtype = Norl::iVector<Norl::vComplexF, 3>\\]: Assertion `0' failed\\.\n");
  EXPECT_DEATH(G * m, prefix + ".*operator\\*\\(const Norl::QCD::Gamma &, const iMatrix<vtype, Ns> &\\) "
                               "\\[vtype = Norl::iScalar<std::complex<float> >\\]: Assertion `0' failed\\.\n");
  EXPECT_DEATH(m * G, prefix + ".*operator\\*\\(const iMatrix<vtype, Ns> &, const Norl::QCD::Gamma &\\) "
                               "\\[vtype = Norl::iScalar<std::complex<float> >\\]: Assertion `0' failed\\.\n");
}

}  // namespace
