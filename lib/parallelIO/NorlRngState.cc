#include "parallelIO/NorlRngState.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file's numbers are stored in host order");

constexpr const char* kSource = "parallelIO/NorlRngState";
constexpr const char* kWriteFunction = "void Norl::writeRngState(const NorlParallelRNG&, const std::string&)";
constexpr const char* kReadFunction = "void Norl::readRngState(NorlParallelRNG&, const std::string&)";

constexpr AssertSite kWriteWhole{"whole_layout", kSource, __LINE__, kWriteFunction};
constexpr AssertSite kStatesStored{"states_stored", kSource, __LINE__, kWriteFunction};
constexpr ReplacingFileReports kOutputReports{{"replaceable", kSource, __LINE__, kWriteFunction},
                                              {"opened", kSource, __LINE__, kWriteFunction},
                                              {"written", kSource, __LINE__, kWriteFunction}};

constexpr AssertSite kReadWhole{"whole_layout", kSource, __LINE__, kReadFunction};
constexpr AssertSite kOpened{"opened", kSource, __LINE__, kReadFunction};
constexpr AssertSite kFormatKnown{"format_known", kSource, __LINE__, kReadFunction};
constexpr AssertSite kSizeMatches{"size_matches", kSource, __LINE__, kReadFunction};
constexpr AssertSite kCrcMatches{"crc_matches", kSource, __LINE__, kReadFunction};
constexpr AssertSite kSameLattice{"same_lattice", kSource, __LINE__, kReadFunction};
constexpr AssertSite kStatesRead{"states_read", kSource, __LINE__, kReadFunction};

////////////////////////////////////////////////////////////////////////////////
// The format

constexpr char kMagic[] = "NorlRngState";
constexpr size_t kMagicBytes = sizeof(kMagic) - 1;
constexpr uint32_t kVersion = 1;
constexpr int kMaxDimensions = 8;
constexpr int kSlots = 4;  // numbers a distribution's state may have
constexpr size_t kHeaderBytes = 136;
constexpr size_t kCrcBytes = 4;
constexpr size_t kPieceBytes = size_t(4) << 20;
// Header values beyond these are damage, not a lattice.
constexpr uint64_t kMaxEngines = uint64_t(1) << 40;
constexpr uint32_t kMaxWords = 1024;

// A distribution's state as its numbers.
struct DistributionNumbers {
  uint32_t count = 0;
  double slots[kSlots] = {0, 0, 0, 0};
};

struct Header {
  uint32_t version = kVersion;
  uint32_t dimensions = 0;
  uint32_t extents[kMaxDimensions] = {};
  uint64_t engines = 0;
  uint32_t words = 0;
  DistributionNumbers uniform, normal;

  uint64_t recordBytes() const { return uint64_t(words) * 8; }
  uint64_t fileBytes() const { return kHeaderBytes + engines * recordBytes() + kCrcBytes; }
};

template <class T>
void put(std::string& bytes, size_t at, T value) {
  std::memcpy(&bytes[at], &value, sizeof(T));
}
template <class T>
T get(const std::string& bytes, size_t at) {
  T value;
  std::memcpy(&value, &bytes[at], sizeof(T));
  return value;
}

std::string encode(const Header& h) {
  std::string bytes(kHeaderBytes, '\0');
  std::memcpy(&bytes[0], kMagic, kMagicBytes);
  put(bytes, 12, h.version);
  put(bytes, 16, h.dimensions);
  for (int d = 0; d < kMaxDimensions; d++) put(bytes, 20 + 4 * d, h.extents[d]);
  put(bytes, 52, h.engines);
  put(bytes, 60, h.words);
  size_t at = 64;
  for (const DistributionNumbers* n : {&h.uniform, &h.normal}) {
    put(bytes, at, n->count);
    for (int s = 0; s < kSlots; s++) put(bytes, at + 4 + 8 * s, n->slots[s]);
    at += 4 + 8 * kSlots;
  }
  return bytes;
}

// The header of kHeaderBytes bytes that begin with the magic.
Header decode(const std::string& bytes) {
  Header h;
  h.version = get<uint32_t>(bytes, 12);
  h.dimensions = get<uint32_t>(bytes, 16);
  for (int d = 0; d < kMaxDimensions; d++) h.extents[d] = get<uint32_t>(bytes, 20 + 4 * d);
  h.engines = get<uint64_t>(bytes, 52);
  h.words = get<uint32_t>(bytes, 60);
  size_t at = 64;
  for (DistributionNumbers* n : {&h.uniform, &h.normal}) {
    n->count = get<uint32_t>(bytes, at);
    for (int s = 0; s < kSlots; s++) n->slots[s] = get<double>(bytes, at + 4 + 8 * s);
    at += 4 + 8 * kSlots;
  }
  return h;
}

// The lattice of a layout in the header's terms.
void setLattice(Header& h, NorlBase* norl) {
  h.dimensions = (uint32_t)norl->_ndimension;
  for (uint64_t d = 0; d < norl->_ndimension && d < (uint64_t)kMaxDimensions; d++)
    h.extents[d] = (uint32_t)norl->_fdimensions[d];
  h.engines = (uint64_t)norl->_global_sites;
}

std::string latticeText(const Header& h) {
  std::vector<int> extents;
  for (uint32_t d = 0; d < h.dimensions && d < (uint32_t)kMaxDimensions; d++) extents.push_back((int)h.extents[d]);
  return extentsText(extents);
}

////////////////////////////////////////////////////////////////////////////////
// States as numbers

std::ostringstream classicOut() {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  return s;
}

template <class T>
std::string printed(const T& object) {
  std::ostringstream s = classicOut();
  s << object;
  return s.str();
}

std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream s(text);
  s.imbue(std::locale::classic());
  std::string token;
  while (s >> token) list.push_back(token);
  return list;
}

std::string wordsText(const uint64_t* words, int count) {
  std::string text;
  char number[32];
  for (int w = 0; w < count; w++) {
    std::snprintf(number, sizeof(number), "%s%" PRIu64, w ? " " : "", words[w]);
    text += number;
  }
  return text;
}

// Whether integers laid out as this standard library prints RandomEngine
// (the base engine's long_lag words of word_size bits, its carry and its
// position among them, then the count drawn of the discard block's used
// block) are in the ranges of a state. A state outside them would read back
// alike, and a count past the used block would make the next draw discard
// some 2^64 numbers. Integers of another layout are left to the round trip.
bool engineInRange(const uint64_t* words, int count) {
  typedef std::decay_t<decltype(std::declval<RandomEngine>().base())> Base;
  const int lag = (int)Base::long_lag;
  if (count != lag + 3) return true;
  for (int w = 0; w < lag; w++)
    if (words[w] >> Base::word_size) return false;
  return words[lag] <= 1 && words[lag + 1] < Base::long_lag && words[lag + 2] <= RandomEngine::used_block;
}

// An engine's state as `count` integers; false when its text is not that
// many integers printed as wordsText prints them.
bool engineWords(const RandomEngine& engine, uint64_t* words, int count) {
  const std::string text = printed(engine);
  const std::vector<std::string> list = tokens(text);
  if ((int)list.size() != count) return false;
  for (int w = 0; w < count; w++) {
    errno = 0;
    char* end = nullptr;
    words[w] = std::strtoull(list[w].c_str(), &end, 10);
    if (errno || *end) return false;
  }
  return wordsText(words, count) == text && engineInRange(words, count);
}

// An engine set from its integers; false when they are not a state it reads
// and prints back alike.
bool setEngine(RandomEngine& engine, const uint64_t* words, int count) {
  if (!engineInRange(words, count)) return false;
  const std::string text = wordsText(words, count);
  std::istringstream s(text);
  s.imbue(std::locale::classic());
  s >> engine;
  return !s.fail() && printed(engine) == text;
}

// The numbers of this library's engine state.
int engineWordCount() { return (int)tokens(printed(RandomEngine())).size(); }

// The numbers as text, each with the 17 digits that give the double back.
std::string distributionText(const DistributionNumbers& n) {
  std::ostringstream text = classicOut();
  text.precision(17);
  for (uint32_t s = 0; s < n.count; s++) text << (s ? " " : "") << n.slots[s];
  return text.str();
}

// A distribution set from its numbers; false when operator>> does not read
// them.
template <class Distribution>
bool setDistribution(Distribution& dist, const DistributionNumbers& n) {
  std::istringstream s(distributionText(n));
  s.imbue(std::locale::classic());
  Distribution read;
  s >> read;
  if (s.fail()) return false;
  dist = read;
  return true;
}

// A distribution's state as numbers; false when it is not at most kSlots
// numbers that set an equal distribution.
template <class Distribution>
bool distributionNumbers(const Distribution& dist, DistributionNumbers& n) {
  const std::string text = printed(dist);
  const std::vector<std::string> list = tokens(text);
  if (list.size() > (size_t)kSlots) return false;
  n = DistributionNumbers();
  n.count = (uint32_t)list.size();
  for (size_t s = 0; s < list.size(); s++) {
    std::istringstream number(list[s]);
    number.imbue(std::locale::classic());
    if (!(number >> n.slots[s]) || number.peek() != EOF) return false;
  }
  Distribution back;
  return setDistribution(back, n) && printed(back) == text;
}

// A distribution set from the numbers of a file; false unless it holds
// exactly those numbers afterwards.
template <class Distribution>
bool restoreDistribution(Distribution& dist, const DistributionNumbers& n) {
  DistributionNumbers back;
  return setDistribution(dist, n) && distributionNumbers(dist, back) && back.count == n.count &&
         std::memcmp(back.slots, n.slots, sizeof(n.slots)) == 0;
}

////////////////////////////////////////////////////////////////////////////////
// Sites

bool wholeLayout(NorlBase* norl) { return norl->_cbdimensions == norl->_fdimensions; }

std::string siteText(int64_t index, const std::vector<int>& extents) {
  std::string text = "(";
  for (size_t d = 0; d < extents.size(); d++) {
    text += (d ? ", " : "") + std::to_string(index % extents[d]);
    index /= extents[d];
  }
  return text + ")";
}

// This process's sites, in the order of its block of the lattice (dimension
// 0 fastest): block site k is global site global[k], increasing with k, and
// its engine is engine[k] (lane * outer sites + outer site).
struct EnginePlaces {
  std::vector<int64_t> global;
  std::vector<int> engine;

  explicit EnginePlaces(NorlBase* norl) {
    const int nd = (int)norl->_ndimension;
    const int sites = norl->_outer_sites * norl->_inner_sites;
    global.resize(sites);
    engine.resize(sites);
    threadShares(sites, [&](int, int begin, int end) {
      std::vector<int> local;
      for (int k = begin; k < end; k++) {
        IndexToCoor(k, norl->_locdimensions, local);
        int64_t index = 0;
        int outer = 0, lane = 0;
        for (int d = nd - 1; d >= 0; d--)
          index = index * norl->_fdimensions[d] + norl->_process_coor[d] * norl->_locdimensions[d] + local[d];
        for (int d = 0; d < nd; d++) {
          outer += (local[d] % norl->_rdimensions[d]) * norl->_outer_stride[d];
          lane += (local[d] / norl->_rdimensions[d]) * norl->_inner_stride[d];
        }
        global[k] = index;
        engine[k] = lane * norl->_outer_sites + outer;
      }
    });
  }
  // The block sites whose global sites are in [first, first + count).
  void range(int64_t first, int64_t count, int& begin, int& end) const {
    begin = (int)(std::lower_bound(global.begin(), global.end(), first) - global.begin());
    end = (int)(std::lower_bound(global.begin(), global.end(), first + count) - global.begin());
  }
};

// The problem of the first block site that has one.
struct FirstProblem {
  int k = -1;
  std::string text;
  void note(int at, const std::string& problem) {
    if (k < 0 || at < k) {
      k = at;
      text = problem;
    }
  }
  void note(const FirstProblem& other) {
    if (other.k >= 0) note(other.k, other.text);
  }
};

// f(first, count) for the pieces of about kPieceBytes of the records.
template <class F>
void forPieces(const Header& h, F f) {
  const int64_t per_piece = std::max<int64_t>(1, (int64_t)(kPieceBytes / h.recordBytes()));
  for (int64_t first = 0; first < (int64_t)h.engines; first += per_piece)
    f(first, std::min<int64_t>(per_piece, (int64_t)h.engines - first));
}

////////////////////////////////////////////////////////////////////////////////
// Reading on process 0

enum class Refusal { none, not_opened, not_format, wrong_size, bad_crc, other_lattice };

// What process 0 finds in a file, before anything is read into the
// generator.
struct Inspection {
  Refusal refusal = Refusal::none;
  std::string problem;
  std::string header;  // the header's bytes, when there is no refusal
};

Inspection inspect(std::ifstream& in, const std::string& file, NorlBase* norl, int words) {
  Inspection result;
  auto refuse = [&](Refusal refusal, const std::string& problem) {
    result.refusal = refusal;
    result.problem = problem;
    result.header.clear();
    return result;
  };
  const std::string kind = notRegularFile(file, true);
  if (!kind.empty()) return refuse(Refusal::not_opened, "not an RNG state file: not a regular file (" + kind + ")");
  errno = 0;
  in.open(file, std::ios::in | std::ios::binary);
  if (!in.is_open()) return refuse(Refusal::not_opened, "cannot open RNG state file: " + errnoText(errno));
  in.seekg(0, std::ios::end);
  const long long size = in.tellg();
  in.seekg(0);
  std::string& bytes = result.header;
  bytes.assign(std::min<long long>(std::max(size, 0LL), (long long)kHeaderBytes), '\0');
  in.read(&bytes[0], bytes.size());
  if (size < 0 || in.gcount() != (std::streamsize)bytes.size())
    return refuse(Refusal::not_opened, "read error: " + errnoText(errno));

  if (bytes.size() < kMagicBytes || bytes.compare(0, kMagicBytes, kMagic) != 0)
    return refuse(Refusal::not_format, std::string("not an RNG state file: it does not begin with \"") + kMagic + "\"");
  if (bytes.size() < kHeaderBytes)
    return refuse(Refusal::wrong_size, "truncated: " + std::to_string(size) + " bytes, shorter than the " +
                                           std::to_string(kHeaderBytes) + "-byte header");
  const Header h = decode(bytes);
  if (h.version != kVersion)
    return refuse(Refusal::not_format, "RNG state file of version " + std::to_string(h.version) +
                                           ", this library reads version " + std::to_string(kVersion));
  if (h.dimensions < 1 || h.dimensions > (uint32_t)kMaxDimensions || h.engines > kMaxEngines || h.words < 1 ||
      h.words > kMaxWords || h.uniform.count > (uint32_t)kSlots || h.normal.count > (uint32_t)kSlots)
    return refuse(Refusal::not_format, "not an RNG state file: its header gives " + std::to_string(h.dimensions) +
                                           " dimensions, " + std::to_string(h.engines) + " engine states of " +
                                           std::to_string(h.words) + " numbers, distribution states of " +
                                           std::to_string(h.uniform.count) + " and " +
                                           std::to_string(h.normal.count) + " numbers");
  if ((uint64_t)size != h.fileBytes())
    return refuse(Refusal::wrong_size,
                  std::string((uint64_t)size < h.fileBytes() ? "truncated" : "too long") + ": " +
                      std::to_string(size) + " bytes where its header calls for " + std::to_string(h.fileBytes()) +
                      " (a " + std::to_string(kHeaderBytes) + "-byte header, " + std::to_string(h.engines) +
                      " engine states of " + std::to_string(h.recordBytes()) + " bytes, a " +
                      std::to_string(kCrcBytes) + "-byte CRC-32)");

  // The CRC-32 of the whole file before anything else is believed.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), (uInt)bytes.size());
  std::vector<char> piece(kPieceBytes);
  for (uint64_t left = (uint64_t)size - kHeaderBytes - kCrcBytes; left > 0;) {
    const size_t n = (size_t)std::min<uint64_t>(left, piece.size());
    in.read(piece.data(), n);
    if (in.gcount() != (std::streamsize)n) return refuse(Refusal::not_opened, "read error: " + errnoText(errno));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), (uInt)n);
    left -= n;
  }
  uint32_t stored = 0;
  in.read(reinterpret_cast<char*>(&stored), sizeof(stored));
  if (in.gcount() != (std::streamsize)sizeof(stored))
    return refuse(Refusal::not_opened, "read error: " + errnoText(errno));
  if (stored != (uint32_t)crc)
    return refuse(Refusal::bad_crc, "CRC-32 mismatch: stored " + hex32(stored) + ", contents " + hex32((uint32_t)crc));

  Header mine;
  setLattice(mine, norl);
  if (h.dimensions != mine.dimensions || !std::equal(h.extents, h.extents + kMaxDimensions, mine.extents) ||
      h.engines != mine.engines)
    return refuse(Refusal::other_lattice, "RNG state of a " + latticeText(h) + " lattice (" +
                                              std::to_string(h.engines) + " engines), the generator's is " +
                                              latticeText(mine) + " (" + std::to_string(mine.engines) + ")");
  if ((int)h.words != words)
    return refuse(Refusal::not_format, "engine states of " + std::to_string(h.words) +
                                           " numbers, this library's generator has " + std::to_string(words));
  in.clear();
  in.seekg(kHeaderBytes);
  return result;
}

const AssertSite& refusalSite(Refusal refusal) {
  switch (refusal) {
    case Refusal::not_opened:
      return kOpened;
    case Refusal::not_format:
      return kFormatKnown;
    case Refusal::wrong_size:
      return kSizeMatches;
    case Refusal::bad_crc:
      return kCrcMatches;
    default:
      return kSameLattice;
  }
}

}  // namespace

////////////////////////////////////////////////////////////////////////////////

void writeRngState(const NorlParallelRNG& rng, const std::string& file) {
  NorlBase* norl = rng._layout;
  NORL_ASSERT_SAYING(wholeLayout(norl),
                     fileMessage(file, "the generator's layout " + norl->LatticeText() +
                                           " is red-black; an RNG state file holds a generator of a whole layout"),
                     kWriteWhole);
  Header h;
  setLattice(h, norl);
  h.words = (uint32_t)engineWordCount();
  std::string problem;
  if (!distributionNumbers(rng._uniformReal, h.uniform))
    problem = "cannot store the uniform distribution's state \"" + printed(rng._uniformReal) + "\"";
  else if (!distributionNumbers(rng._normal, h.normal))
    problem = "cannot store the normal distribution's state \"" + printed(rng._normal) + "\"";
  problem = agreedProblem(norl, problem);
  NORL_ASSERT_SAYING(problem.empty(), fileMessage(file, problem), kStatesStored);

  ReplacingFile out(norl, file, kOutputReports);
  const std::string header = encode(h);
  out.write(header.data(), header.size());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header.data()), (uInt)header.size());

  const EnginePlaces places(norl);
  const int words = (int)h.words;
  FirstProblem first;
  std::vector<uint64_t> records;
  forPieces(h, [&](int64_t from, int64_t count) {
    records.assign((size_t)count * words, 0);
    int begin, end;
    places.range(from, count, begin, end);
    std::vector<FirstProblem> firsts(threadShareCount());
    threadShares(end - begin, [&](int t, int b, int e) {
      for (int k = begin + b; k < begin + e; k++)
        if (!engineWords(rng._engines[places.engine[k]], &records[(size_t)(places.global[k] - from) * words], words))
          firsts[t].note(k, "the engine state of site " + siteText(places.global[k], norl->_fdimensions) + " \"" +
                                printed(rng._engines[places.engine[k]]) + "\" is not " + std::to_string(words) +
                                " integers");
    });
    for (const FirstProblem& f : firsts) first.note(f);
    // Each number comes from the one process that holds its site, the others
    // add zero.
    if (norl->_nprocesses > 1)
      norl->GlobalSumVector(reinterpret_cast<int64_t*>(records.data()), (int)records.size());
    const size_t bytes = records.size() * sizeof(uint64_t);
    out.write(records.data(), bytes);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(records.data()), (uInt)bytes);
  });
  out.refuse(first.text);
  const uint32_t crc32_value = (uint32_t)crc;
  out.write(&crc32_value, sizeof(crc32_value));
  out.commit();
}

void readRngState(NorlParallelRNG& rng, const std::string& file) {
  NorlBase* norl = rng._layout;
  NORL_ASSERT_SAYING(wholeLayout(norl),
                     fileMessage(file, "the generator's layout " + norl->LatticeText() +
                                           " is red-black; an RNG state file holds a generator of a whole layout"),
                     kReadWhole);
  const int words = engineWordCount();
  std::ifstream in;
  Inspection inspection;
  if (norl->_rank == 0) inspection = inspect(in, file, norl, words);
  if (norl->_nprocesses > 1) {
    std::vector<std::string> texts = {std::to_string((int)inspection.refusal), inspection.problem,
                                      inspection.header};
    broadcastTexts(norl, texts);
    inspection.refusal = (Refusal)std::stoi(texts[0]);
    inspection.problem = texts[1];
    inspection.header = texts[2];
  }
  NORL_ASSERT_SAYING(inspection.refusal == Refusal::none, fileMessage(file, inspection.problem),
                     refusalSite(inspection.refusal));

  const Header h = decode(inspection.header);
  std::string problem;
  if (!restoreDistribution(rng._uniformReal, h.uniform))
    problem = "the uniform distribution's state \"" + distributionText(h.uniform) + "\" does not read back";
  else if (!restoreDistribution(rng._normal, h.normal))
    problem = "the normal distribution's state \"" + distributionText(h.normal) + "\" does not read back";
  NORL_ASSERT_SAYING(problem.empty(), fileMessage(file, problem), kStatesRead);

  const EnginePlaces places(norl);
  FirstProblem first;
  std::string read_problem;
  std::vector<uint64_t> records;
  forPieces(h, [&](int64_t from, int64_t count) {
    records.resize((size_t)count * words);
    const size_t bytes = records.size() * sizeof(uint64_t);
    bool read = true;
    if (norl->_rank == 0) {
      in.read(reinterpret_cast<char*>(records.data()), bytes);
      read = in.gcount() == (std::streamsize)bytes;
    }
    if (norl->_nprocesses > 1) norl->Broadcast(0, records.data(), (int)bytes);
    if (!read && read_problem.empty()) read_problem = "read error: " + errnoText(errno);
    int begin, end;
    places.range(from, count, begin, end);
    std::vector<FirstProblem> firsts(threadShareCount());
    threadShares(end - begin, [&](int t, int b, int e) {
      for (int k = begin + b; k < begin + e; k++) {
        const uint64_t* state = &records[(size_t)(places.global[k] - from) * words];
        if (!setEngine(rng._engines[places.engine[k]], state, words))
          firsts[t].note(k, "the engine state of site " + siteText(places.global[k], norl->_fdimensions) + " \"" +
                                wordsText(state, words) + "\" is not a state of the generator");
      }
    });
    for (const FirstProblem& f : firsts) first.note(f);
  });
  problem = agreedProblem(norl, read_problem.empty() ? first.text : read_problem);
  NORL_ASSERT_SAYING(problem.empty(), fileMessage(file, problem), kStatesRead);
}

}  // namespace Norl
