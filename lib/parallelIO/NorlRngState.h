// NorlRngState.h: the state of a parallel random number generator in a file
// of its own, so that a run resumes with the same bits.
//
//   writeRngState(rng, file)   every site's engine and the two distributions
//   readRngState(rng, file)    the same, back into rng
//
// The file holds the engines in global site order (lexicographic, dimension
// 0 fastest), never in a process's or a thread's order: a state written on
// one process layout, SIMD layout and thread count restores on any other
// layout of the same lattice, and the fields filled after restoring are
// those the generator would have filled. The file of several processes is
// byte for byte the file of one (given the same distributions' state, see
// below). Both calls are collective.
//
// Format, version 1: a fixed-size header, one fixed-size record per site,
// and a CRC-32. Integers and doubles are stored little-endian.
//
//   offset  bytes  contents
//        0     12  magic, the ASCII text "NorlRngState"
//       12      4  version, uint32: 1
//       16      4  dimensions of the lattice, uint32: 1 to 8
//       20     32  extents, 8 x uint32 (0 past the dimensions)
//       52      8  engines, uint64: one per site, the lattice's site count
//       60      4  words, uint32: the numbers of an engine's state
//       64      4  uniform distribution: count of numbers, uint32
//       68     32    its numbers, 4 x float64 (0 past the count)
//      100      4  normal distribution: count of numbers, uint32
//      104     32    its numbers, 4 x float64 (0 past the count)
//      136  E*W*8  records: site n = x0 + L0 (x1 + L1 (x2 + ...)) holds the
//                  W numbers of its engine's state, each a uint64
//    end-4      4  CRC-32 (zlib's crc32) of every byte before it
//
// An engine's state (RandomEngine, std::ranlux48) is the sequence of
// integers its operator<< prints (for this standard library 15: the twelve
// 48-bit words, the carry, the position and the count of the discard
// block); a distribution's numbers are those its operator<< prints (the
// uniform one's bounds; the normal one's mean, standard deviation, whether
// it holds a second value from its last pair and that value). Each is
// stored only when operator>> reads it back into the same state, checked
// value by value on writing and on reading; an engine's integers must also
// be in the ranges of a state (words of 48 bits, a carry of 0 or 1, a
// position below 12, a count of at most 11), since out-of-range integers read
// back alike and the next draw could take practically forever.
//
// The distributions are process 0's (NorlRNGbase::_uniformReal, _normal):
// reading gives every process the file's. A fill resets the normal
// distribution before every site, so they do not change the fields filled;
// after a fill that draws an odd number of normal values per site each
// process's normal distribution keeps a value of its own last site, and
// only then may files of different process layouts differ (in that value).
//
// The generator must be of a whole layout (NorlCartesian, not red-black).
// Writing goes through ReplacingFile (NorlReplacingFile.h): a failed write
// leaves an existing file as it was. Process 0 reads and writes the file;
// the records reach and leave the other processes a piece of about 4 MiB at
// a time, and each process converts its own sites on threads.
//
// Reading refuses a file that is missing or is not a regular file, is not
// this format (magic, version, header values, engine states of another
// size), is for another lattice, is truncated or too long for its header,
// whose CRC-32 does not match its contents, or whose states do not read
// back or are out of range; writing refuses a generator of a red-black layout. Each stops every
// process with a one-line message naming the file and the problem, then the
// assertion report.
#pragma once

#include <string>

#include "lattice/Norl_random.h"

namespace Norl {

void writeRngState(const NorlParallelRNG& rng, const std::string& file);
void readRngState(NorlParallelRNG& rng, const std::string& file);

}  // namespace Norl
