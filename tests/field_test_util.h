// Helpers shared by the field tests: layouts from short lists, the words a
// site owns in a single-leaf field, lexicographic index fields, and running a
// program with its output captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Norl.h"

namespace norl_test {

using namespace Norl;

inline std::vector<int> ones() { return {1, 1, 1, 1}; }

template <class Layout>
std::unique_ptr<Layout> makeLayout(std::vector<int> latt, std::vector<int> simd) {
  std::vector<int> mpi = ones();
  return std::make_unique<Layout>(latt, simd, mpi);
}

inline std::string listText(const std::vector<int>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

// Lexicographic index of a site, dimension 0 fastest.
inline int lexIndex(const std::vector<int>& x, const std::vector<int>& extents) {
  int n = 0;
  for (int d = (int)extents.size() - 1; d >= 0; d--) n = n * extents[d] + x[d];
  return n;
}

// The words of the SIMD leaf that belong to site gcoor, for fields whose site
// is a single leaf: the block of the site's lane.
template <class vobj>
std::vector<typename vobj::scalar_type> siteWords(const Lattice<vobj>& l, const std::vector<int>& gcoor) {
  typedef typename vobj::scalar_type scalar_type;
  static_assert(sizeof(vobj) == 16, "single-leaf fields only");
  int rank, o, i;
  l._norl->GlobalCoorToRankIndex(rank, o, i, gcoor);
  const int words = 16 / sizeof(scalar_type);
  const int block = words / l._norl->_inner_sites;
  const scalar_type* w = reinterpret_cast<const scalar_type*>(&l._odata[o]);
  return std::vector<scalar_type>(w + i * block, w + (i + 1) * block);
}

// A field holding every site's lexicographic index, built from coordinate
// fields (on a red-black layout, of the field's parity).
template <class vobj>
void fillLex(Lattice<vobj>& lex) {
  typedef typename vobj::scalar_type scalar_type;
  const std::vector<int>& extents = lex._norl->_fdimensions;
  Lattice<vobj> coor(lex._norl);
  coor.checkerboard = lex.checkerboard;
  lex = Zero();
  int stride = 1;
  for (int d = 0; d < 4; d++) {
    LatticeCoordinate(coor, d);
    vobj s;
    std::vector<scalar_type> lanes(lex._norl->_inner_sites, scalar_type(stride));
    merge(reinterpret_cast<typename vobj::vector_type&>(s), lanes);
    lex = lex + s * coor;
    stride *= extents[d];
  }
}

// Visits every full-lattice coordinate, dimension 0 fastest.
template <class Func>
void forEachSite(const std::vector<int>& extents, Func&& f) {
  int volume = 1;
  for (int e : extents) volume *= e;
  std::vector<int> x;
  for (int n = 0; n < volume; n++) {
    IndexToCoor(n, extents, x);
    f(x);
  }
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line)) result.push_back(line);
    return result;
  }
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs NORL_PROGRAM_DIR/name with the arguments, standard output and standard
// error captured separately.
inline ProgramRun runProgram(const std::string& name, const std::string& args = "") {
  char dir[] = "/tmp/norl_prog_XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  const std::string cmd = std::string(NORL_PROGRAM_DIR) + "/" + name + " " + args + " >" + out + " 2>" + err;
  ProgramRun run;
  const int raw = std::system(cmd.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
  return run;
}

// A literal text as an extended regular expression.
inline std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

}  // namespace norl_test
