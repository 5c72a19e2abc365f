// NERSC files from a hostile or careless user: every input below once hung the
// reader, ate memory, passed garbage off as a configuration or destroyed a good
// file. Each runs in a child process with a time limit; a refusal must fail
// with a message that says what is wrong, and the good inputs next to them
// must still read.
#include <Norl.h>
#include <parallelIO/NorlNerscRecords.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

const std::string kTool = norl_test::toolPath("nersc_make_config");
const std::string kProgramName = norl_test::thisProgram();

using norl_test::readFile;
using norl_test::writeFile;

std::string fixture(const std::string& name) { return norl_test::nerscFixture(name); }

using norl_test::expectInOrder;

void readAt(const std::string& path, const std::vector<int>& dims) {
  std::vector<int> latt = dims, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  NerscField header;
  readNerscConfiguration(U, header, path);
}

// The 4^4 single-precision big-endian file of another program: header of 586
// bytes, then 256 records of 192 bytes.
const std::string kSmall = "su3_3x2_ieee32big_4x4x4x4.nersc";
const size_t kSmallOffset = 586, kSmallRecord = 192;
const std::vector<int> k4444({4, 4, 4, 4});

std::string small() { return readFile(fixture(kSmall)); }
std::string edited(std::string bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// Records 0 and 5 exchanged: the same words, so the same checksum.
std::string swappedRecords() {
  std::string bytes = small();
  std::string r0 = bytes.substr(kSmallOffset, kSmallRecord);
  bytes.replace(kSmallOffset, kSmallRecord, bytes.substr(kSmallOffset + 5 * kSmallRecord, kSmallRecord));
  bytes.replace(kSmallOffset + 5 * kSmallRecord, kSmallRecord, r0);
  return bytes;
}

// One number of record 3 made a NaN, and another word of the same record
// changed so that the checksum (the sum of the words in host order) matches.
std::string nanWithMatchingChecksum() {
  std::string bytes = small();
  auto wordAt = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, &bytes[at], 4);
    return __builtin_bswap32(w);
  };
  auto setWord = [&](size_t at, uint32_t w) {
    w = __builtin_bswap32(w);
    std::memcpy(&bytes[at], &w, 4);
  };
  const size_t a = kSmallOffset + 3 * kSmallRecord + 8, b = a + 4;
  const uint32_t nan = 0x7fc00000u;
  const uint32_t delta = nan - wordAt(a);
  setWord(a, nan);
  setWord(b, wordAt(b) - delta);
  return bytes;
}

struct Reproduction {
  const char* name;
  std::function<std::string(const norl_test::TempDir&)> make;  // the path to read
  std::vector<int> dims;
  std::vector<std::string> expected;  // on standard error, in order
  std::vector<std::string> absent;    // never on standard error
};

std::function<std::string(const norl_test::TempDir&)> bytes(const std::function<std::string()>& content) {
  return [content](const norl_test::TempDir& dir) {
    const std::string path = dir.file("bad.nersc");
    writeFile(path, content());
    return path;
  };
}

const std::string kBeginReport = "Assertion `line==std::string(\"BEGIN_HEADER\")' failed.";

}  // namespace

TEST(NerscHardening, HostileFilesStopWithAClearMessage) {
  const std::vector<Reproduction> cases = {
      // Lines and headers without end: bounded reads.
      {"first line without a newline", bytes([] { return std::string(100000, 'x'); }), k4444,
       {"not a NERSC file: the first line is longer than 65536 bytes", kBeginReport}},
      {"a key line without a newline",
       bytes([] { return "BEGIN_HEADER\nDATATYPE = 4D_SU3_GAUGE\nCREATOR = " + std::string(70000, 'y'); }), k4444,
       {"NERSC header line 3 is longer than 65536 bytes", "Assertion `text.ends' failed."}},
      {"a header of short lines that never ends",
       bytes([] {
         std::string text = "BEGIN_HEADER\n";
         while (text.size() <= (1u << 20)) text += "COMMENT = a line that is not the end\n";
         return text;
       }),
       k4444, {"NERSC header longer than 1048576 bytes without an END_HEADER line", "Assertion `text.ends' failed."}},
      {"a large file of zeros",
       [](const norl_test::TempDir& dir) {
         const std::string path = dir.file("zeros.nersc");
         writeFile(path, "");
         EXPECT_EQ(truncate(path.c_str(), 256L << 20), 0);  // sparse: no disk used
         return path;
       },
       k4444, {"not a NERSC file: the first line is longer than 65536 bytes", kBeginReport}},
      // Files that are not regular files.
      {"a FIFO without a writer",
       [](const norl_test::TempDir& dir) {
         const std::string path = dir.file("fifo.nersc");
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       k4444, {"not a NERSC file: not a regular file (a FIFO)", kBeginReport}},
      {"a character device", [](const norl_test::TempDir&) { return std::string("/dev/zero"); }, k4444,
       {"not a NERSC file: not a regular file (a character device)", kBeginReport}},
      // Payloads whose checksum matches but whose links are not the header's.
      {"two records exchanged", bytes(swappedRecords), k4444,
       {"differs from the header's PLAQUETTE 0.0382422893 by more than 1e-05",
        "Assertion `plaquette_agrees' failed."}},
      {"an all-zero payload with CHECKSUM 0",
       bytes([] {
         std::string header = edited(small().substr(0, kSmallOffset), "CHECKSUM = 717938df", "CHECKSUM = 0");
         return header + std::string(256 * kSmallRecord, '\0');
       }),
       k4444, {"plaquette of the data 0 differs from the header's PLAQUETTE 0.0382422893", "plaquette_agrees"}},
      {"a NaN link element with a matching checksum", bytes(nanWithMatchingChecksum), k4444,
       {"link U_0 at site (3, 0, 0, 0) holds an element that is not a finite number", "Assertion `finite' failed."},
       {"checksum mismatch"}},
      {"PLAQUETTE off by 1e-4", bytes([] { return edited(small(), "PLAQUETTE = 0.0382422893", "PLAQUETTE = 0.0383422893"); }),
       k4444, {"differs from the header's PLAQUETTE 0.0383422893", "plaquette_agrees"}},
      {"LINK_TRACE off by 1e-4",
       bytes([] { return edited(small(), "LINK_TRACE = 0.4630322094", "LINK_TRACE = 0.4631322094"); }), k4444,
       {"differs from the header's LINK_TRACE 0.4631322094 by more than 1e-05", "Assertion `link_trace_agrees' failed."}},
      // Malformed numbers still stop, SEQUENCE_NUMBER included.
      {"SEQUENCE_NUMBER not a number",
       bytes([] { return edited(small(), "SEQUENCE_NUMBER = 0", "SEQUENCE_NUMBER = x"); }), k4444,
       {"stol: header key SEQUENCE_NUMBER = \"x\" is not a number", "Assertion `converted' failed."}},
      // Messages that say what is wrong.
      {"END_HEADER inside a value",
       bytes([] { return edited(small(), "ENSEMBLE_LABEL = SZIN", "ENSEMBLE_LABEL = SZIN_END_HEADER"); }), k4444,
       {"FLOATING_POINT is missing", "the header ends at line 17, \"ENSEMBLE_LABEL=SZIN_END_HEADER\"",
        "END_HEADER inside a value ends it early", "Assertion `number.known' failed."},
       {"unknown FLOATING_POINT \"\""}},
      {"a NUL inside FLOATING_POINT",
       bytes([] { return edited(small(), "IEEE32BIG", std::string("IEEE32\0BIG", 10)); }), k4444,
       {"unknown FLOATING_POINT \"IEEE32\\x00BIG\" (expected IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or "
        "IEEE64LITTLE)\n",
        "Assertion `number.known' failed."}},
      {"a NUL inside DATATYPE",
       bytes([] { return edited(small(), "DATATYPE = 4D_SU3_GAUGE", std::string("DATATYPE = 4D_SU3\0_GAUGE", 24)); }),
       k4444,
       {"unknown DATATYPE \"4D_SU3\\x00_GAUGE\" (expected 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3)\n", "Assertion `0' failed."}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    norl_test::TempDir dir;
    const std::string path = c.make(dir);
    const auto result = norl_test::runChild([&] { readAt(path, c.dims); }, 20);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.err.find(kProgramName + ": " + path + ": "), 0u) << result.err;
    expectInOrder(result.err, c.expected);
    for (const auto& text : c.absent) EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
  }
}

// The good files next to the reproductions: every real fixture reads, the one
// without SEQUENCE_NUMBER with a one-line warning, and a header value within
// the tolerance of the data passes.
TEST(NerscHardening, GoodFilesStillRead) {
  struct Good {
    const char* name;
    std::function<std::string(const norl_test::TempDir&)> make;
    std::vector<int> dims;
    std::string err;  // standard error, exactly; "@" stands for the path
  };
  auto fixtureFile = [](const char* name) { return [name](const norl_test::TempDir&) { return fixture(name); }; };
  const std::vector<Good> cases = {
      {"8x8x8x4 without SEQUENCE_NUMBER", fixtureFile("su3_3x3_ieee64big_8x8x8x4.nersc"), {8, 8, 8, 4},
       kProgramName + ": @: warning: header key SEQUENCE_NUMBER is missing, read as 0\n"},
      {"4x4x4x8 IEEE64BIG", fixtureFile("su3_3x2_ieee64big_4x4x4x8.nersc"), {4, 4, 4, 8}, ""},
      {"4x4x4x8 IEEE64LITTLE", fixtureFile("su3_3x2_ieee64little_4x4x4x8.nersc"), {4, 4, 4, 8}, ""},
      {"6^4 IEEE32 stored big-endian", fixtureFile("su3_3x2_ieee32_6x6x6x6.nersc"), {6, 6, 6, 6},
       kProgramName + ": @: FLOATING_POINT IEEE32 data is big-endian (its checksum matches); read as IEEE32BIG\n"},
      {"4^4 IEEE32BIG", fixtureFile(kSmall.c_str()), k4444, ""},
      {"4^4 without SEQUENCE_NUMBER", bytes([] { return edited(small(), "SEQUENCE_NUMBER = 0\n", ""); }), k4444,
       kProgramName + ": @: warning: header key SEQUENCE_NUMBER is missing, read as 0\n"},
      {"PLAQUETTE off by 5e-6",
       bytes([] { return edited(small(), "PLAQUETTE = 0.0382422893", "PLAQUETTE = 0.0382472893"); }), k4444, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    norl_test::TempDir dir;
    const std::string path = c.make(dir);
    int sequence = -1;
    const auto result = norl_test::runChild(
        [&] {
          std::vector<int> latt = c.dims, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
          NorlCartesian layout(latt, simd, mpi);
          LatticeGaugeField U(&layout);
          NerscField header;
          readNerscConfiguration(U, header, path);
          std::printf("sequence %d\n", header.sequence_number);
        },
        30);
    EXPECT_TRUE(result.succeeded()) << result.err;
    std::string err = c.err;
    const size_t at = err.find('@');
    if (at != std::string::npos) err.replace(at, 1, path);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(std::sscanf(result.out.c_str(), "sequence %d", &sequence), 1);
    if (c.err.find("SEQUENCE_NUMBER") != std::string::npos) EXPECT_EQ(sequence, 0);
  }
}

namespace {

// The files of a directory, sorted.
std::vector<std::string> listing(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A killed writer leaves its unfinished temporary file ("<target>.writing.*")
// next to the target and nothing else; it is removed here.
void expectOnlyPartialBesides(const norl_test::TempDir& dir, const std::string& target) {
  int partial = 0;
  for (const auto& name : listing(dir.path())) {
    if (name == target) continue;
    EXPECT_EQ(name.rfind(target + ".writing.", 0), 0u) << name;
    unlink(dir.file(name).c_str());
    partial++;
  }
  EXPECT_LE(partial, 1);
}

// A 4^4 configuration of unit links written by the library, in the child.
void writeUnit(const std::string& path, const char* format) {
  std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  U = Zero();
  NerscSiteValue one;
  zeroit(one);
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 3; i++) one(mu)()(i, i) = 1.0f;
  std::vector<int> coor;
  for (int n = 0; n < layout._global_sites; n++) {
    IndexToCoor(n, layout._fdimensions, coor);
    pokeSite(one, U, coor);
  }
  NerscField header;
  header.datatype = "4D_SU3_GAUGE_3x3";
  header.floating_point = format;
  writeNerscConfiguration(U, header, path);
}

// Runs body in a child whose files may not grow beyond limit bytes; with
// ignore_signal the write fails with EFBIG, without it the kernel kills the
// child in the middle of the write.
norl_test::ChildRun withFileSizeLimit(rlim_t limit, bool ignore_signal, const std::function<void()>& body) {
  return norl_test::runChild(
      [&] {
        if (ignore_signal) std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(125);
        body();
      },
      60);
}

}  // namespace

// An existing good configuration survives every failing or interrupted write
// byte for byte, and no partial file is left in its place.
TEST(NerscHardening, AFailedWriteLeavesTheExistingFileAsItWas) {
  norl_test::TempDir dir;
  const std::string target = dir.file("ckpoint_lat.4000");
  const std::string good = small();
  auto reset = [&] {
    writeFile(target, good);
    chmod(target.c_str(), 0640);
  };
  auto expectIntact = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(readFile(target), good);
    struct stat s;
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
  };

  // Sizes that cannot be a lattice: refused before the output is touched.
  for (const char* size : {"65536.65536.2.2", "46342.46342.2.2"}) {
    SCOPED_TRACE(size);
    reset();
    const auto result = norl_test::runExecutable(kTool, {"--size", size, "--output", target}, dir.path(), 60);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 2) << result.err;
    EXPECT_NE(result.err.find("nersc_make_config: --size " + std::string(size) + " has "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("sites, more than 2147483647"), std::string::npos) << result.err;
    expectIntact(size);
  }

  // A write that fails part of the way (the file size limit, EFBIG).
  reset();
  auto result = withFileSizeLimit(20000, true, [&] { writeUnit(target, "IEEE64BIG"); });
  EXPECT_TRUE(result.failed());
  EXPECT_FALSE(result.timed_out);
  expectInOrder(result.err, {target + ": write failed: File too large", "Assertion `written' failed."});
  expectIntact("write failing with EFBIG");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>({"ckpoint_lat.4000"}));

  // The writer killed in the middle of its write (SIGXFSZ), the tool as well.
  reset();
  result = withFileSizeLimit(20000, false, [&] { writeUnit(target, "IEEE64BIG"); });
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGXFSZ) << result.status;
  expectIntact("writer killed mid-write");
  expectOnlyPartialBesides(dir, "ckpoint_lat.4000");
#ifndef NORL_MPI
  // (In the MPI build the tool's start-up writes MPI's own shared-memory files,
  // which the file size limit breaks before the tool writes anything; its
  // writer is the one killed above.)
  reset();
  result = withFileSizeLimit(1 << 20, false, [&] {
    const char* argv[] = {kTool.c_str(), "--output", target.c_str(), nullptr};
    execv(kTool.c_str(), const_cast<char**>(argv));
    _exit(127);
  });
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGXFSZ) << result.status << result.err;
  expectIntact("tool killed mid-write");
  expectOnlyPartialBesides(dir, "ckpoint_lat.4000");
#endif

  // Something that is not a regular file is not replaced.
  const std::string fifo = dir.file("fifo.nersc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  result = norl_test::runChild([&] { writeUnit(fifo, "IEEE32BIG"); }, 30);
  EXPECT_TRUE(result.failed());
  EXPECT_FALSE(result.timed_out);
  expectInOrder(result.err, {fifo + ": not a regular file (a FIFO): will not replace it"});
  struct stat s;
  ASSERT_EQ(stat(fifo.c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode));
  unlink(fifo.c_str());

  // The control: a successful write replaces the file, keeps its permissions
  // and leaves nothing else behind.
  reset();
  result = norl_test::runChild([&] { writeUnit(target, "IEEE32BIG"); }, 30);
  EXPECT_TRUE(result.succeeded()) << result.err;
  EXPECT_NE(readFile(target), good);
  struct stat t;
  ASSERT_EQ(stat(target.c_str(), &t), 0);
  EXPECT_EQ(t.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>({"ckpoint_lat.4000"}));
  result = norl_test::runChild([&] { readAt(target, k4444); }, 30);
  EXPECT_TRUE(result.succeeded()) << result.err;
}
