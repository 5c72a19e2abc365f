// Norl_types.h: the site types of the nesting convention and their fields.
#pragma once

#include "lattice/Norl_lattice_base.h"

namespace Norl {

typedef Lattice<iScalar<iScalar<iScalar<vComplexF>>>> ComplexField;
typedef Lattice<iScalar<iScalar<iScalar<vRealF>>>> RealField;
typedef Lattice<iScalar<iScalar<iScalar<vInteger>>>> IntegerField;

namespace QCD {

static constexpr int Nc = 3;
static constexpr int Ns = 4;
static constexpr int Nd = 4;

typedef iScalar<iScalar<iVector<vComplexF, Nc>>> vColourVector;
typedef iScalar<iScalar<iMatrix<vComplexF, Nc>>> vColourMatrix;
typedef iScalar<iVector<iScalar<vComplexF>, Ns>> vSpinVector;
typedef iScalar<iMatrix<iScalar<vComplexF>, Ns>> vSpinMatrix;
typedef iScalar<iVector<iVector<vComplexF, Nc>, Ns>> vSpinColourVector;
typedef iScalar<iVector<iVector<vComplexF, Nc>, 2>> vHalfSpinColourVector;
typedef iScalar<iMatrix<iMatrix<vComplexF, Nc>, Ns>> vSpinColourMatrix;
typedef iVector<iScalar<iMatrix<vComplexF, Nc>>, Nd> vLorentzColourMatrix;
typedef iVector<iScalar<iMatrix<vComplexF, Nc>>, 2 * Nd> vDoubledLorentzColourMatrix;

typedef Lattice<vColourVector> LatticeColourVector;
typedef Lattice<vColourMatrix> LatticeColourMatrix;
typedef Lattice<vColourMatrix> LatticeColorMatrix;
typedef Lattice<vSpinVector> LatticeSpinVector;
typedef Lattice<vSpinMatrix> LatticeSpinMatrix;
typedef Lattice<vSpinColourVector> LatticeSpinColourVector;
typedef Lattice<vSpinColourMatrix> LatticeSpinColourMatrix;
typedef Lattice<vLorentzColourMatrix> LatticeGaugeField;
typedef Lattice<vDoubledLorentzColourMatrix> DoubledLinkField;
typedef Lattice<vSpinColourVector> FermionField;

}  // namespace QCD
}  // namespace Norl
