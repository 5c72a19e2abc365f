// ILDG configurations across processes: a fixed-seed gauge field of either
// precision written on one process layout is byte for byte the one-process
// file and reads back on every process layout of the run bit for bit, in 64
// and 32 bits and on every thread count; the fixtures read alike on every
// layout that divides them, their sums and a damaged copy's combined from
// every process's sites, and the entry point's checked reading finds the
// same problem on every process; the first link that is not finite is found
// in file order whichever process holds it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_random_fill.h"
#include "norl_thread_count.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 16});
const std::string kDate = "Mon Jan  4 12:00:00 2027 UTC";  // the same bytes on every run

std::string limeFixture(const std::string& name) { return std::string(NORL_FIXTURE_DIR) + "/lime/" + name; }

}  // namespace

TEST(MpiIldg, WrittenOnOneLayoutReadOnEveryLayout) {
  const std::string file = sharedFileName("ildg_written");
  const auto layouts = processLayouts();
  for (int threads : ioThreadCounts())
    for (int precision : {64, 32})
      for (auto write_mpi : layouts) {
        SCOPED_TRACE(std::to_string(precision) + " bits written on processes " + layoutText(write_mpi) + " with " +
                     std::to_string(threads) + " threads");
        const norl_test::ThreadCount count(threads);
        std::vector<int> latt = kLatt, simdD = {1, 1, 1, 1}, simdF = {1, 1, 1, 2};
        NorlCartesian layoutD(latt, simdD, write_mpi), layoutF(latt, simdF, write_mpi);
        LatticeGaugeFieldD writtenD(&layoutD);
        norl_test::randomFill(writtenD, {4, 3, 2, 1}, norl_test::Draw::Normal);
        LatticeGaugeField writtenF(&layoutF);
        precisionChange(writtenF, writtenD);
        const std::string bits = std::to_string(precision);

        IldgField field;
        field.precision = precision;
        field.sequence_number = 77;
        field.date = kDate;
        writeIldgConfiguration(writtenD, field, file);
        layoutD.Barrier();
        expectAsOneProcess("file_double_" + bits, fileDigest(file));
        expectAsOneProcess("sums_" + bits, scidacSumText(field.checksum.suma) + scidacSumText(field.checksum.sumb));
        for (auto read_mpi : layouts) {
          SCOPED_TRACE("read on processes " + layoutText(read_mpi));
          NorlCartesian reader(latt, simdD, read_mpi);
          LatticeGaugeFieldD read(&reader);
          IldgField got;
          readIldgConfiguration(read, got, file);
          EXPECT_EQ(got.checksum, field.checksum);
          EXPECT_EQ(got.sequence_number, 77);
          if (precision == 64)
            EXPECT_EQ(fingerprint(read).text(), fingerprint(writtenD).text());
          else
            expectAsOneProcess("read_double_32", fingerprint(read).text());
        }

        // A single-precision field: its numbers pass both precisions exactly.
        writeIldgConfiguration(writtenF, field, file);
        layoutF.Barrier();
        expectAsOneProcess("file_single_" + bits, fileDigest(file));
        for (auto read_mpi : layouts) {
          SCOPED_TRACE("single read on processes " + layoutText(read_mpi));
          std::vector<int> rsimd = {2, 1, 1, 1};
          NorlCartesian reader(latt, rsimd, read_mpi);
          LatticeGaugeField read(&reader);
          IldgField got;
          readIldgConfiguration(read, got, file);
          EXPECT_EQ(fingerprint(read).text(), fingerprint(writtenF).text());
        }
      }
  removeOnRankZero(file);
}

// The fixtures on every process layout of the run that divides them, and a
// copy of weak_field.lime with one bit flipped: the sums of its README.
TEST(MpiIldg, FixturesReadOnEveryLayout) {
  const std::string flipped = sharedFileName("ildg_flipped");
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    std::ifstream in(limeFixture("weak_field.lime"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes[100063] ^= 1;
    std::ofstream(flipped, std::ios::binary) << bytes;
  }
  MPI_Barrier(MPI_COMM_WORLD);
  const struct {
    std::string path;
    uint32_t suma, sumb;
  } files[] = {{limeFixture("weak_field.lime"), 0xa2c41090u, 0x11193c39u},
               {limeFixture("unity.lime"), 0x35b49a1bu, 0xb49a1b35u},
               {flipped, 0xe5fe5fb6u, 0xd888f2aau}};
  for (const auto& f : files) {
    std::vector<int> dims;
    ASSERT_TRUE(gaugeFileDimensions(f.path, dims)) << f.path;
    const std::string name = f.path == flipped ? "flipped" : f.path.substr(f.path.rfind('/') + 1);
    int layouts_read = 0;
    for (auto mpi : processLayouts()) {
      std::vector<int> simd = simdFor(dims, mpi);
      if (simd.empty()) continue;
      SCOPED_TRACE(f.path + " on processes " + layoutText(mpi) + ", SIMD " + layoutText(simd));
      layouts_read++;
      NorlCartesian layout(dims, simd, mpi);
      LatticeGaugeField U(&layout);
      IldgField field;
      ASSERT_EQ(describeIldgFile(f.path, field), "");
      const IldgPayloadCheck check = checkIldgPayload(U, field, f.path);
      EXPECT_EQ(check.checksum.suma, f.suma);
      EXPECT_EQ(check.checksum.sumb, f.sumb);
      expectAsOneProcess("field_" + name, fingerprint(U).text());
      // The entry point's checked reading agrees on every process.
      GaugeFileInfo info;
      const std::string problem = checkGaugeConfiguration(U, f.path, info);
      EXPECT_EQ(problem, f.path == flipped ? check.checksum_problem : "");
    }
    EXPECT_GT(layouts_read, 0) << f.path;
  }
  removeOnRankZero(flipped);
}

// Two links that are not numbers, the first in file order stored by another
// process than the second: the check names the first.
TEST(MpiIldg, FirstLinkThatIsNotFiniteInFileOrder) {
  const std::string file = sharedFileName("ildg_nan");
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd = {1, 1, 1, 1};
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeFieldD U(&layout);
    norl_test::randomFill(U, {5, 6, 7, 8}, norl_test::Draw::Normal);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LatticeGaugeFieldD::scalar_object value;
    // (5, 0, 0, 0) comes before (1, 1, 0, 0) in the file; with x split in two
    // they are stored by different processes.
    for (const auto& at :
         {std::make_pair(std::vector<int>({1, 1, 0, 0}), 0), std::make_pair(std::vector<int>({5, 0, 0, 0}), 3)}) {
      peekSite(value, U, at.first);
      value(at.second)()(2, 1) = ComplexD(0, nan);
      pokeSite(value, U, at.first);
    }
    IldgField field;
    writeIldgConfiguration(U, field, file);
    LatticeGaugeFieldD V(&layout);
    const IldgPayloadCheck check = checkIldgPayload(V, field, file);
    EXPECT_EQ(check.checksum_problem, "");
    EXPECT_EQ(check.finite_problem, "link U_3 at site (5, 0, 0, 0) holds an element that is not a finite number");
  }
  removeOnRankZero(file);
}
