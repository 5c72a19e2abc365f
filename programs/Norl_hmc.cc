// Norl_hmc: dynamical ensembles by the hybrid Monte Carlo.
//
//   Norl_hmc RUNCARD [--reversibility] [--mpi a.b.c.d] [--omp N]
//
// RUNCARD is a TOML file (its tables and keys below): the
// lattice, the start (cold, hot or a configuration file, NERSC or ILDG, with
// its generator state FILE.rng beside it), the number of trajectories, the
// seed, the checkpoints, the integrator (scheme, tau, steps per level) and
// the monomials, each on its level. The card is read and checked in full
// before any work.
//
// Each trajectory prints
//   trajectory N dH X accept 0|1 plaquette P seconds S
// (dH %.6e, P %.12f, S %.3f), numbered on from the start configuration's
// SEQUENCE_NUMBER (0 for cold and hot starts), and the run ends with
//   acceptance A               %.4f, the fraction accepted
//   exp(-dH) M +- E            %.6f, the mean over the run's trajectories and
//                              its standard error (0 for one trajectory)
// The history PREFIX.csv has the header
//   trajectory,dH,accept,plaquette,iterations_1,...,iterations_K,seconds
// and one row per trajectory: the solver iterations of each [[monomial]] in
// the trajectory, in card order (0 for the gauge action). A run started from
// a file keeps the rows of an existing history with the same header up to
// the file's trajectory and continues it; any other run starts a new one.
//
// With save_every = M > 0 the configuration is written after every
// trajectory whose number is a multiple of M, and after the run's last, as
// PREFIX.N (NERSC 4D_SU3_GAUGE_3x3, IEEE64BIG, SEQUENCE_NUMBER = N) with the
// generator state PREFIX.N.rng. Both are written through replacing files,
// so a run killed at any moment leaves every earlier checkpoint as it was.
// Every random number comes from the generator of its own site (the
// accept/reject number from site 0's) and every sum is exact, so a run
// resumed from PREFIX.N writes what the run that never stopped wrote (dates
// aside), on any process layout and thread count.
//
// --reversibility makes one trajectory forward from the start, flips the
// momenta, integrates back and prints
//   reversibility dH X dU Y    |H_back - H_start| and max |U_back - U_start|, %.6e
// and writes nothing.
//
// The run card, read with toml++ and checked in full before any work.
//
// Tables and keys (a key without a default must be given):
//   [lattice]     size = [X, Y, Z, T]           positive integers
//   [start]       from = "cold"                 "cold", "hot" or a configuration file
//   [run]         trajectories                  1 .. 10^9
//                 seed = 1                      a 32-bit integer
//                 save_every = 0                0 .. 10^9, 0: no checkpoints
//                 prefix = "hmc"                not empty
//   [integrator]  scheme                        "leapfrog", "omelyan" or "omf4"
//                 tau                           finite, positive
//                 steps = [n0, n1, ...]         one or more, each 1 .. 10^6, outermost first
//   [[monomial]]  kind                          "gauge", "fermion" or "ratio"; one or more
//                 level = 0                     0 .. (number of steps) - 1
//     gauge       beta (finite, positive), c1 = 0 (finite)
//     fermion     kappa (positive) or mass (above -4), not both; csw = 0 (finite);
//                 boundary = ["periodic", "periodic", "periodic", "antiperiodic"]
//                 (four of "periodic" and "antiperiodic", x y z t);
//                 action_tolerance = 1e-12, force_tolerance = 1e-9 (each in (0, 1));
//                 max_iterations = 10000 (1 .. 10^9);
//                 mixed_precision = false (the force solves by single-precision
//                 CG corrected in double), start_from_last_force = false (each
//                 force solve of a trajectory from the previous one's solution)
//     ratio       the keys of fermion, and kappa2 or mass2 (not both): the
//                 heavier quark of the ratio, mass2 > mass
// A number key takes an integer or a float; an integer key an integer; a
// switch true or false.
//
// Anything else stops the program with status 1 and one line
//   Norl_hmc: FILE:LINE: PROBLEM
// naming the key: an unknown table or key (at its line), a value of the
// wrong type or out of range (at the value's line), a missing key (at the
// line of its table), a missing table (without a line), a TOML syntax error
// (at toml++'s position, with its description).
//
// A command line the usage text does not allow stops with the usage text and
// status 2.
#include <Norl.h>
#include <parallelIO/NorlGaugeFile.h>
#include <toml++/toml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The run card

struct MonomialCard {
  std::string kind;            // gauge, fermion, ratio
  int number = 0;              // 1, 2, ... in card order
  int line = 0;                // of its [[monomial]] header
  int level = 0;
  double beta = 0, c1 = 0;     // gauge
  double mass = 0, mass2 = 0;  // fermion, ratio (mass2: the heavier, ratio only)
  double csw = 0;
  Norl::QCD::FermionBoundary boundary = Norl::QCD::FermionBoundary::antiperiodicTime();
  double action_tolerance = 1e-12, force_tolerance = 1e-9;
  int max_iterations = 10000;
  bool mixed_precision = false, start_from_last_force = false;
};

struct HmcCard {
  std::vector<int> size;
  int size_line = 0;
  std::string from = "cold";
  int from_line = 0;
  long trajectories = 0, seed = 1, save_every = 0;
  std::string prefix = "hmc";
  Norl::QCD::IntegratorScheme scheme = Norl::QCD::IntegratorScheme::omelyan;
  double tau = 0;
  std::vector<int> steps;
  std::vector<MonomialCard> monomials;
};

namespace hmc_card_detail {

class Reader {
 public:
  explicit Reader(const std::string& file) : _file(file) {}

  [[noreturn]] void fail(int line, const std::string& problem) const {
    if (line > 0)
      std::fprintf(stderr, "Norl_hmc: %s:%d: %s\n", _file.c_str(), line, problem.c_str());
    else
      std::fprintf(stderr, "Norl_hmc: %s: %s\n", _file.c_str(), problem.c_str());
    std::exit(1);
  }
  static int lineOf(const toml::node& node) { return (int)node.source().begin.line; }

  // A table of the root (or of an array of tables), every key known.
  void checkKeys(const toml::table& table, const std::string& name, const std::vector<std::string>& known) const {
    for (const auto& [key, node] : table) {
      bool found = false;
      for (const std::string& k : known) found = found || k == key.str();
      if (!found)
        fail((int)key.source().begin.line,
             "unknown key " + name + "." + std::string(key.str()) + (node.is_table() ? " (a table)" : ""));
    }
  }
  const toml::table* table(const toml::table& root, const std::string& name, bool required) const {
    const toml::node* node = root.get(name);
    if (!node) {
      if (required) fail(0, "missing table [" + name + "]");
      return nullptr;
    }
    if (!node->is_table()) fail(lineOf(*node), name + " is not a table [" + name + "]");
    return node->as_table();
  }

  const toml::node* find(const toml::table& t, const std::string& name, const std::string& key, bool required) const {
    const toml::node* node = t.get(key);
    if (!node && required) fail(lineOf(t), "missing " + name + "." + key);
    return node;
  }

  // Numbers: a float or an integer, finite and in the range ok() accepts.
  template <class Ok>
  bool number(const toml::table& t, const std::string& name, const std::string& key, bool required, double& value,
              const char* range, Ok ok) const {
    const toml::node* node = find(t, name, key, required);
    if (!node) return false;
    const std::optional<double> v = node->value<double>();
    if (!(node->is_floating_point() || node->is_integer()) || !v)
      fail(lineOf(*node), name + "." + key + " is not a number");
    if (!std::isfinite(*v) || !ok(*v)) fail(lineOf(*node), name + "." + key + " = " + show(*v) + " is out of range (" + range + ")");
    value = *v;
    return true;
  }
  bool integer(const toml::table& t, const std::string& name, const std::string& key, bool required, long& value,
               long low, long high) const {
    const toml::node* node = find(t, name, key, required);
    if (!node) return false;
    value = checkedInteger(*node, name + "." + key, low, high);
    return true;
  }
  long checkedInteger(const toml::node& node, const std::string& what, long low, long high) const {
    if (!node.is_integer()) fail(lineOf(node), what + " is not an integer");
    const int64_t v = *node.value<int64_t>();
    if (v < low || v > high)
      fail(lineOf(node), what + " = " + std::to_string(v) + " is out of range (an integer from " + std::to_string(low) +
                             " to " + std::to_string(high) + ")");
    return (long)v;
  }
  void flag(const toml::table& t, const std::string& name, const std::string& key, bool& value) const {
    const toml::node* node = find(t, name, key, false);
    if (!node) return;
    if (!node->is_boolean()) fail(lineOf(*node), name + "." + key + " is not true or false");
    value = *node->value<bool>();
  }
  bool text(const toml::table& t, const std::string& name, const std::string& key, bool required, std::string& value) const {
    const toml::node* node = find(t, name, key, required);
    if (!node) return false;
    if (!node->is_string()) fail(lineOf(*node), name + "." + key + " is not a string");
    value = *node->value<std::string>();
    if (value.empty()) fail(lineOf(*node), name + "." + key + " is empty");
    return true;
  }
  const toml::array& array(const toml::node& node, const std::string& what) const {
    if (!node.is_array()) fail(lineOf(node), what + " is not an array");
    return *node.as_array();
  }

  static std::string show(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
  }

 private:
  std::string _file;
};

// kappa or mass (exactly one), as the bare mass m = 1/(2 kappa) - 4.
inline void massOf(const Reader& r, const toml::table& t, const std::string& name, const std::string& kappa_key,
                   const std::string& mass_key, double& mass) {
  double kappa = 0;
  const bool have_kappa =
      r.number(t, name, kappa_key, false, kappa, "a positive number", [](double k) { return k > 0; });
  const bool have_mass = r.number(t, name, mass_key, false, mass, "a number above -4", [](double m) { return m > -4; });
  if (have_kappa && have_mass)
    r.fail(Reader::lineOf(*t.get(mass_key)), name + ": " + kappa_key + " and " + mass_key + " are both given; give one");
  if (!have_kappa && !have_mass) r.fail(Reader::lineOf(t), "missing " + name + "." + kappa_key + " or " + name + "." + mass_key);
  if (have_kappa) mass = 1.0 / (2.0 * kappa) - 4.0;
}

inline MonomialCard readMonomial(const Reader& r, const toml::table& t, int number, int levels) {
  MonomialCard m;
  m.number = number;
  m.line = Reader::lineOf(t);
  const std::string name = "monomial[" + std::to_string(number) + "]";
  r.text(t, name, "kind", true, m.kind);
  const std::vector<std::string> common{"kind", "level"};
  std::vector<std::string> fermion = common;
  for (const char* k : {"kappa", "mass", "csw", "boundary", "action_tolerance", "force_tolerance", "max_iterations",
                        "mixed_precision", "start_from_last_force"})
    fermion.push_back(k);
  if (m.kind == "gauge") {
    r.checkKeys(t, name, {"kind", "level", "beta", "c1"});
    r.number(t, name, "beta", true, m.beta, "a positive number", [](double b) { return b > 0; });
    r.number(t, name, "c1", false, m.c1, "a finite number", [](double) { return true; });
  } else if (m.kind == "fermion" || m.kind == "ratio") {
    if (m.kind == "ratio") fermion.insert(fermion.end(), {"kappa2", "mass2"});
    r.checkKeys(t, name, fermion);
    massOf(r, t, name, "kappa", "mass", m.mass);
    if (m.kind == "ratio") {
      massOf(r, t, name, "kappa2", "mass2", m.mass2);
      if (!(m.mass2 > m.mass))
        r.fail(m.line, name + ": the second quark (kappa2 or mass2) must be the heavier: mass2 " + Reader::show(m.mass2) +
                           " is not above mass " + Reader::show(m.mass));
    }
    r.number(t, name, "csw", false, m.csw, "a finite number", [](double) { return true; });
    if (const toml::node* node = r.find(t, name, "boundary", false)) {
      const toml::array& list = r.array(*node, name + ".boundary");
      if (list.size() != (size_t)Norl::QCD::Nd)
        r.fail(Reader::lineOf(*node), name + ".boundary has " + std::to_string(list.size()) +
                                          " entries, not 4 (x, y, z, t)");
      m.boundary = Norl::QCD::FermionBoundary();
      for (int mu = 0; mu < Norl::QCD::Nd; mu++) {
        const std::optional<std::string> bc = list[mu].value<std::string>();
        if (bc && *bc == "antiperiodic")
          m.boundary.antiperiodic(mu);
        else if (!bc || *bc != "periodic")
          r.fail(Reader::lineOf(list[mu]), name + ".boundary entry " + std::to_string(mu + 1) +
                                               " is not \"periodic\" or \"antiperiodic\"");
      }
    }
    auto tolerance = [](double x) { return x > 0 && x < 1; };
    r.number(t, name, "action_tolerance", false, m.action_tolerance, "a number in (0, 1)", tolerance);
    r.number(t, name, "force_tolerance", false, m.force_tolerance, "a number in (0, 1)", tolerance);
    long iterations = m.max_iterations;
    r.integer(t, name, "max_iterations", false, iterations, 1, 1000000000);
    m.max_iterations = (int)iterations;
    r.flag(t, name, "mixed_precision", m.mixed_precision);
    r.flag(t, name, "start_from_last_force", m.start_from_last_force);
  } else {
    r.fail(Reader::lineOf(*t.get("kind")), name + ".kind = \"" + m.kind + "\" is not \"gauge\", \"fermion\" or \"ratio\"");
  }
  long level = 0;
  r.integer(t, name, "level", false, level, 0, levels - 1);
  m.level = (int)level;
  return m;
}

}  // namespace hmc_card_detail

inline HmcCard readHmcCard(const std::string& file) {
  using hmc_card_detail::Reader;
  const Reader r(file);
  toml::table root;
  try {
    root = toml::parse_file(file);
  } catch (const toml::parse_error& error) {
    r.fail((int)error.source().begin.line, std::string(error.description()));
  }
  HmcCard card;
  for (const auto& [key, node] : root) {
    bool known = false;
    for (const char* name : {"lattice", "start", "run", "integrator", "monomial"}) known = known || key.str() == name;
    if (!known) r.fail((int)key.source().begin.line, "unknown key " + std::string(key.str()));
  }

  const toml::table& lattice = *r.table(root, "lattice", true);
  r.checkKeys(lattice, "lattice", {"size"});
  const toml::node* size = r.find(lattice, "lattice", "size", true);
  card.size_line = Reader::lineOf(*size);
  const toml::array& extents = r.array(*size, "lattice.size");
  if (extents.size() != 4) r.fail(Reader::lineOf(*size), "lattice.size has " + std::to_string(extents.size()) + " entries, not 4");
  for (const toml::node& e : extents) card.size.push_back((int)r.checkedInteger(e, "lattice.size entry", 1, 1 << 20));

  if (const toml::table* start = r.table(root, "start", false)) {
    r.checkKeys(*start, "start", {"from"});
    if (r.text(*start, "start", "from", false, card.from)) card.from_line = Reader::lineOf(*start->get("from"));
  }

  const toml::table& run = *r.table(root, "run", true);
  r.checkKeys(run, "run", {"trajectories", "seed", "save_every", "prefix"});
  r.integer(run, "run", "trajectories", true, card.trajectories, 1, 1000000000);
  r.integer(run, "run", "seed", false, card.seed, INT32_MIN, INT32_MAX);
  r.integer(run, "run", "save_every", false, card.save_every, 0, 1000000000);
  r.text(run, "run", "prefix", false, card.prefix);

  const toml::table& integrator = *r.table(root, "integrator", true);
  r.checkKeys(integrator, "integrator", {"scheme", "tau", "steps"});
  std::string scheme;
  r.text(integrator, "integrator", "scheme", true, scheme);
  if (!Norl::QCD::integratorSchemeFromName(scheme, card.scheme))
    r.fail(Reader::lineOf(*integrator.get("scheme")),
           "integrator.scheme = \"" + scheme + "\" is not \"leapfrog\", \"omelyan\" or \"omf4\"");
  r.number(integrator, "integrator", "tau", true, card.tau, "a positive number", [](double t) { return t > 0; });
  const toml::node* steps = r.find(integrator, "integrator", "steps", true);
  const toml::array& levels = r.array(*steps, "integrator.steps");
  if (levels.empty()) r.fail(Reader::lineOf(*steps), "integrator.steps is empty");
  for (const toml::node& s : levels) card.steps.push_back((int)r.checkedInteger(s, "integrator.steps entry", 1, 1000000));

  const toml::node* monomials = root.get("monomial");
  if (!monomials) r.fail(0, "missing [[monomial]]: the card has no monomial");
  if (!monomials->is_array_of_tables()) r.fail(Reader::lineOf(*monomials), "monomial is not an array of tables [[monomial]]");
  int number = 0;
  for (const toml::node& m : *monomials->as_array())
    card.monomials.push_back(hmc_card_detail::readMonomial(r, *m.as_table(), ++number, (int)card.steps.size()));
  return card;
}

using namespace Norl;
using namespace Norl::QCD;

namespace {

const char* const kUsage = "usage: Norl_hmc RUNCARD [--reversibility] [--mpi a.b.c.d] [--omp N]\n";

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "Norl_hmc: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

[[noreturn]] void badValue(const std::string& problem) {
  std::fprintf(stderr, "Norl_hmc: %s\n", problem.c_str());
  std::exit(1);
}

std::string historyHeader(const HmcCard& card) {
  std::string header = "trajectory,dH,accept,plaquette";
  for (size_t i = 1; i <= card.monomials.size(); i++) header += ",iterations_" + std::to_string(i);
  return header + ",seconds";
}

// The history's lines to keep: those of an existing file with this header
// up to trajectory last (a run continued from it), else the header alone.
std::vector<std::string> historyKept(const std::string& file, const std::string& header, bool continued, int last) {
  std::vector<std::string> kept{header};
  std::ifstream in(file);
  std::string line;
  if (!continued || !std::getline(in, line) || line != header) return kept;
  while (std::getline(in, line))
    if (std::atol(line.c_str()) <= last) kept.push_back(line);
  return kept;
}

void writeCheckpoint(const LatticeGaugeFieldD& U, const NorlParallelRNG& rng, const std::string& prefix, int trajectory) {
  const std::string file = prefix + "." + std::to_string(trajectory);
  writeGaugeConfiguration(U, file, GaugeFileFormat::nersc, 64, trajectory);
  writeRngState(rng, file + ".rng");
}

}  // namespace

int main(int argc, char** argv) {
  // Options
  std::string card_file;
  bool reversibility = false;
  std::vector<char*> start{argv[0]};
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (option == "--reversibility") {
      reversibility = true;
    } else if (option == "--mpi" || option == "--omp") {
      if (i + 1 >= argc) usage("missing value after " + option);
      start.insert(start.end(), {argv[i], argv[i + 1]});
      i++;
    } else if (option.rfind("--", 0) == 0) {
      usage("unknown option " + option);
    } else if (card_file.empty()) {
      card_file = option;
    } else {
      usage("unexpected " + option);
    }
  }
  if (card_file.empty()) usage("missing RUNCARD");

  // Run card
  const HmcCard card = readHmcCard(card_file);
  if (card.from != "cold" && card.from != "hot") {
    std::vector<int> dims;
    const std::string problem = gaugeFileDimensionsProblem(card.from, dims);
    if (!problem.empty()) badValue(card_file + ":" + std::to_string(card.from_line) + ": start.from " + card.from + ": " + problem);
    if (dims != card.size)
      badValue(card_file + ":" + std::to_string(card.from_line) + ": start.from " + card.from + " has the lattice " +
               extentsText(dims) + ", not lattice.size " + extentsText(card.size));
  }

  // Start-up and layout
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);
  std::vector<int> simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  for (int d = 0; d < 4; d++) {
    const int processes = d < (int)mpi.size() && mpi[d] > 0 ? mpi[d] : 1;
    if (card.size[d] < 2 || card.size[d] % processes != 0 || (card.size[d] / processes) % 2 != 0)
      badValue(card_file + ":" + std::to_string(card.size_line) + ": lattice.size " + extentsText(card.size) +
               ": every local extent must be even and at least 2 (process layout " + extentsText(mpi) + ")");
  }
  std::vector<int> size = card.size;
  NorlCartesian layout(size, simd, mpi);
  NorlRedBlackCartesian half(size, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  NorlParallelRNG rng(&layout);

  // Monomials, in card order, and the integrator's levels
  std::vector<std::unique_ptr<Monomial>> owned;
  std::vector<Monomial*> monomials;
  std::vector<IntegratorLevel> levels;
  for (int steps : card.steps) levels.push_back({steps, {}});
  for (const MonomialCard& m : card.monomials) {
    const FermionMonomialParameters p{m.mass, m.csw, m.boundary, m.action_tolerance, m.force_tolerance,
                                      m.max_iterations, m.mixed_precision, m.start_from_last_force};
    if (m.kind == "gauge")
      owned.push_back(std::make_unique<GaugeMonomial>(GaugeAction{m.beta, m.c1}));
    else if (m.kind == "fermion")
      owned.push_back(std::make_unique<TwoFlavourMonomial>(&half, p));
    else
      owned.push_back(std::make_unique<HasenbuschRatioMonomial>(&half, p, m.mass2));
    monomials.push_back(owned.back().get());
    levels[m.level].monomials.push_back(owned.back().get());
  }
  Integrator integrator(card.scheme, card.tau, levels);

  // Start: cold, hot, or a configuration and its generator state
  int first = 0;
  const bool continued = card.from != "cold" && card.from != "hot";
  if (!continued) {
    fixedSeed seeds({(int)card.seed});
    rng.Seed(seeds);
    if (card.from == "cold")
      coldStart(U);
    else
      hotStart(U, rng);
  } else {
    const GaugeFileInfo info = readGaugeConfiguration(U, card.from);
    readRngState(rng, card.from + ".rng");
    first = info.sequence_number;
  }
  GaugeLinksD links = gaugeLinks(U);

  // Reversibility
  if (reversibility) {
    const ReversibilityResult check = reversibilityCheck(links, rng, integrator, monomials);
    std::printf("reversibility dH %.6e dU %.6e\n", check.dH, check.dU);
    Norl_finalize();
    return 0;
  }

  // History
  const std::string history_file = card.prefix + ".csv";
  std::FILE* history = nullptr;
  if (layout.ThisRank() == 0) {
    // The kept lines go to a new file that then replaces the old one, so a
    // run stopped here leaves the old history whole.
    const std::vector<std::string> kept = historyKept(history_file, historyHeader(card), continued, first);
    const std::string fresh = history_file + ".new";
    history = std::fopen(fresh.c_str(), "w");
    if (!history) badValue("cannot write the history " + fresh);
    for (const std::string& line : kept) std::fprintf(history, "%s\n", line.c_str());
    if (std::fflush(history) != 0 || std::rename(fresh.c_str(), history_file.c_str()) != 0)
      badValue("cannot write the history " + history_file);
  }

  // Trajectories
  long accepted = 0;
  std::vector<double> boltzmann;
  for (long n = 1; n <= card.trajectories; n++) {
    const int trajectory = first + (int)n;
    std::vector<long> iterations;
    for (const Monomial* m : monomials) iterations.push_back(m->iterations());
    const auto begin = std::chrono::steady_clock::now();
    const TrajectoryResult result = hmcTrajectory(links, rng, integrator, monomials);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    setGaugeField(U, links);
    const double plaquette = averagePlaquette(U);
    accepted += result.accepted;
    boltzmann.push_back(std::exp(-result.dH));
    std::printf("trajectory %d dH %.6e accept %d plaquette %.12f seconds %.3f\n", trajectory, result.dH,
                (int)result.accepted, plaquette, seconds);
    std::fflush(stdout);
    if (history) {
      std::fprintf(history, "%d,%.6e,%d,%.12f", trajectory, result.dH, (int)result.accepted, plaquette);
      for (size_t i = 0; i < monomials.size(); i++) std::fprintf(history, ",%ld", monomials[i]->iterations() - iterations[i]);
      std::fprintf(history, ",%.3f\n", seconds);
      std::fflush(history);
    }
    if (card.save_every > 0 && (trajectory % card.save_every == 0 || n == card.trajectories))
      writeCheckpoint(U, rng, card.prefix, trajectory);
  }
  if (history) std::fclose(history);

  // Summary
  const double count = (double)boltzmann.size();
  double mean = 0, variance = 0;
  for (double b : boltzmann) mean += b;
  mean /= count;
  for (double b : boltzmann) variance += (b - mean) * (b - mean);
  const double error = boltzmann.size() > 1 ? std::sqrt(variance / (count - 1) / count) : 0.0;
  std::printf("acceptance %.4f\n", accepted / count);
  std::printf("exp(-dH) %.6f +- %.6f\n", mean, error);

  Norl_finalize();
  return 0;
}
