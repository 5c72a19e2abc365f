// NERSC configurations across processes: a fixed-seed gauge field of either
// precision written on one process layout and read on every process layout
// of the run comes back bit for bit, with the checksum and the plaquette bits
// of the one-process run, and the file written is byte for byte the
// one-process file; files
// written by other programs read alike on every layout that divides them; the
// first value that is not finite is found in file order whichever process
// holds it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_random_fill.h"
#include "norl_thread_count.h"
#include "parallelIO/NorlNerscHeader.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 16});

const char* const kFixtures[] = {"su3_3x3_ieee64big_8x8x8x4.nersc", "su3_3x2_ieee64big_4x4x4x8.nersc",
                                 "su3_3x2_ieee64little_4x4x4x8.nersc", "su3_3x2_ieee32_6x6x6x6.nersc",
                                 "su3_3x2_ieee32big_4x4x4x4.nersc"};

}  // namespace

// On every thread count too: the records of a block are converted, packed,
// munged and summed on threads.
TEST(MpiNersc, WrittenOnOneLayoutReadOnEveryLayout) {
  const std::string file = sharedFileName("nersc_written");
  const auto layouts = processLayouts();
  for (int threads : ioThreadCounts())
    for (const std::string& format : {std::string("IEEE32BIG"), std::string("IEEE64LITTLE")})
      for (auto write_mpi : layouts) {
        SCOPED_TRACE(format + " written on processes " + layoutText(write_mpi) + " with " + std::to_string(threads) +
                     " threads");
        const norl_test::ThreadCount count(threads);
        std::vector<int> latt = kLatt, simd = {1, 1, 1, 2};
        NorlCartesian writer_layout(latt, simd, write_mpi);
        LatticeGaugeField written(&writer_layout);
        norl_test::randomFill(written, {4, 3, 2, 1}, norl_test::Draw::Normal);
        NerscField header;
        header.datatype = "4D_SU3_GAUGE_3x3";
        header.floating_point = format;
        header.creation_date = "Tue Dec 22 10:00:00 2026";  // the same bytes on every run
        writeNerscConfiguration(written, header, file);
        writer_layout.Barrier();
        const std::string expect = fingerprint(written).text();
        expectAsOneProcess("checksum_" + format, std::to_string(header.checksum));
        expectAsOneProcess("file_" + format, fileDigest(file));
        for (auto read_mpi : layouts) {
          SCOPED_TRACE("read on processes " + layoutText(read_mpi));
          std::vector<int> rsimd = {2, 1, 1, 1};
          NorlCartesian reader_layout(latt, rsimd, read_mpi);
          LatticeGaugeField read(&reader_layout);
          NerscField got;
          readNerscConfiguration(read, got, file);
          EXPECT_EQ(fingerprint(read).text(), expect);
          EXPECT_EQ(got.checksum, header.checksum);
          // The plaquette is summed exactly: the same bits on every process
          // and SIMD layout, in the header and recomputed from the data.
          char bits[32];
          std::snprintf(bits, sizeof bits, "%a", got.plaquette);
          expectAsOneProcess("plaquette_" + format, bits);
          std::snprintf(bits, sizeof bits, "%a", averagePlaquette(read));
          expectAsOneProcess("data_plaquette_" + format, bits);
        }
      }
  removeOnRankZero(file);
}

// A double-precision field (one site per register): the doubles written
// exactly as IEEE64 and rounded as IEEE32, on every process layout the bytes
// of the one-process file, read back on every layout bit for bit.
TEST(MpiNersc, DoubleFieldWrittenOnOneLayoutReadOnEveryLayout) {
  const std::string file = sharedFileName("nersc_double");
  const auto layouts = processLayouts();
  for (int threads : ioThreadCounts())
    for (const std::string& format : {std::string("IEEE64BIG"), std::string("IEEE32LITTLE")})
      for (auto write_mpi : layouts) {
        SCOPED_TRACE(format + " written on processes " + layoutText(write_mpi) + " with " + std::to_string(threads) +
                     " threads");
        const norl_test::ThreadCount count(threads);
        std::vector<int> latt = kLatt, simd = {1, 1, 1, 1};
        NorlCartesian layout(latt, simd, write_mpi);
        LatticeGaugeFieldD written(&layout);
        norl_test::randomFill(written, {4, 3, 2, 1}, norl_test::Draw::Normal);
        NerscField header;
        header.datatype = "4D_SU3_GAUGE_3x3";
        header.floating_point = format;
        header.creation_date = "Tue Dec 22 10:00:00 2026";
        writeNerscConfiguration(written, header, file);
        layout.Barrier();
        expectAsOneProcess("double_file_" + format, fileDigest(file));
        char bits[32];
        std::snprintf(bits, sizeof bits, "%a", header.plaquette);
        expectAsOneProcess("double_plaquette_" + format, bits);
        for (auto read_mpi : layouts) {
          SCOPED_TRACE("read on processes " + layoutText(read_mpi));
          NorlCartesian reader_layout(latt, simd, read_mpi);
          LatticeGaugeFieldD read(&reader_layout);
          NerscField got;
          readNerscConfiguration(read, got, file);
          EXPECT_EQ(got.checksum, header.checksum);
          if (format == "IEEE64BIG")
            EXPECT_EQ(fingerprint(read).text(), fingerprint(written).text());
          else
            expectAsOneProcess("double_read_" + format, fingerprint(read).text());
        }
      }
  removeOnRankZero(file);
}

// Each file of another program on every process layout of the run that
// divides it: the field of the one-process reading bit for bit, and the
// header's plaquette and link trace reproduced from it.
TEST(MpiNersc, FilesFromOtherProgramsReadOnEveryLayout) {
  for (const char* name : kFixtures) {
    const std::string path = std::string(NORL_FIXTURE_DIR) + "/nersc/" + name;
    std::vector<int> dims;
    ASSERT_TRUE(nerscFileDimensions(path, dims)) << path;
    int layouts_read = 0;
    for (auto mpi : processLayouts()) {
      std::vector<int> simd = simdFor(dims, mpi);
      if (simd.empty()) continue;
      SCOPED_TRACE(std::string(name) + " on processes " + layoutText(mpi) + ", SIMD " + layoutText(simd));
      layouts_read++;
      NorlCartesian layout(dims, simd, mpi);
      LatticeGaugeField U(&layout);
      NerscField header;
      readNerscConfiguration(U, header, path);
      expectAsOneProcess(std::string("field_") + name, fingerprint(U).text());
      expectAsOneProcess(std::string("header_") + name,
                         std::to_string(header.checksum) + ":" + std::to_string(header.payload_offset) + ":" +
                             header.floating_point + ":" + std::to_string(header.sequence_number));
      EXPECT_NEAR(averagePlaquette(U), header.plaquette, 1e-6);
      EXPECT_NEAR(averageLinkTrace(U), header.link_trace, 1e-6);
    }
    // Every file divides on some layout of each run's table.
    EXPECT_GT(layouts_read, 0) << name;
  }
}

// Two links that are not numbers, the first in file order stored by another
// process than the second: the check names the first.
TEST(MpiNersc, FirstValueThatIsNotFiniteInFileOrder) {
  const std::string file = sharedFileName("nersc_nan");
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd = {1, 1, 1, 2};
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField U(&layout);
    norl_test::randomFill(U, {5, 6, 7, 8}, norl_test::Draw::Normal);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LatticeGaugeField::scalar_object value;
    // (5, 0, 0, 0) comes before (1, 1, 0, 0) in the file; with x split in two
    // they are stored by different processes.
    for (const auto& at : {std::make_pair(std::vector<int>({1, 1, 0, 0}), 0),
                           std::make_pair(std::vector<int>({5, 0, 0, 0}), 2)}) {
      peekSite(value, U, at.first);
      value(at.second)()(1, 2) = ComplexF(nan, 0);
      pokeSite(value, U, at.first);
    }
    NerscField header;
    header.datatype = "4D_SU3_GAUGE_3x3";
    header.floating_point = "IEEE32BIG";
    writeNerscConfiguration(U, header, file);

    LatticeGaugeField V(&layout);
    NerscField got;
    readNerscHeader(file, &layout, got);
    for (int threads : ioThreadCounts()) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const norl_test::ThreadCount count(threads);
      const NerscPayloadCheck check = checkNerscPayload(V, got, file);
      EXPECT_TRUE(check.checksum_problem.empty()) << check.checksum_problem;
      EXPECT_EQ(check.finite_problem,
                "link U_2 at site (5, 0, 0, 0) holds an element that is not a finite number");
      EXPECT_EQ(fingerprint(V).text(), fingerprint(U).text());
    }
  }
  removeOnRankZero(file);
}
