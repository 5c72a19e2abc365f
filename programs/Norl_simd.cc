// Norl_simd: every arithmetic operation of the SIMD types, checked lane by
// lane against the same operation on plain numbers (exact agreement).
#include <iostream>
#include <string>
#include <vector>

#include "Norl.h"

using namespace Norl;

// Runs each operation twice on the same random numbers, once on a whole SIMD vector and once on
// plain scalars, and compares the results. The small functor classes make this possible: their
// call operator is a template, so one body serves both types. Tester fills the scalar lanes,
// merges them into vectors, applies the functor both ways, then extracts the vector result for
// comparison. Functors of one operand leave the third parameter unnamed, so that Tester can call
// them all with the same three arguments. main picks the pairs of scalar and vector type;
// mismatches are printed and leave the exit status at 0.
class funcTimesI {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec&) const {
    rr = timesI(i1);
  }
  std::string name() const { return std::string("timesI"); }
};
class funcTimesMinusI {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec&) const {
    rr = timesMinusI(i1);
  }
  std::string name() const { return std::string("timesMinusI"); }
};
class funcPlus {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec& i2) const {
    rr = i1 + i2;
  }
  std::string name() const { return std::string("Plus"); }
};
class funcMinus {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec& i2) const {
    rr = i1 - i2;
  }
  std::string name() const { return std::string("Minus"); }
};
class funcTimes {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec& i2) const {
    rr = i1 * i2;
  }
  std::string name() const { return std::string("Times"); }
};
class funcConj {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec&) const {
    rr = conj(i1);
  }
  std::string name() const { return std::string("Conj"); }
};
class funcAdj {
 public:
  template <class vec>
  void operator()(vec& rr, vec& i1, vec&) const {
    rr = adj(i1);
  }
  std::string name() const { return std::string("Adj"); }
};

// The caller names scal and vec, and functor is deduced from the argument. scal has to be the lane
// type of vec, because element i of the scalar arrays is compared with lane i.
template <class scal, class vec, class functor>
void Tester(const functor& func) {
  NorlSerialRNG sRNG;
  // The seed differs on each run, so a mismatch seen once need not come back with the next run's
  // inputs.
  sRNG.SeedRandomDevice();

  const int Nsimd = vec::Nsimd();
  std::vector<scal> input1(Nsimd, scal(0));
  std::vector<scal> input2(Nsimd, scal(0));
  std::vector<scal> result(Nsimd, scal(0));
  std::vector<scal> reference(Nsimd, scal(0));
  // The aligned allocator gives the vectors the alignment SIMD access may need. The references
  // below stay valid because buf is never resized.
  std::vector<vec, alignedAllocator<vec>> buf(3);
  vec& v_input1 = buf[0];
  vec& v_input2 = buf[1];
  vec& v_result = buf[2];

  for (int i = 0; i < Nsimd; i++) {
    sRNG.fill(input1[i], sRNG._uniformReal);
    sRNG.fill(input2[i], sRNG._uniformReal);
    // These values are replaced by extract below. A lane that extract failed to write would keep
    // its random number and almost surely show up as a mismatch.
    sRNG.fill(result[i], sRNG._uniformReal);
  }

  merge(v_input1, input1);
  merge(v_input2, input2);

  func(v_result, v_input1, v_input2);
  for (int i = 0; i < Nsimd; i++) func(reference[i], input1[i], input2[i]);

  extract(v_result, result);

  std::cout << " " << func.name() << std::endl;

  int wrong_lanes = 0;
  for (int i = 0; i < Nsimd; i++) {
    // For complex types this is the modulus, so an error in either part counts. There is no
    // tolerance: if one side rounded a complex product differently, even in the last bit, the lane
    // would be reported.
    double d = std::abs(reference[i] - result[i]);
    if (d > 0) {
      std::cout << "*****" << std::endl;
      std::cout << "[" << i << "] " << d << " " << reference[i] << " " << result[i] << std::endl;
      wrong_lanes++;
    }
  }
  if (wrong_lanes == 0) std::cout << " OK!" << std::endl;
}

static void banner(const char* title) {
  std::cout << "===================================" << std::endl;
  std::cout << title << std::endl;
  std::cout << "===================================" << std::endl;
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> latt_size = NorlDefaultLatt();
  std::vector<int> simd_layout = NorlDefaultSimd(4, 2);
  std::vector<int> mpi_layout = NorlDefaultMpi();

  NorlCartesian layout(latt_size, simd_layout, mpi_layout);

  banner("Testing vComplexF ");
  Tester<ComplexF, vComplexF>(funcTimesI());
  Tester<ComplexF, vComplexF>(funcTimesMinusI());
  Tester<ComplexF, vComplexF>(funcPlus());
  Tester<ComplexF, vComplexF>(funcMinus());
  Tester<ComplexF, vComplexF>(funcTimes());
  Tester<ComplexF, vComplexF>(funcConj());
  Tester<ComplexF, vComplexF>(funcAdj());

  banner("Testing vComplexD ");
  Tester<ComplexD, vComplexD>(funcTimesI());
  Tester<ComplexD, vComplexD>(funcTimesMinusI());
  Tester<ComplexD, vComplexD>(funcPlus());
  Tester<ComplexD, vComplexD>(funcMinus());
  Tester<ComplexD, vComplexD>(funcTimes());
  Tester<ComplexD, vComplexD>(funcConj());
  Tester<ComplexD, vComplexD>(funcAdj());

  banner("Testing vRealF ");
  // Multiplying by i takes a real number out of the reals, so timesI and timesMinusI are left out
  // for the real types.
  Tester<RealF, vRealF>(funcPlus());
  Tester<RealF, vRealF>(funcMinus());
  Tester<RealF, vRealF>(funcTimes());
  Tester<RealF, vRealF>(funcAdj());

  banner("Testing vRealD ");
  Tester<RealD, vRealD>(funcPlus());
  Tester<RealD, vRealD>(funcMinus());
  Tester<RealD, vRealD>(funcTimes());
  Tester<RealD, vRealD>(funcAdj());

  Norl_finalize();
  return 0;
}
