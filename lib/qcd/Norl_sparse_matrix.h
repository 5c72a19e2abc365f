// Norl_sparse_matrix.h: the interfaces every fermion operator fills.
//
//   SparseMatrixBase<Field>                M, Mdag, MdagM = Mdag(M(in))
//   CheckerBoardedSparseMatrixBase<Field>  the even/odd blocks Meooe (hopping),
//                                          Mooee (site-diagonal), MooeeInv and
//                                          their adjoints, and from them
//     Mpc    = Mooee - Meooe MooeeInv Meooe      (Schur complement)
//     MpcDag = MooeeDag - MeooeDag MooeeInvDag MeooeDag
//     MpcDagMpc = MpcDag(Mpc(in))
//
// Every operation takes in by constant reference and writes out, which must be
// a different field, already constructed on a layout. The implemented forms
// allocate one temporary field on the layout of in. The virtual slots are in
// the order declared here. Operators are held and destroyed by their concrete
// type.
#pragma once

#include "Norl_assert.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_lattice_reduction.h"

namespace Norl {

namespace sparse_detail {
// The composed forms overwrite out before they are done reading in.
template <class Field>
inline void checkDistinct(const Field& in, const Field& out) {
  NORL_CHECK_SAYING(&in != &out, NORL_HEADER_SOURCE("qcd/Norl_sparse_matrix"),
                    "Norl: a sparse operator needs distinct input and output fields");
}
}  // namespace sparse_detail

template <class Field>
class SparseMatrixBase {
 public:
  virtual double M(const Field& in, Field& out) = 0;
  virtual double Mdag(const Field& in, Field& out) = 0;
  virtual void MdagM(const Field& in, Field& out, double& ni, double& no) {
    sparse_detail::checkDistinct(in, out);
    Field tmp(in._norl);
    ni = M(in, tmp);
    no = Mdag(tmp, out);
  }
};

template <class Field>
class CheckerBoardedSparseMatrixBase : public SparseMatrixBase<Field> {
 public:
  virtual void Meooe(const Field& in, Field& out) = 0;
  virtual void Mooee(const Field& in, Field& out) = 0;
  virtual void MooeeInv(const Field& in, Field& out) = 0;
  virtual void MeooeDag(const Field& in, Field& out) = 0;
  virtual void MooeeDag(const Field& in, Field& out) = 0;
  virtual void MooeeInvDag(const Field& in, Field& out) = 0;

  // Returns the squared norm of the result.
  virtual double Mpc(const Field& in, Field& out) {
    sparse_detail::checkDistinct(in, out);
    Field tmp(in._norl);
    Meooe(in, tmp);
    MooeeInv(tmp, out);
    Meooe(out, tmp);
    Mooee(in, out);
    out = out - tmp;
    return innerProduct(out, out).real();
  }
  virtual double MpcDag(const Field& in, Field& out) {
    sparse_detail::checkDistinct(in, out);
    Field tmp(in._norl);
    MeooeDag(in, tmp);
    MooeeInvDag(tmp, out);
    MeooeDag(out, tmp);
    MooeeDag(in, out);
    out = out - tmp;
    return innerProduct(out, out).real();
  }
  virtual void MpcDagMpc(const Field& in, Field& out, double& ni, double& no) {
    sparse_detail::checkDistinct(in, out);
    Field tmp(in._norl);
    ni = Mpc(in, tmp);
    no = MpcDag(tmp, out);
  }
};

}  // namespace Norl
