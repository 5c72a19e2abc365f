// Norl_qcd_wilson_projection.h: the spin projections of the Wilson hopping
// term on a spinor's own leaves, shared by the site kernel and by the
// compressor that projects the halo (inline there, so that a face is
// gathered by one loop over its sites). A vComplexF holds the same
// colour-spin component of two sites.
#pragma once

#include "Norl_simd.h"

namespace Norl {
namespace QCD {
namespace wilson_projection {

typedef vComplexF reg;

struct Half {
  reg h[2][3];  // spin, colour
};

// Spin projection P_k, k = point: (h0, h1) from (s0, s1, s2, s3)
//   k  h0          h1           k  h0          h1
//   0  s0 + i s3   s1 + i s2    4  s0 - i s3   s1 - i s2
//   1  s0 - s3     s1 + s2      5  s0 + s3     s1 - s2
//   2  s0 + i s2   s1 - i s3    6  s0 - i s2   s1 + i s3
//   3  s0 + s2     s1 + s3      7  s0 - s2     s1 - s3
// Reconstruction R_k(h) = (h0, h1, r2, r3) with R_k P_k = 1 + gamma_k for
// k < 4 and 1 - gamma_(k-4) for k >= 4.
// (h0, h1) := P_k(s), s the twelve leaves of a spinor (spin-major)
template <int k>
NORL_INLINE void project(Half& chi, const reg* s) {
  for (int c = 0; c < 3; c++) {
    const reg s0 = s[c], s1 = s[3 + c], s2 = s[6 + c], s3 = s[9 + c];
    if constexpr (k == 0) { chi.h[0][c] = addTimesI(s0, s3); chi.h[1][c] = addTimesI(s1, s2); }
    if constexpr (k == 1) { chi.h[0][c] = s0 - s3; chi.h[1][c] = s1 + s2; }
    if constexpr (k == 2) { chi.h[0][c] = addTimesI(s0, s2); chi.h[1][c] = subTimesI(s1, s3); }
    if constexpr (k == 3) { chi.h[0][c] = s0 + s2; chi.h[1][c] = s1 + s3; }
    if constexpr (k == 4) { chi.h[0][c] = subTimesI(s0, s3); chi.h[1][c] = subTimesI(s1, s2); }
    if constexpr (k == 5) { chi.h[0][c] = s0 + s3; chi.h[1][c] = s1 - s2; }
    if constexpr (k == 6) { chi.h[0][c] = subTimesI(s0, s2); chi.h[1][c] = addTimesI(s1, s3); }
    if constexpr (k == 7) { chi.h[0][c] = s0 - s2; chi.h[1][c] = s1 - s3; }
  }
}

// P_k for k known only at run time; false for k outside 0..7.
NORL_INLINE bool project(int k, Half& chi, const reg* s) {
  switch (k) {
    case 0: project<0>(chi, s); return true;
    case 1: project<1>(chi, s); return true;
    case 2: project<2>(chi, s); return true;
    case 3: project<3>(chi, s); return true;
    case 4: project<4>(chi, s); return true;
    case 5: project<5>(chi, s); return true;
    case 6: project<6>(chi, s); return true;
    case 7: project<7>(chi, s); return true;
    default: return false;
  }
}

}  // namespace wilson_projection
}  // namespace QCD
}  // namespace Norl
