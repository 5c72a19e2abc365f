// Norl.h: the one header a program includes. It gives every part of the
// library, in dependency order: SIMD -> tensors -> layouts -> fields ->
// shift -> stencil -> QCD operators -> parallel I/O.
// Namespaces: Norl, and Norl::QCD for the physics types.
#pragma once

// start-up, assertions, communicator
#include "Norl_assert.h"
#include "Norl_init.h"
#include "Norl_threads.h"
#include "communicator/Norl_communicator.h"

// SIMD leaves, tensors and the common site types
#include "Norl_simd.h"
#include "Norl_tensors.h"
#include "Norl_tensor_arith.h"
#include "Norl_tensor_unary.h"
#include "Norl_tensor_scalars.h"
#include "Norl_tensor_print.h"
#include "Norl_extract.h"
#include "Norl_types.h"

// layouts
#include "Norl_layout.h"
#include "Norl_cartesian.h"
#include "Norl_red_black.h"
#include "Norl_planes.h"

// fields and the fields of the common site types
#include "lattice/Norl_aligned_allocator.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_conformable.h"
#include "lattice/Norl_lattice_functors.h"
#include "lattice/Norl_lattice_expression.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_exact_sum.h"
#include "lattice/Norl_lattice_reduction.h"
#include "lattice/Norl_lattice_peekpoke.h"
#include "lattice/Norl_lattice_types.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "lattice/Norl_lattice_precision.h"

// fields: coordinates, comparison, checkerboards
#include "lattice/Norl_lattice_coordinate.h"
#include "lattice/Norl_lattice_comparison.h"
#include "lattice/Norl_lattice_checkerboard.h"

// fields: coarse/fine block transfer
#include "lattice/Norl_lattice_transfer.h"

// shift and random numbers
#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_random.h"

// stencil
#include "stencil/Norl_stencil_common.h"
#include "stencil/Norl_stencil.h"

// QCD: gamma matrices, sparse operators, Wilson operators in both precisions,
// SU(3) links, gauge observables, the clover field strength and the
// observables of the gradient flow
#include "qcd/Norl_qcd_dirac.h"
#include "qcd/Norl_sparse_matrix.h"
#include "qcd/Norl_qcd_wilson_dop.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/gauge/Norl_qcd_su3.h"
#include "qcd/gauge/Norl_qcd_gauge_observables.h"
#include "qcd/gauge/Norl_qcd_links.h"

// QCD: double-precision gauge fields: links by direction, su(3) and SU(3),
// gauge actions, staples and forces, the clover field strength, quenched
// heatbath and overrelaxation, the gradient flow and stout smearing
#include "qcd/gauge/Norl_qcd_gauge_links.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"
#include "qcd/gauge/Norl_qcd_gauge_action.h"
#include "qcd/gauge/Norl_qcd_field_strength.h"
#include "qcd/gauge/Norl_qcd_heatbath.h"
#include "qcd/gauge/Norl_qcd_gradient_flow.h"
#include "qcd/gauge/Norl_qcd_stout.h"

// QCD: Wilson-type fermions: boundary phases, the Wilson-Dirac operator, the
// clover blocks and the Wilson-clover operator
#include "qcd/fermion/Norl_qcd_fermion_boundary.h"
#include "qcd/Norl_qcd_wilson_dirac.h"
#include "qcd/fermion/Norl_qcd_clover_blocks.h"
#include "qcd/fermion/Norl_qcd_wilson_clover.h"
#include "qcd/fermion/Norl_qcd_wilson_clover_force.h"

// solvers on any operator of the sparse interfaces
#include "qcd/solver/Norl_solver_control.h"
#include "qcd/solver/Norl_solver_cg.h"
#include "qcd/solver/Norl_solver_bicgstab.h"
#include "qcd/solver/Norl_solver_mixed.h"
// adaptive aggregation multigrid: coarse grid and fields, transfers, coarse
// operator, the Krylov loop, the Schwarz smoother, setup, cycle and solver
#include "qcd/multigrid/Norl_mg_coarse_grid.h"
#include "qcd/multigrid/Norl_mg_prolongator.h"
#include "qcd/multigrid/Norl_mg_coarse_operator.h"
#include "qcd/multigrid/Norl_mg_coarse_schur.h"
#include "qcd/multigrid/Norl_mg_gmres.h"
#include "qcd/multigrid/Norl_mg_sap.h"
#include "qcd/multigrid/Norl_mg_multigrid.h"

// the hybrid Monte Carlo: the terms of its Hamiltonian (the gauge action and
// the quark determinants), the momenta, the integrators and the trajectory
#include "qcd/hmc/Norl_hmc_monomial.h"
#include "qcd/hmc/Norl_hmc_momenta.h"
#include "qcd/hmc/Norl_hmc_gauge_monomial.h"
#include "qcd/hmc/Norl_hmc_fermion_monomials.h"
#include "qcd/hmc/Norl_hmc_integrator.h"
#include "qcd/hmc/Norl_hmc_trajectory.h"

// parallel I/O: whole configurations, NERSC and ILDG / SciDAC (LIME
// records and their checksum), and the entry point that reads either. The
// NERSC header parser, the record formats and the writers' replacing output
// file are separate headers for the few sources that need them:
// parallelIO/NorlNerscHeader.h, parallelIO/NorlNerscRecords.h,
// parallelIO/NorlReplacingFile.h.
#include "parallelIO/NorlNerscIO.h"
#include "parallelIO/NorlLime.h"
#include "parallelIO/NorlScidacChecksum.h"
#include "parallelIO/NorlIldgIO.h"
#include "parallelIO/NorlGaugeFile.h"

// parallel I/O: the state of the parallel random number generator
#include "parallelIO/NorlRngState.h"
