// The main of the multi-process tests: starts the message passing (with the
// run's own arguments), runs every test on every process, keeps or checks the
// one-process results, and fails if any process failed.
#include "mpi_test_main.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "Norl.h"
#include "mpi_test_util.h"

namespace mpi_test {

namespace {
enum class Mode { none, record, compare };
Mode mode = Mode::none;
std::string file;
std::map<std::string, std::string> results;

void load() {
  std::ifstream in(file);
  std::string key, value;
  while (in >> key >> value) results[key] = value;
}

void save() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) return;
  std::ofstream out(file);
  for (const auto& r : results) out << r.first << " " << r.second << "\n";
}
}  // namespace

void expectAsOneProcess(const std::string& key, const std::string& value) {
  if (mode == Mode::record) results[key] = value;
  if (mode != Mode::compare) return;
  auto it = results.find(key);
  ASSERT_NE(it, results.end()) << "no one-process result for " << key << " in " << file;
  EXPECT_EQ(it->second, value) << key;
}

void expectAsOneProcess(const std::string& key, double value, double tolerance) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  if (mode == Mode::record) results[key] = text.str();
  if (mode != Mode::compare) return;
  auto it = results.find(key);
  ASSERT_NE(it, results.end()) << "no one-process result for " << key << " in " << file;
  const double one = std::strtod(it->second.c_str(), nullptr);
  EXPECT_LE(std::abs(value - one), tolerance * std::abs(one)) << key << ": " << text.str() << " against " << one;
}

std::string oneProcessFile(const std::string& name) { return mode == Mode::none ? "" : file + "." + name; }
bool recordingOneProcess() { return mode == Mode::record; }

}  // namespace mpi_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Norl::Norl_init(&argc, &argv);
  using namespace mpi_test;
  for (int a = 1; a + 1 < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--record" || arg == "--compare") {
      mode = arg == "--record" ? Mode::record : Mode::compare;
      file = argv[a + 1];
    }
  }
  if (mode == Mode::compare) load();
  // A run no process layout of the table fits would pass without testing.
  if (processLayouts().empty()) {
    std::fprintf(stderr, "no process layout of the tests fits %d processes\n", worldSize());
    Norl::Norl_finalize();
    return 1;
  }
  int failed = RUN_ALL_TESTS();
  if (mode == Mode::record) save();
  MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  Norl::Norl_finalize();
  return failed;
}
