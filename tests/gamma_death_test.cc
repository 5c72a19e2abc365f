// A gamma matrix selector outside the twelve matrices stops every product
// with a report naming the operator.
#include <gtest/gtest.h>

#include <string>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::kAnyLine;
using norl_test::reportPattern;

namespace {

// The report of a product with the selector, whose function text begins with
// the enable_if of the returned spin tensor.
std::string productReport(const std::string& returned, const std::string& operands, const std::string& vtype) {
  const std::string function = "typename std::enable_if<matchNorlTensorIndex<" + returned +
                               ", SpinIndex>::value, " + returned + " >::type Norl::QCD::operator*(" + operands +
                               ") [vtype = " + vtype + "]";
  return "^" + reportPattern("../lib/qcd/Norl_qcd_dirac", kAnyLine, function, "0") + "$";
}

TEST(GammaDeathTest, SelectorOutsideTwelve) {
  const Gamma G((Gamma::GammaMatrix)12);
  vSpinColourVector s = zeroed<vSpinColourVector>();
  iScalar<iMatrix<iScalar<ComplexF>, 4> > m = zeroed<iScalar<iMatrix<iScalar<ComplexF>, 4> > >();
  const std::string spinVector = "iVector<vtype, Ns>", spinMatrix = "iMatrix<vtype, Ns>";
  const std::string colourVector = "Norl::iVector<Norl::vComplexF, 3>";
  const std::string complexScalar = "Norl::iScalar<std::complex<float> >";
  EXPECT_DEATH(G * s,
               productReport(spinVector, "const Norl::QCD::Gamma &, const " + spinVector + " &", colourVector));
  EXPECT_DEATH(G * m,
               productReport(spinMatrix, "const Norl::QCD::Gamma &, const " + spinMatrix + " &", complexScalar));
  EXPECT_DEATH(m * G,
               productReport(spinMatrix, "const " + spinMatrix + " &, const Norl::QCD::Gamma &", complexScalar));
}

}  // namespace
