// Norl_types.h: the site types of the nesting convention (Lorentz, spin,
// colour levels above a vComplexF leaf) and the extents of those levels.
// The fields of these types are in lattice/Norl_lattice_types.h.
#pragma once

#include "Norl_tensors.h"

namespace Norl {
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

}  // namespace QCD
}  // namespace Norl
