// Norl_random.h: serial and per-site parallel random number generators.
//
// Both draw from RandomEngine (the 48-bit RANLUX generator) through their own
// two distributions, uniform on [0,1) and standard normal, in double precision
// rounded to the element: a complex element takes its real part first.
//
// A uniform draw that rounds up to the interval's upper end when it is made a
// float is moved to the float just below, so a float fill stays in [a, b).
//
// NorlParallelRNG keeps one engine per site. Seeding walks the global lattice
// in lexicographic order (dimension 0 fastest) drawing four 32-bit words per
// site from a master engine; each site's engine is seeded from a seed sequence
// of its four words (its whole state, not one 32-bit value, so no two sites
// share a stream). The stream of a global site depends only on the master
// seed and the site, never on the SIMD or process layout. The
// engine of outer site o, lane l is entry l*_outer_sites + o. A fill draws
// each site's values from its own engine only, so a field filled on one layout
// equals the field filled on any other layout of the same lattice.
// Seeding and filling are collective (they broadcast from process 0). Fills
// and the seeding of the site engines run on thread shares (Norl_threads.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Norl_extract.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_conformable.h"

namespace Norl {

typedef std::ranlux48 RandomEngine;

// A seed sequence from a list of ints (for example {1, 2, 3, 4}).
class fixedSeed : public std::seed_seq {
 public:
  fixedSeed(const std::vector<int>& seeds) : std::seed_seq(seeds.begin(), seeds.end()) {}
};

namespace random_detail {
inline uint32_t seedWord(std::random_device& source) { return source(); }
inline uint32_t seedWord(std::seed_seq& source) {
  uint32_t value;
  source.generate(&value, &value + 1);
  return value;
}

// A site's four master words and the engine they seed; seeded in blocks.
struct EngineSeed {
  uint32_t words[4];
  int engine;
};
constexpr size_t kSeedBlock = 1 << 16;
}  // namespace random_detail

class NorlRNGbase {
 public:
  // Engines beyond memory (a lattice too large) stop with the aligned
  // allocator's report, as a field's storage does.
  std::vector<RandomEngine, constructingAllocator<RandomEngine>> _engines;
  std::uniform_real_distribution<double> _uniformReal;
  std::normal_distribution<double> _normal;

  // A draw in double precision rounded to a float.
  template <class distribution>
  static float toFloat(double value, const distribution&) { return (float)value; }
  static float toFloat(double value, const std::uniform_real_distribution<double>& dist) {
    const float rounded = (float)value;
    return (double)rounded < dist.b() ? rounded : std::nextafter(rounded, -INFINITY);
  }

  // Real part first, then imaginary part: two draws, in this order.
  template <class distribution>
  void fillScalar(ComplexF& s, distribution& dist, RandomEngine& engine) {
    const double re = dist(engine);
    const double im = dist(engine);
    s = ComplexF(toFloat(re, dist), toFloat(im, dist));
  }
  template <class distribution>
  void fillScalar(ComplexD& s, distribution& dist, RandomEngine& engine) {
    const double re = dist(engine);
    const double im = dist(engine);
    s = ComplexD(re, im);
  }
  template <class distribution>
  void fillScalar(RealF& s, distribution& dist, RandomEngine& engine) { s = toFloat(dist(engine), dist); }
  template <class distribution>
  void fillScalar(RealD& s, distribution& dist, RandomEngine& engine) { s = dist(engine); }

  // Every leaf of a per-site tensor (or one plain number), in storage order.
  template <class sobj, class distribution>
  void fillLeaves(sobj& s, distribution& dist, RandomEngine& engine) {
    forEachLeaf(s, [&](auto& leaf) { fillScalar(leaf, dist, engine); });
  }
};

class NorlSerialRNG : public NorlRNGbase {
 public:
  NorlSerialRNG() { _engines.resize(1); }

  void SeedRandomDevice() {
    std::random_device source("default");
    SeedWord(random_detail::seedWord(source));
  }
  void Seed(fixedSeed& seed) { SeedWord(random_detail::seedWord(seed)); }

  // One tensor (or plain number) from engine 0; every process gets process 0's.
  template <class sobj, class distribution>
  void fill(sobj& s, distribution& dist) {
    fillLeaves(s, dist, _engines[0]);
    CartesianCommunicator::BroadcastWorld(0, &s, sizeof(s));
  }

 private:
  void SeedWord(uint32_t word) {
    CartesianCommunicator::BroadcastWorld(0, &word, sizeof(word));
    _engines[0] = RandomEngine(word);
  }
};

class NorlParallelRNG : public NorlRNGbase {
 public:
  NorlBase* _layout;
  int _localSites;

  NorlParallelRNG(NorlBase* layout)
      : _layout(layout), _localSites(layout->_outer_sites * layout->_inner_sites) {
    _engines.resize(_localSites);
  }

  void SeedRandomDevice() {
    std::random_device source("default");
    Seed(source);
  }

  template <class source>
  void Seed(source& seeds) {
    RandomEngine master(random_detail::seedWord(seeds));
    std::uniform_int_distribution<uint64_t> words_of(0, UINT64_MAX);
    std::vector<int> gcoor;
    const int osites = _layout->_outer_sites;
    // The master's words are drawn in site order on this thread; the engines
    // they seed, independent of each other, are seeded on all threads, a
    // block of sites at a time. An engine named twice in a block (sites of
    // a red-black layout can share one) keeps the later words, as in order.
    std::vector<random_detail::EngineSeed> block;
    std::vector<int> slot(_engines.size(), -1);
    auto seedBlock = [&] {
      threadFor(block.size(), [&](int k) {
        const uint32_t* words = block[k].words;
        std::seed_seq site_seed(words, words + 4);
        _engines[block[k].engine].seed(site_seed);
      });
      for (const auto& entry : block) slot[entry.engine] = -1;
      block.clear();
    };
    for (int n = 0; n < _layout->_global_sites; n++) {
      IndexToCoor(n, _layout->_cbdimensions, gcoor);
      int rank, o_idx, i_idx;
      _layout->GlobalCoorToRankIndex(rank, o_idx, i_idx, gcoor);
      uint32_t words[4];
      for (int w = 0; w < 4; w++) words[w] = (uint32_t)words_of(master);
      _layout->Broadcast(0, words, sizeof(words));
      if (rank == _layout->ThisRank()) {
        const int engine = i_idx * osites + o_idx;
        if (slot[engine] < 0) {
          slot[engine] = block.size();
          block.push_back({{}, engine});
        }
        std::copy(words, words + 4, block[slot[engine]].words);
        if (block.size() == random_detail::kSeedBlock) seedBlock();
      }
    }
    seedBlock();
  }

  template <class vobj, class distribution>
  void fill(Lattice<vobj>& l, distribution& dist) {
    typedef typename vobj::scalar_object sobj;
    conformable(_layout, l._norl);
    const int Nsimd = _layout->_inner_sites;
    const int osites = _layout->_outer_sites;
    // Each thread share draws through its own copy of the distribution; the
    // caller's ends as the last site left it.
    std::vector<distribution> dists(threadShareCount(), dist);
    threadShares(osites, [&](int t, int begin, int end) {
      distribution& own = dists[t];
      std::vector<sobj> buf(Nsimd, zeroed<sobj>());
      for (int o = begin; o < end; o++) {
        for (int lane = 0; lane < Nsimd; lane++) {
          // A site starts with nothing in hand: the normal distribution makes
          // its values in pairs, and a pair left half used by a site with an
          // odd number of real elements must not pass to the next site's stream.
          own.reset();
          fillLeaves(buf[lane], own, _engines[lane * osites + o]);
        }
        merge(l._odata[o], buf);
      }
    });
    if (osites > 0) dist = dists.back();
  }
};

}  // namespace Norl
