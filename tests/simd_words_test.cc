// The word helpers of complex lanes (swapReIm, dupRe, dupIm, mulWords,
// addTimesI, subTimesI), which the complex product and the Wilson kernel are
// built from, against plain float arithmetic, lane by lane and bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Norl.h"

using namespace Norl;

namespace {

struct WordCase {
  const char* name;
  vComplexF (*simd)(const vComplexF&, const vComplexF&);
  ComplexF (*lane)(ComplexF, ComplexF);  // written part by part, in the vector code's rounding order
};

const WordCase kCases[] = {
    {"swapReIm", [](const vComplexF& a, const vComplexF&) { return swapReIm(a); },
     [](ComplexF a, ComplexF) { return ComplexF(a.imag(), a.real()); }},
    {"dupRe", [](const vComplexF& a, const vComplexF&) { return dupRe(a); },
     [](ComplexF a, ComplexF) { return ComplexF(a.real(), a.real()); }},
    {"dupIm", [](const vComplexF& a, const vComplexF&) { return dupIm(a); },
     [](ComplexF a, ComplexF) { return ComplexF(a.imag(), a.imag()); }},
    {"mulWords", [](const vComplexF& a, const vComplexF& b) { return mulWords(a, b); },
     [](ComplexF a, ComplexF b) { return ComplexF(a.real() * b.real(), a.imag() * b.imag()); }},
    {"addTimesI", [](const vComplexF& a, const vComplexF& b) { return addTimesI(a, b); },
     [](ComplexF a, ComplexF b) { return ComplexF(a.real() - b.imag(), a.imag() + b.real()); }},
    {"subTimesI", [](const vComplexF& a, const vComplexF& b) { return subTimesI(a, b); },
     [](ComplexF a, ComplexF b) { return ComplexF(a.real() + b.imag(), a.imag() - b.real()); }},
    {"product of split parts",
     [](const vComplexF& a, const vComplexF& b) { return addTimesI(mulWords(dupRe(a), b), mulWords(dupIm(a), b)); },
     [](ComplexF a, ComplexF b) {
       return ComplexF(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
     }},
};

// Parts of magnitude 0.1 to 10 and either sign, never zero, so that the sign
// of a zero plays no part.
ComplexF randomLane(std::mt19937& gen) {
  std::uniform_real_distribution<float> mag(0.1f, 10.0f);
  std::bernoulli_distribution negative;
  auto part = [&] { return negative(gen) ? -mag(gen) : mag(gen); };
  const float re = part();
  return ComplexF(re, part());
}

TEST(SimdWords, EveryLaneAsPlainFloatArithmetic) {
  std::mt19937 gen(7);
  for (const WordCase& c : kCases) {
    for (int trial = 0; trial < 100; trial++) {
      ComplexF a[2] = {randomLane(gen), randomLane(gen)};
      ComplexF b[2] = {randomLane(gen), randomLane(gen)};
      vComplexF va, vb;
      std::memcpy(&va, a, 16);
      std::memcpy(&vb, b, 16);
      const vComplexF result = c.simd(va, vb);
      ComplexF got[2];
      std::memcpy(got, &result, 16);
      for (int lane = 0; lane < 2; lane++) {
        const ComplexF expect = c.lane(a[lane], b[lane]);
        EXPECT_EQ(std::memcmp(&got[lane], &expect, sizeof(ComplexF)), 0)
            << c.name << " lane " << lane << ": " << got[lane] << " instead of " << expect;
      }
    }
  }
}

}  // namespace
