// NERSC reading and writing on threads. The per-site record work (byte order,
// munging, checksum words, the test for numbers that are not finite, lanes)
// runs with 1, 2, 3 and 7 threads (the count set directly, so the default
// build checks the cutting into shares and the threaded build the threads
// too), on several SIMD layouts: the fields read are bit for bit those of the
// reading record by record through pokeSite, the files written are the same
// bytes, the checksums the same, and the first value that is not finite is
// the first in file order. The lattices include payloads of several pieces
// and fewer outer sites than threads.
#include <Norl.h>
#include <parallelIO/NorlNerscHeader.h>
#include <parallelIO/NorlNerscRecords.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::nerscFixture;
using norl_test::readFile;
using norl_test::sameBits;
using norl_test::TempDir;
using norl_test::ThreadCount;

namespace {

const std::vector<int> kThreadCounts{1, 2, 3, 7};
const std::vector<std::vector<int>> kSimdLayouts{{1, 1, 1, 2}, {2, 1, 1, 1}, {1, 1, 2, 1}};

std::string layoutText(const std::vector<int>& simd) { return "SIMD " + extentsText(simd); }

// The field of a file read record by record, in file order, through pokeSite
// on one thread: the reference the readings on threads must give.
template <class Type>
uint32_t readRecordByRecord(LatticeGaugeField& U, const std::string& path, int offset, std::string format) {
  ThreadCount one(1);
  return readNerscRecords<vLorentzColourMatrix, NerscSiteValue, typename Type::record>(
      U, path, typename Type::munger(), offset, format, NerscPokeSiteStore());
}

uint32_t readReference(LatticeGaugeField& U, const std::string& path, const NerscField& header,
                       const std::string& format) {
  uint32_t csum = 0;
  forNerscRecord(nerscStoredRows(header.datatype), nerscNumberFormat(format).doubles, [&](auto type) {
    csum = readRecordByRecord<decltype(type)>(U, path, header.payload_offset, format);
  });
  return csum;
}

// Random SU(3) links from a fixed seed: the reader rebuilds the third row of
// the two-row records and compares the data's plaquette with the header's.
void randomSu3(LatticeGaugeField& U, int seed) {
  NorlParallelRNG rng(U._norl);
  fixedSeed s({seed});
  rng.Seed(s);
  rng.fill(U, rng._normal);
  std::vector<int> coor;
  NerscSiteValue links;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    peekSite(links, U, coor);
    for (int mu = 0; mu < 4; mu++) projectToSU3(links(mu)());
    pokeSite(links, U, coor);
  }
}

}  // namespace

// Every file of another program on every SIMD layout: the checked reading on
// each thread count gives the reference field bit for bit and the header's
// checksum, and its checks pass.
TEST(NerscThreads, FilesFromOtherProgramsReadAlikeOnEveryThreadCount) {
  const std::vector<std::string> files = {"su3_3x3_ieee64big_8x8x8x4.nersc", "su3_3x2_ieee64big_4x4x4x8.nersc",
                                          "su3_3x2_ieee64little_4x4x4x8.nersc", "su3_3x2_ieee32_6x6x6x6.nersc",
                                          "su3_3x2_ieee32big_4x4x4x4.nersc"};
  for (const std::string& name : files)
    for (std::vector<int> simd : kSimdLayouts) {
      SCOPED_TRACE(name + ", " + layoutText(simd));
      const std::string path = nerscFixture(name);
      std::vector<int> latt;
      ASSERT_TRUE(nerscFileDimensions(path, latt));
      std::vector<int> mpi({1, 1, 1, 1});
      NorlCartesian layout(latt, simd, mpi);
      NerscField header;
      readNerscHeader(path, &layout, header);

      LatticeGaugeField reference(&layout), U(&layout);
      NerscPayloadCheck first;
      for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ThreadCount count(threads);
        const NerscPayloadCheck check = checkNerscPayload(U, header, path);
        EXPECT_TRUE(check.passes()) << check.checksum_problem << check.finite_problem << check.plaquette_problem
                                    << check.link_trace_problem;
        EXPECT_EQ(check.checksum, header.checksum);
        if (threads == 1) {
          first = check;
          const std::string format = header.floating_point + (check.big_endian ? "BIG" : "");
          EXPECT_EQ(readReference(reference, path, header, format), header.checksum);
        }
        EXPECT_TRUE(sameBits(U, reference));
        // The plaquette and link trace sums are reductions of their own: equal
        // to rounding across thread counts.
        EXPECT_NEAR(check.plaquette, first.plaquette, 1e-12);
        EXPECT_NEAR(check.link_trace, first.link_trace, 1e-12);
      }
    }
}

// Fields written on every thread count: the same file bytes and checksum,
// and the same field read back on every thread count, the reference field of
// the reading record by record; records of three rows come back as written.
TEST(NerscThreads, WrittenFilesAndReadFieldsAlikeOnEveryThreadCount) {
  struct Lattice {
    std::vector<int> latt, simd;
  };
  // 8.8.8.16 in double-precision 3x3 records is more than one piece of the
  // payload, with two lanes along t and along x; 2.1.1.2 has two outer sites,
  // fewer than the threads.
  const std::vector<Lattice> lattices = {
      {{8, 8, 8, 16}, {1, 1, 1, 2}}, {{8, 8, 8, 16}, {2, 1, 1, 1}}, {{4, 4, 6, 4}, {1, 1, 2, 1}}, {{2, 1, 1, 2}, {1, 1, 1, 2}}};
  const std::vector<std::pair<std::string, std::string>> formats = {{"4D_SU3_GAUGE", "IEEE32BIG"},
                                                                    {"4D_SU3_GAUGE", "IEEE64LITTLE"},
                                                                    {"4D_SU3_GAUGE_3x3", "IEEE32LITTLE"},
                                                                    {"4D_SU3_GAUGE_3x3", "IEEE64BIG"}};
  TempDir dir;
  EXPECT_GT(8 * 8 * 8 * 16 * sizeof(NerscFullRecord<double>), kNerscPieceBytes);
  for (const Lattice& l : lattices) {
    std::vector<int> mpi({1, 1, 1, 1});
    std::vector<int> latt = l.latt, simd = l.simd;
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField original(&layout), reference(&layout), U(&layout);
    randomSu3(original, 11);
    for (const auto& format : formats) {
      SCOPED_TRACE(extentsText(latt) + ", " + layoutText(simd) + ", " + format.first + " " + format.second);
      std::string first_bytes;
      uint32_t first_checksum = 0;
      for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ThreadCount count(threads);
        const std::string path = dir.file("written_" + std::to_string(threads) + ".nersc");
        NerscField written;
        written.datatype = format.first;
        written.floating_point = format.second;
        written.creation_date = "Mon Jan  1 00:00:00 2024";
        writeNerscConfiguration(original, written, path);
        const std::string bytes = readFile(path);
        if (threads == 1) {
          first_bytes = bytes;
          first_checksum = written.checksum;
          NerscField header;
          readNerscHeader(path, &layout, header);
          EXPECT_EQ(readReference(reference, path, header, format.second), written.checksum);
          if (format.first == "4D_SU3_GAUGE_3x3") EXPECT_TRUE(sameBits(reference, original));
        }
        EXPECT_EQ(written.checksum, first_checksum);
        EXPECT_TRUE(bytes == first_bytes) << "the file differs from the one-thread file";

        NerscField header;
        readNerscConfiguration(U, header, path);
        EXPECT_EQ(header.checksum, first_checksum);
        EXPECT_TRUE(sameBits(U, reference));
      }
    }
  }
}

// Numbers that are not finite at chosen links of a file: on every thread
// count and SIMD layout the reading notes the first in file order, although
// the shares meet the sites outer site by outer site (a site in a later lane
// of an earlier outer site first).
TEST(NerscThreads, FirstValueThatIsNotFiniteIsFirstInFileOrder) {
  struct Link {
    std::vector<int> site;
    int mu;
  };
  struct Case {
    const char* name;
    std::vector<Link> bad;
    Link first;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"one", {{{1, 0, 0, 4}, 3}}, {{1, 0, 0, 4}, 3}},
      {"a later lane of an earlier outer site and an earlier site",
       {{{1, 0, 0, 4}, 0}, {{3, 3, 3, 1}, 2}, {{3, 1, 2, 5}, 1}},
       {{3, 3, 3, 1}, 2}},
      {"two links of one site", {{{2, 3, 1, 6}, 3}, {{2, 3, 1, 6}, 1}}, {{2, 3, 1, 6}, 1}},
      {"the last site and the first", {{{3, 3, 3, 7}, 0}, {{0, 0, 0, 0}, 3}}, {{0, 0, 0, 0}, 3}},
  };
  std::vector<int> latt({4, 4, 4, 8}), mpi({1, 1, 1, 1});
  typedef NerscFullRecord<float> record;
  TempDir dir;
  const std::string path = dir.file("not_finite.nersc");
  for (const auto& simd_layout : kSimdLayouts) {
    std::vector<int> simd = simd_layout;
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField U(&layout);
    randomSu3(U, 3);
    NerscField written;
    written.datatype = "4D_SU3_GAUGE_3x3";
    written.floating_point = "IEEE32LITTLE";
    writeNerscConfiguration(U, written, path);
    const std::string good = readFile(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + layoutText(simd));
      std::string bytes = good;
      for (size_t i = 0; i < c.bad.size(); i++) {
        const std::vector<int>& x = c.bad[i].site;
        const size_t n = x[0] + 4 * (x[1] + 4 * (x[2] + 4 * x[3]));
        const float value = i % 2 ? inf : nan;
        // The value lands in element (1, 2) of the link.
        std::memcpy(&bytes[written.payload_offset + n * sizeof(record) + c.bad[i].mu * sizeof(record) / 4 + 40],
                    &value, sizeof(value));
      }
      norl_test::writeFile(path, bytes);
      for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ThreadCount count(threads);
        std::string format = written.floating_point;
        NerscNonFinite found;
        readNerscObject<vLorentzColourMatrix, NerscSiteValue, record>(
            U, path, NerscSimpleMunger<record, NerscSiteValue>(), written.payload_offset, format, &found);
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.site, c.first.site);
        EXPECT_EQ(found.link, c.first.mu);
      }
    }
  }
}
