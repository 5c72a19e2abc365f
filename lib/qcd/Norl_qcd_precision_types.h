// Norl_qcd_precision_types.h: the QCD site types over any complex SIMD leaf,
// and their double-precision fields.
//
// SpinColourVectorOf<vComplexF> is vSpinColourVector, ComplexOf<vComplexF> the
// site of ComplexField, and so on: the single-precision types of Norl_types.h
// and Norl_lattice_types.h are these templates at vComplexF. The
// double-precision types hold one site per register (vComplexD has one lane),
// so their layouts have the SIMD layout {1,1,1,1}.
#pragma once

#include "lattice/Norl_lattice_types.h"

namespace Norl {
namespace QCD {

template <class vtype> using ComplexOf = iScalar<iScalar<iScalar<vtype>>>;
template <class vtype> using ColourVectorOf = iVector<vtype, Nc>;
template <class vtype> using ColourMatrixOf = iScalar<iScalar<iMatrix<vtype, Nc>>>;
template <class vtype> using SpinColourVectorOf = iScalar<iVector<iVector<vtype, Nc>, Ns>>;
template <class vtype> using HalfSpinColourVectorOf = iScalar<iVector<iVector<vtype, Nc>, 2>>;
template <class vtype> using LorentzColourMatrixOf = iVector<iScalar<iMatrix<vtype, Nc>>, Nd>;
template <class vtype> using DoubledLorentzColourMatrixOf = iVector<iScalar<iMatrix<vtype, Nc>>, 2 * Nd>;

static_assert(std::is_same<Lattice<ComplexOf<vComplexF>>, ComplexField>::value &&
                  std::is_same<SpinColourVectorOf<vComplexF>, vSpinColourVector>::value &&
                  std::is_same<HalfSpinColourVectorOf<vComplexF>, vHalfSpinColourVector>::value &&
                  std::is_same<LorentzColourMatrixOf<vComplexF>, vLorentzColourMatrix>::value &&
                  std::is_same<DoubledLorentzColourMatrixOf<vComplexF>, vDoubledLorentzColourMatrix>::value,
              "one family of site types for both precisions");

typedef ColourMatrixOf<vComplexD> vColourMatrixD;
typedef SpinColourVectorOf<vComplexD> vSpinColourVectorD;
typedef HalfSpinColourVectorOf<vComplexD> vHalfSpinColourVectorD;
typedef LorentzColourMatrixOf<vComplexD> vLorentzColourMatrixD;
typedef DoubledLorentzColourMatrixOf<vComplexD> vDoubledLorentzColourMatrixD;

typedef Lattice<ComplexOf<vComplexD>> ComplexFieldD;
typedef Lattice<vColourMatrixD> LatticeColourMatrixD;
typedef Lattice<vSpinColourVectorD> FermionFieldD;
typedef Lattice<vLorentzColourMatrixD> LatticeGaugeFieldD;
typedef Lattice<vDoubledLorentzColourMatrixD> DoubledLinkFieldD;

}  // namespace QCD
}  // namespace Norl
