// Random number generator state files that cannot be restored, and
// generators that cannot be saved: each stops the program with one line
// naming the file and the problem, then the assertion report. Each case runs
// in a child process with a time limit.
#include <zlib.h>

#include <regex>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kLatt({4, 4, 4, 4});
const std::string kSource = "parallelIO/NorlRngState";
const std::string kRead = "void Norl::readRngState(NorlParallelRNG&, const std::string&)";
const std::string kWrite = "void Norl::writeRngState(const NorlParallelRNG&, const std::string&)";
constexpr size_t kHeaderBytes = 136, kRecordBytes = 15 * 8, kFileBytes = kHeaderBytes + 256 * kRecordBytes + 4;

// A state file of a seeded generator on a lattice.
std::string stateFile(const std::vector<int>& latt) {
  TempDir dir;
  auto layout = makeLayout<NorlCartesian>(latt, {1, 1, 1, 2});
  NorlParallelRNG rng(layout.get());
  fixedSeed seed({3, 1, 4});
  rng.Seed(seed);
  writeRngState(rng, dir.file("rng"));
  return readFile(dir.file("rng"));
}

// The bytes with the CRC-32 made to fit them again.
std::string withCrc(std::string bytes) {
  const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), (uInt)(bytes.size() - 4));
  std::memcpy(&bytes[bytes.size() - 4], &crc, 4);
  return bytes;
}

void expectRefusal(const ChildRun& run, const std::string& path, const std::string& problem,
                   const std::string& function, const std::string& condition) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.killedBy(SIGABRT)) << run.err;
  const std::vector<std::string> err = lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  EXPECT_EQ(err[0], thisProgram() + ": " + path + ": " + problem);
  EXPECT_TRUE(std::regex_match(err[1] + "\n", std::regex(reportPattern(kSource, kAnyLine, function, condition),
                                                          std::regex::extended)))
      << err[1];
}

}  // namespace

TEST(RngStateDeathTest, DamagedFilesAreRefused) {
  const std::string good = stateFile(kLatt);
  ASSERT_EQ(good.size(), kFileBytes);
  std::string flipped = good;
  flipped[kHeaderBytes + 1000] ^= 0x10;
  std::string magic = good;
  magic[4] = 'r';
  std::string version = good;
  version[12] = 2;
  std::string normal_short = good;  // the normal distribution's numbers cut to two
  normal_short[100] = 2;
  // Site (1, 0, 0, 0) with a discard count past the used block of 11.
  std::string past_block = good;
  const size_t count_at = kHeaderBytes + kRecordBytes + 14 * 8;
  past_block[count_at] = (char)200;
  std::string past_block_text;
  for (int w = 0; w < 15; w++) {
    uint64_t n;
    std::memcpy(&n, &past_block[kHeaderBytes + kRecordBytes + 8 * w], 8);
    past_block_text += (w ? " " : "") + std::to_string(n);
  }
  const uint32_t stored_crc = *reinterpret_cast<const uint32_t*>(&good[good.size() - 4]);
  char crc_text[64];
  std::snprintf(crc_text, sizeof(crc_text), "CRC-32 mismatch: stored %08x, contents ", stored_crc);

  struct Case {
    const char* name;
    std::string bytes;  // the file; none for the missing file and the directory
    std::string problem;
    std::string condition;
  };
  const std::string sizes = " (a 136-byte header, 256 engine states of 120 bytes, a 4-byte CRC-32)";
  const std::vector<Case> cases = {
      {"missing file", "", "cannot open RNG state file: No such file or directory", "opened"},
      {"a directory", "", "not an RNG state file: not a regular file (a directory)", "opened"},
      {"wrong magic", magic, "not an RNG state file: it does not begin with \"NorlRngState\"", "format_known"},
      {"empty file", std::string(), "not an RNG state file: it does not begin with \"NorlRngState\"", "format_known"},
      {"another version", version, "RNG state file of version 2, this library reads version 1", "format_known"},
      {"another lattice", stateFile({4, 4, 4, 8}),
       "RNG state of a 4.4.4.8 lattice (512 engines), the generator's is 4.4.4.4 (256)", "same_lattice"},
      {"truncated in the header", good.substr(0, 100), "truncated: 100 bytes, shorter than the 136-byte header",
       "size_matches"},
      {"truncated", good.substr(0, good.size() - 10),
       "truncated: " + std::to_string(kFileBytes - 10) + " bytes where its header calls for " +
           std::to_string(kFileBytes) + sizes,
       "size_matches"},
      {"too long", good + '\0',
       "too long: " + std::to_string(kFileBytes + 1) + " bytes where its header calls for " +
           std::to_string(kFileBytes) + sizes,
       "size_matches"},
      {"one byte flipped", flipped, std::string(crc_text), "crc_matches"},
      {"a distribution's state that does not read back", withCrc(normal_short),
       "the normal distribution's state \"0 1\" does not read back", "states_read"},
      {"an engine state out of range", withCrc(past_block),
       "the engine state of site (1, 0, 0, 0) \"" + past_block_text + "\" is not a state of the generator",
       "states_read"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file("rng");
    if (std::string(c.name) == "missing file")
      path = dir.file("no_such_file");
    else if (std::string(c.name) == "a directory")
      path = dir.path();
    else
      writeFile(path, c.bytes);
    const ChildRun run = runChild(
        [&] {
          auto layout = makeLayout<NorlCartesian>(kLatt, {1, 1, 1, 2});
          NorlParallelRNG rng(layout.get());
          readRngState(rng, path);
        },
        30);
    if (c.condition == "crc_matches") {
      // The contents' CRC-32 follows the stored one.
      const std::vector<std::string> err = lines(run.err);
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err[0].find(thisProgram() + ": " + path + ": " + c.problem), 0u) << err[0];
      EXPECT_EQ(err[0].size(), (thisProgram() + ": " + path + ": " + c.problem).size() + 8);
      EXPECT_TRUE(run.killedBy(SIGABRT));
      continue;
    }
    expectRefusal(run, path, c.problem, kRead, c.condition);
  }
}

// A generator of a red-black layout is neither saved nor restored; a state
// that cannot be written leaves nothing behind.
TEST(RngStateDeathTest, GeneratorsAndTargetsThatCannotBeUsed) {
  TempDir dir;
  writeFile(dir.file("rng"), stateFile(kLatt));
  auto red_black = [&](bool write) {
    return runChild(
        [&] {
          std::vector<int> latt = kLatt, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
          NorlRedBlackCartesian layout(latt, simd, mpi);
          NorlParallelRNG rng(&layout);
          if (write)
            writeRngState(rng, dir.file("rng"));
          else
            readRngState(rng, dir.file("rng"));
        },
        30);
  };
  const std::string problem =
      "the generator's layout 4.4.4.4 (one parity) is red-black; an RNG state file holds a generator of a whole "
      "layout";
  expectRefusal(red_black(false), dir.file("rng"), problem, kRead, "whole_layout");
  expectRefusal(red_black(true), dir.file("rng"), problem, kWrite, "whole_layout");

  const std::string missing = dir.file("missing_dir/rng");
  const ChildRun run = runChild(
      [&] {
        auto layout = makeLayout<NorlCartesian>(kLatt, {1, 1, 1, 2});
        NorlParallelRNG rng(layout.get());
        writeRngState(rng, missing);
      },
      30);
  expectRefusal(run, missing, "cannot open for writing: No such file or directory", kWrite, "opened");
  EXPECT_EQ(readFile(dir.file("rng")), stateFile(kLatt));
}
