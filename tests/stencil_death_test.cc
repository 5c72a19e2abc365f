// Assertion reports of the stencil, the gamma matrices and the Wilson
// operator, text for text. The halo paths of a dimension split across
// processes are reached by raising a layout's process extent after
// construction: they stop where this single-process build must stop.
#include <gtest/gtest.h>

#include <string>

#include "Norl.h"
#include "norl_test_init.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// The whole report line, matched literally.
std::string report(const std::string& text) {
  std::string re = "^stencil_death_test: ";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re + "\n";
}

const std::string kColourMatrix = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >";
const std::string kSpinColour = "Norl::iScalar<Norl::iVector<Norl::iVector<Norl::vComplexF, 3>, 4> >";
const std::string kHalfSpinColour = "Norl::iScalar<Norl::iVector<Norl::iVector<Norl::vComplexF, 3>, 2> >";
const std::string kSimpleBracket = "[vobj = " + kColourMatrix + ", cobj = " + kColourMatrix +
                                   ", compressor = Norl::SimpleCompressor<" + kColourMatrix + " >]";
const std::string kHalo =
    "void Norl::CartesianStencil::HaloExchange(const Lattice<vobj> &, std::vector<cobj, alignedAllocator<cobj> > &, "
    "compressor &)";
const std::string kGather =
    "void Norl::CartesianStencil::GatherStartComms(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
const std::string kGatherSimd =
    "void Norl::CartesianStencil::GatherStartCommsSimd(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";

typedef vColourMatrix vobj;
typedef std::vector<vobj, alignedAllocator<vobj> > Halo;

std::vector<int> kLatt{8, 8, 8, 8}, kSimd{1, 1, 1, 2}, kMpi{1, 1, 1, 1};

TEST(stencil_death, zero_extent_stops_lebesgue_order) {
  std::vector<int> latt{0, 8, 8, 8};
  NorlCartesian layout(latt, kSimd, kMpi);
  EXPECT_DEATH(CartesianStencil(&layout, 0, 0, {}, {}),
               report("stencil/Norl_stencil_common:21: void Norl::CartesianStencil::LebesgueOrder(): Assertion "
                      "`dims[mu] != 0' failed."));
}

TEST(stencil_death, field_of_another_layout) {
  NorlCartesian layout(kLatt, kSimd, kMpi), other(kLatt, kSimd, kMpi);
  CartesianStencil st(&layout, 1, 0, {0}, {1});
  Lattice<vobj> source(&other);
  Halo halo;
  SimpleCompressor<vobj> compress;
  EXPECT_DEATH(st.HaloExchange(source, halo, compress),
               report("../lib/Norl_stencil:104: " + kHalo + " " + kSimpleBracket +
                      ": Assertion `source._norl==_norl' failed."));
}

TEST(stencil_death, red_black_field_of_the_other_parity) {
  NorlRedBlackCartesian layout(kLatt, kSimd, kMpi);
  CartesianStencil st(&layout, 1, 0, {0}, {1});
  Lattice<vobj> source(&layout);
  source.checkerboard = 1;
  Halo halo;
  SimpleCompressor<vobj> compress;
  EXPECT_DEATH(st.HaloExchange(source, halo, compress),
               report("../lib/Norl_stencil:124: " + kHalo + " " + kSimpleBracket +
                      ": Assertion `checkerboard== _checkerboard' failed."));
}

TEST(stencil_death, split_dimension_without_lanes_needs_a_partner) {
  NorlCartesian layout(kLatt, kSimd, kMpi);
  layout._processors[0] = 2;
  layout._fdimensions[0] = 16;
  CartesianStencil st(&layout, 1, 0, {0}, {1});
  Lattice<vobj> source(&layout);
  source = Zero();
  Halo halo;
  SimpleCompressor<vobj> compress;
  EXPECT_DEATH(st.HaloExchange(source, halo, compress),
               report("../lib/Norl_stencil:203: " + kGather + " " + kSimpleBracket +
                      ": Assertion `xmit_to_rank != _norl->ThisRank()' failed."));
}

TEST(stencil_death, split_dimension_with_lanes_needs_a_partner) {
  NorlCartesian layout(kLatt, kSimd, kMpi);
  layout._processors[3] = 2;
  layout._fdimensions[3] = 16;
  CartesianStencil st(&layout, 1, 0, {3}, {1});
  Lattice<vobj> source(&layout);
  source = Zero();
  Halo halo;
  SimpleCompressor<vobj> compress;
  EXPECT_DEATH(st.HaloExchange(source, halo, compress),
               report("../lib/Norl_stencil:203: " + kGatherSimd + " " + kSimpleBracket +
                      ": Assertion `xmit_to_rank != _norl->ThisRank()' failed."));
}

// The operator is built on the layout as it is (its link shifts would reach
// the exchange too); its stencil is then rebuilt on the raised layout.
TEST(stencil_death, wilson_halo_is_reported_from_the_library) {
  NorlCartesian layout(kLatt, kSimd, kMpi);
  LatticeGaugeField gauge(&layout);
  gauge = Zero();
  FermionField in(&layout), out(&layout);
  in = Zero();
  WilsonMatrix Dw(gauge, 0.1);
  layout._processors[0] = 2;
  layout._fdimensions[0] = 16;
  Dw._stencil = CartesianStencil(&layout, 9, 0, WilsonMatrix::directions, WilsonMatrix::displacements);
  EXPECT_DEATH(Dw.M(in, out),
               report("./Norl_stencil:203: " + kGather + " [vobj = " + kSpinColour + ", cobj = " + kHalfSpinColour +
                      ", compressor = Norl::QCD::WilsonCompressor]: Assertion `xmit_to_rank != _norl->ThisRank()' "
                      "failed."));
}

TEST(stencil_death, wilson_compressor_point_outside_eight) {
  WilsonCompressor compress;
  compress.SetPoint(8);
  vSpinColourVector s = zeroed<vSpinColourVector>();
  EXPECT_DEATH(compress(s), report("qcd/Norl_qcd_wilson_dop:58: vHalfSpinColourVector "
                                   "Norl::QCD::WilsonCompressor::operator()(const vSpinColourVector &): Assertion "
                                   "`0' failed."));
}

TEST(stencil_death, wilson_in_place_application) {
  NorlCartesian layout(kLatt, kSimd, kMpi);
  LatticeGaugeField gauge(&layout);
  gauge = Zero();
  FermionField in(&layout);
  in = Zero();
  WilsonMatrix Dw(gauge, 0.1);
  EXPECT_DEATH(Dw.Dhop(in, in), "Norl: the Wilson operator needs distinct input and output fields");
}

TEST(stencil_death, even_odd_form_in_place) {
  NorlCartesian layout(kLatt, kSimd, kMpi);
  LatticeGaugeField gauge(&layout);
  gauge = Zero();
  FermionField in(&layout);
  in = Zero();
  WilsonMatrix Dw(gauge, 0.1);
  EXPECT_DEATH(Dw.Mpc(in, in), "Norl: a sparse operator needs distinct input and output fields");
  double ni, no;
  EXPECT_DEATH(Dw.MdagM(in, in, ni, no), "Norl: a sparse operator needs distinct input and output fields");
}

TEST(stencil_death, gamma_selector_outside_twelve) {
  const Gamma G((Gamma::GammaMatrix)12);
  vSpinColourVector s = zeroed<vSpinColourVector>();
  iScalar<iMatrix<iScalar<ComplexF>, 4> > m = zeroed<iScalar<iMatrix<iScalar<ComplexF>, 4> > >();
  const std::string prefix = "^stencil_death_test: \\.\\./lib/qcd/Norl_qcd_dirac:[0-9]+: typename std::enable_if<";
  EXPECT_DEATH(G * s, prefix + ".*Norl::QCD::operator\\*\\(const Norl::QCD::Gamma &, const iVector<vtype, Ns> &\\) "
                               "\\[vtype = Norl::iVector<Norl::vComplexF, 3>\\]: Assertion `0' failed\\.\n");
  EXPECT_DEATH(G * m, prefix + ".*operator\\*\\(const Norl::QCD::Gamma &, const iMatrix<vtype, Ns> &\\) "
                               "\\[vtype = Norl::iScalar<std::complex<float> >\\]: Assertion `0' failed\\.\n");
  EXPECT_DEATH(m * G, prefix + ".*operator\\*\\(const iMatrix<vtype, Ns> &, const Norl::QCD::Gamma &\\) "
                               "\\[vtype = Norl::iScalar<std::complex<float> >\\]: Assertion `0' failed\\.\n");
}

}  // namespace
