// The operator interfaces: the forms built from an operator's slots, on a toy
// operator whose blocks are known (A = shift by +1 along x, its adjoint the
// shift by -1, identity diagonal), with the order of the block calls.
#include <gtest/gtest.h>

#include <string>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

class Toy : public CheckerBoardedSparseMatrixBase<FermionField> {
 public:
  // Each block appends its name and a blank, so the expected strings below end in a blank too.
  std::string calls;
  // The returned 7 and the 5 of Mdag are made-up norms, not those of the output: finding them in
  // ni and no shows that MdagM passes on what the two calls return.
  double M(const FermionField& in, FermionField& out) override {
    calls += "M ";
    out = in + in;
    return 7.0;
  }
  double Mdag(const FermionField& in, FermionField& out) override {
    calls += "Mdag ";
    out = in + in + in;
    return 5.0;
  }
  void Meooe(const FermionField& in, FermionField& out) override {
    calls += "Meooe ";
    // out(x) = in(x + 1) with periodic wrap; MeooeDag reads x - 1 and so undoes it.
    out = Cshift(in, 0, 1);
  }
  void MeooeDag(const FermionField& in, FermionField& out) override {
    calls += "MeooeDag ";
    out = Cshift(in, 0, -1);
  }
  // The four diagonal blocks copy their input, so only the call record can tell them apart.
  void Mooee(const FermionField& in, FermionField& out) override { calls += "Mooee "; out = in; }
  void MooeeInv(const FermionField& in, FermionField& out) override { calls += "MooeeInv "; out = in; }
  void MooeeDag(const FermionField& in, FermionField& out) override { calls += "MooeeDag "; out = in; }
  void MooeeInvDag(const FermionField& in, FermionField& out) override { calls += "MooeeInvDag "; out = in; }
};

double distance(const FermionField& a, const FermionField& b) {
  FermionField d(a._norl);
  d = a - b;
  return squaredNorm(d);
}

TEST(SparseMatrix, FormsFromTheBlocks) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({1});
  rng.Seed(seed);
  FermionField in(&layout), out(&layout), expect(&layout);
  rng.fill(in, rng._normal);
  Toy toy;
  CheckerBoardedSparseMatrixBase<FermionField>& op = toy;

  double ni = 0, no = 0;
  op.MdagM(in, out, ni, no);
  EXPECT_EQ(ni, 7.0);
  EXPECT_EQ(no, 5.0);
  // 2 in, then three times that: 6 in, summed in the same order as Toy does it, so the distance
  // can be required to be exactly zero.
  expect = in + in;
  expect = expect + expect + expect;
  EXPECT_EQ(distance(out, expect), 0.0);
  EXPECT_EQ(toy.calls, "M Mdag ");

  toy.calls.clear();
  const double n = op.Mpc(in, out);
  // Two hops with identity blocks between give in(x) - in(x + 2).
  expect = in - Cshift(Cshift(in, 0, 1), 0, 1);
  EXPECT_EQ(distance(out, expect), 0.0);
  EXPECT_EQ(n, squaredNorm(expect));
  EXPECT_EQ(toy.calls, "Meooe MooeeInv Meooe Mooee ");

  toy.calls.clear();
  op.MpcDag(in, out);
  // On extent 4, x - 2 and x + 2 are the same site, so the values equal those of Mpc and the call
  // record is what shows that the adjoint blocks ran.
  expect = in - Cshift(Cshift(in, 0, -1), 0, -1);
  EXPECT_EQ(distance(out, expect), 0.0);
  EXPECT_EQ(toy.calls, "MeooeDag MooeeInvDag MeooeDag MooeeDag ");

  toy.calls.clear();
  op.MpcDagMpc(in, out, ni, no);
  FermionField mid(&layout);
  // The result after Mpc alone: ni must be its squared norm, while no belongs to the final output.
  mid = in - Cshift(Cshift(in, 0, 1), 0, 1);
  expect = mid - Cshift(Cshift(mid, 0, -1), 0, -1);
  EXPECT_EQ(distance(out, expect), 0.0);
  EXPECT_EQ(ni, squaredNorm(mid));
  EXPECT_EQ(no, squaredNorm(expect));
  EXPECT_EQ(toy.calls, "Meooe MooeeInv Meooe Mooee MeooeDag MooeeInvDag MeooeDag MooeeDag ");
}

}  // namespace
