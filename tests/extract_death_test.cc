// Lists of the wrong length stop merge and the pointer forms of extract.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::kAnyLine;
using norl_test::reportPattern;

namespace {

typedef vColourMatrix::scalar_object ColourMatrixS;
// Every expected report ends its function signature with this text, so it must spell out the full
// template type behind vColourMatrix.
const std::string kBracket = " [vobj = Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >]";

// The ^ and $ anchors make the report the entire error output, since an unanchored death-test
// pattern would also accept extra text around it.
std::string expected(const std::string& function) {
  return "^" + reportPattern("../lib/Norl_extract", kAnyLine, function + kBracket, "extracted.size()==Nsimd") + "$";
}

// A vColourMatrix holds two per-lane objects, so three entries are one too many and a single
// pointer is one too few.
TEST(ExtractDeathTest, WrongListLengths) {
  vColourMatrix packed;
  std::vector<ColourMatrixS> three(3);
  EXPECT_EXIT(merge(packed, three), ::testing::KilledBySignal(SIGABRT),
              expected("void Norl::merge(vobj &, std::vector<typename vobj::scalar_object> &)"));
  std::vector<ColourMatrixS> buffer(4);
  // The buffer has four objects and the offset is 0, which leaves the number of pointers as the
  // one thing wrong with the call.
  std::vector<ColourMatrixS*> one{buffer.data()};
  EXPECT_EXIT(extract(packed, one, 0), ::testing::KilledBySignal(SIGABRT),
              expected("void Norl::extract(const vobj &, std::vector<typename vobj::scalar_object *> &, int)"));
  std::vector<ColourMatrixS*> three_pointers(3, buffer.data());
  EXPECT_EXIT(merge(packed, three_pointers, 1), ::testing::KilledBySignal(SIGABRT),
              expected("void Norl::merge(vobj &, std::vector<typename vobj::scalar_object *> &, int)"));
}

}  // namespace
