// Norl_lattice_types.h: the fields of the common site types (Norl_types.h)
// and of single complex, real and integer numbers.
#pragma once

#include "Norl_types.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

typedef Lattice<iScalar<iScalar<iScalar<vComplexF>>>> ComplexField;
typedef Lattice<iScalar<iScalar<iScalar<vRealF>>>> RealField;
typedef Lattice<iScalar<iScalar<iScalar<vInteger>>>> IntegerField;

namespace QCD {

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
