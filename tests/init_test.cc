// Start-up: the command-line table, the defaults, the SIMD layouts and the
// crash handler. Failing cases run Norl_init in a child process.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::initWith;

namespace {

struct Parsed {
  std::vector<int> latt, mpi;
};

// The program name goes in before any pointer is taken, since inserting moves the strings. The
// pointers in argv refer to the characters of args, which stays alive and unchanged until the
// parser returns.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  // The 99s are markers: a row that expects {} or the defaults passes only if the parser replaces
  // what the vectors held before.
  Parsed p{{99}, {99}};
  NorlParseLayout(argv.data(), argv.size(), p.latt, p.mpi);
  return p;
}

typedef std::vector<int> V;

TEST(InitCommandLine, Table) {
  // Reading stops at the first text that is not an integer, keeping what came before: "8x8x8x8"
  // gives {8}, and in "8..8" one dot is skipped and the second stops it. In the row "--norl",
  // "--mpi", the second word is both the payload of the first and an option with no payload, so
  // both lists end up empty. Of two "--norl" options the first wins.
  struct Case {
    std::vector<std::string> args;
    V latt, mpi;
  } cases[] = {
      {{}, {8, 8, 8, 8}, {1, 1, 1, 1}},
      {{"--norl", "16.16.16.32"}, {16, 16, 16, 32}, {1, 1, 1, 1}},
      {{"--norl", "4,4,4,4"}, {4, 4, 4, 4}, {1, 1, 1, 1}},
      {{"--norl", "2/2/1/1", "--mpi", "1 1"}, {2, 2, 1, 1}, {1, 1}},
      {{"--norl", "8x8x8x8"}, {8}, {1, 1, 1, 1}},
      {{"--norl", "8..8"}, {8}, {1, 1, 1, 1}},
      {{"--norl", "-4.+5"}, {-4, 5}, {1, 1, 1, 1}},
      {{"--norl"}, {}, {1, 1, 1, 1}},
      {{"--norl", "--mpi"}, {}, {}},
      {{"--norl", "4.4.4.4", "--norl", "8.8.8.8"}, {4, 4, 4, 4}, {1, 1, 1, 1}},
      {{"--mpi", "2.1.1.1"}, {8, 8, 8, 8}, {2, 1, 1, 1}},
      {{"--mpi", "abc"}, {8, 8, 8, 8}, {}},
      {{"-norl", "4.4.4.4", "--norl=4", "--debug-stdout"}, {8, 8, 8, 8}, {1, 1, 1, 1}},
      {{"--omp", "8", "--norl", "6.6.6.6"}, {6, 6, 6, 6}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // The thread count is static and outlives a parse, so it is cleared to keep one row's value
    // from satisfying the next.
    NorlThread::_threads = 0;
    Parsed p = parse(c.args);
    EXPECT_EQ(p.latt, c.latt) << label;
    EXPECT_EQ(p.mpi, c.mpi) << label;
    // The size test comes first because the first row has no arguments and args[0] would not
    // exist.
    const bool threads_given = c.args.size() > 1 && c.args[0] == "--omp";
    EXPECT_EQ(NorlThread::_threads, threads_given && norl_test::kThreadedBuild ? 8 : 1) << label;
  }
}

TEST(InitCommandLine, HelpersAndDefaults) {
  std::vector<std::string> args{"prog", "--mpi", "--norl", "x"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  char** end = argv.data() + argv.size();
  EXPECT_TRUE(NorlCmdOptionExists(argv.data(), end, "prog")) << "argv[0] is searched too";
  EXPECT_FALSE(NorlCmdOptionExists(argv.data(), end, "--omp"));
  EXPECT_EQ(NorlCmdOptionPayload(argv.data(), end, "--mpi"), "--norl");
  EXPECT_EQ(NorlCmdOptionPayload(argv.data(), end, "x"), "");
  EXPECT_EQ(NorlCmdOptionPayload(argv.data(), end, "--omp"), "");
  std::string text = " 3 4;5 ;6";
  std::vector<int> list{1, 2, 3, 4, 5};
  NorlCmdOptionIntVector(text, list);
  EXPECT_EQ(list, (V{3, 4, 5})) << "one punctuation character after a number separates; after a blank it stops";
  double real = 0;
  long whole = 0;
  for (const char* good : {"1e-3", "-2.5", "6"}) EXPECT_TRUE(NorlCmdOptionNumber(good, real)) << good;
  for (const char* bad : {"", "1.5x", "nan", "inf", "1e999", " "}) EXPECT_FALSE(NorlCmdOptionNumber(bad, real)) << bad;
  for (const char* good : {"0", "-12", "2147483648"}) EXPECT_TRUE(NorlCmdOptionNumber(good, whole)) << good;
  for (const char* bad : {"", "2.5", "1e3", "99999999999999999999", "7 "}) EXPECT_FALSE(NorlCmdOptionNumber(bad, whole)) << bad;

  int argc = 3;
  std::vector<std::string> a{"prog", "--norl", "2.4.6.8"};
  std::vector<char*> av;
  for (auto& s : a) av.push_back(&s[0]);
  char** argvp = av.data();
  Norl_init(&argc, &argvp);
  EXPECT_EQ(NorlDefaultLatt(), (V{2, 4, 6, 8}));
  EXPECT_EQ(NorlDefaultMpi(), (V{1, 1, 1, 1}));
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argvp, av.data());
  int none = 1;
  Norl_init(&none, &argvp);
  EXPECT_EQ(NorlDefaultLatt(), (V{8, 8, 8, 8})) << "every call starts again from the defaults";
  Norl_finalize();
}

// Factors of 2 are handed out from the last dimension backwards: 8 lanes fill the last three and
// leave the first at 1.
TEST(InitDefaultSimd, SpreadsLanesOverTheSlowestDimensions) {
  EXPECT_EQ(NorlDefaultSimd(4, 1), (V{1, 1, 1, 1}));
  EXPECT_EQ(NorlDefaultSimd(4, 2), (V{1, 1, 1, 2}));
  EXPECT_EQ(NorlDefaultSimd(4, 4), (V{1, 1, 2, 2}));
  EXPECT_EQ(NorlDefaultSimd(4, 8), (V{1, 2, 2, 2}));
  EXPECT_EQ(NorlDefaultSimd(4, 16), (V{2, 2, 2, 2}));
  EXPECT_EQ(NorlDefaultSimd(2, 2), (V{1, 2}));
}

TEST(InitTimer, MicrosecondsOfWallClock) {
  double a = usecond();
  usleep(20000);
  double b = usecond();
  // 1.0e15 microseconds is 1.0e9 seconds, a moment in 2001, so a clock counting in milliseconds or
  // from boot would fail here.
  EXPECT_GT(a, 1.0e15) << "microseconds since the epoch";
  EXPECT_GE(b - a, 20000.0);
  EXPECT_LT(b - a, 2.0e6);
}

// Norl_init may run from another source's static initialisation, before the
// library's own static objects are built: the probe starts the library there
// on "--norl 4.4.4.8" and prints, in main, what the library then holds.
TEST(InitStaticStart, FromAnotherSourcesStaticInitialisation) {
  // A separate program is needed because this one is already in main. The norm 512 equals the site
  // count 4*4*4*8.
  auto run = norl_test::runExecutable(norl_test::helperPath("static_start_probe"));
  EXPECT_TRUE(run.succeeded()) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "latt 4 4 4 8\nmpi 1 1 1 1\nthreads 1\nnorm 512\n");
}

// With --debug-signals a fault prints the signal, the address, the code and a
// backtrace on standard output, and the process exits with status 0.
TEST(InitCrashHandler, PrintsAndExitsWithZero) {
  // The handler ends the process, so each fault is raised in a child.
  auto segv = norl_test::runChild([] {
    initWith({"--debug-signals"});
    // Address 16 is printed in hexadecimal as 10. The volatile pointer keeps the store from being
    // optimised away.
    volatile int* p = reinterpret_cast<volatile int*>(16);
    *p = 1;
  });
  EXPECT_TRUE(segv.exitedWith(0)) << segv.status;
  auto out = norl_test::lines(segv.out);
  ASSERT_GE(out.size(), 4u) << segv.out;
  EXPECT_EQ(out[0], "Caught signal 11");
  EXPECT_EQ(out[1], "  mem address 10");
  EXPECT_EQ(out[2], "         code 1");
  EXPECT_NE(segv.out.find("init_test"), std::string::npos) << "the backtrace names the program";

  auto trap = norl_test::runChild([] {
    initWith({"--debug-signals"});
    raise(SIGTRAP);
  });
  EXPECT_TRUE(trap.exitedWith(0));
  EXPECT_EQ(norl_test::lines(trap.out).at(0), "Caught signal 5");

  // Without the option SIGTRAP keeps its default action, which kills the child before anything is
  // printed.
  auto plain = norl_test::runChild([] {
    initWith({});
    raise(SIGTRAP);
  });
  EXPECT_TRUE(plain.killedBy(SIGTRAP)) << "no handler without the option";
  EXPECT_EQ(plain.out, "");
}

}  // namespace
