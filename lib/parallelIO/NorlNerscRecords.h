// NorlNerscRecords.h: the payload of a NERSC file, record by record.
//
//   NerscTwoRowRecord<T>, NerscFullRecord<T>   the stored records, T = float
//                                              or double, indexed [mu][row][col]
//                                              and [mu][row, col]
//   NerscSiteValue                             the site value they become in
//                                              single precision; a double-
//                                              precision field's is its
//                                              scalar_object
//   NerscNumberFormat, nerscNumberFormat(name) FLOATING_POINT: size, byte order
//   nerscStoredRows(datatype)                  2, 3, or 0 for an unknown DATATYPE
//   nerscPayloadBytes(header)                  the payload's size in bytes for
//                                              positive dimensions of at most
//                                              INT_MAX sites; 0 for an unknown
//                                              DATATYPE or FLOATING_POINT
//   nerscReverseWords, nerscWordSum            byte order and checksum words
//   NerscSimpleMunger, Nersc3x2munger          record -> site value in the
//                                              precision of the site value;
//                                              both add every 32-bit word of
//                                              the record to the checksum
//   forNerscRecord<sobj>(rows, doubles, f)     f(NerscRecordType<fobj, sobj>())
//                                              for the record type of a file
//                                              (sobj: the site value read,
//                                              NerscSiteValue unless named):
//                                              the one dispatch of reader,
//                                              writer and benchmark
//   readNerscObject<vobj,sobj,fobj,munger>(field, file, munge, offset, format
//                                              [, non_finite, inspect])
//                                              -> checksum of the records read
//   readNerscRecords<vobj,sobj,fobj>(field, file, munge, offset, format, store
//                                              [, non_finite, inspect])
//                                              the same with a chosen store:
//                                              NerscLaneStore (one process: the
//                                              records munged on threads) or
//                                              NerscPokeSiteStore (record by
//                                              record)
//   readNerscBlock<vobj,sobj,fobj>(field, file, munge, offset, format
//                                              [, non_finite, inspect])
//                                              the same for several processes
//                                              (MPI build): each reads its own
//                                              block of the file collectively
//   writeNerscRecords<fobj>(field, out, offset, word[, inspect])
//                                              field -> the records at offset
//                                              of a ReplacingFile, in file
//                                              order; -> their checksum words
//   NerscNoInspection                          the default inspect: nothing
//   NerscBlock(layout)                         this process's block of sites
//   NerscLanes(layout)                         where the block's sites are in
//                                              the fields: outer site and lane
//   mungeNerscSlab<vobj,sobj>(field, lanes, first, slices, records, munge,
//                             word, non_finite)
//                                              records -> field on threads,
//                                              outer site by outer site
//   nerscChecksumSum, nerscFirstNonFinite      the collectives of reader and
//                                              writer on several processes
//                                              (with broadcastTexts and
//                                              agreedProblem of
//                                              NorlReplacingFile.h)
//
// The per-site work (byte order, munging, checksum words, the test for
// numbers that are not finite, the stores into lanes) runs on the thread
// count's shares of the outer sites: each share writes only its own outer
// sites, and the checksum is the sum of the shares' sums modulo 2^32, the
// same for any thread count.
//
// inspect(records, count, first) sees the records as stored in the file
// (before any byte-order conversion when reading, after it when writing):
// count records, those of sites first .. first + count - 1 of this process's
// NerscBlock, which on one process is the lattice in file order. Every
// process inspects its own records, in pieces, on the calling thread (the
// inspection may run threads of its own); a file format with a checksum of
// its own over the stored bytes (parallelIO/NorlIldgIO.h, whose binary
// records are NERSC's 3x3 big-endian records) computes it there.
//
// Every piece takes the site types of the field as template arguments:
// single-precision fields (vComplexF leaves) and double-precision ones
// (vComplexD) read and write through the same code. Numbers reach a site
// value converted to its precision: stored doubles read into double stay
// exactly as stored, stored floats are widened exactly, and a missing third
// row is rebuilt in the site value's precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Norl_extract.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_types.h"
#include "lattice/Norl_lattice_peekpoke.h"
#include "parallelIO/NorlNerscIO.h"
#include "parallelIO/NorlReplacingFile.h"
#include "qcd/gauge/Norl_qcd_su3.h"

namespace Norl {

template <class T>
using NerscTwoRowRecord = iVector<iVector<iVector<std::complex<T>, 3>, 2>, 4>;
template <class T>
using NerscFullRecord = iVector<iScalar<iMatrix<std::complex<T>, 3>>, 4>;
typedef QCD::vLorentzColourMatrix::scalar_object NerscSiteValue;

struct NerscNumberFormat {
  bool known = false;
  bool doubles = false;
  bool big_endian = false;
  bool unsuffixed = false;  // plain IEEE32 / IEEE64: the byte order is in doubt
  int reversedWordBytes() const { return big_endian ? (doubles ? 8 : 4) : 0; }  // 0: keep
};

NerscNumberFormat nerscNumberFormat(const std::string& name);
int nerscStoredRows(const std::string& datatype);

// Byte reversal of every word of a buffer, for words of 4 or 8 bytes (0: none).
void nerscReverseWords(void* data, size_t bytes, int word);

// Sum of the 32-bit words of an object, modulo 2^32.
template <class T>
inline uint32_t nerscWordSum(const T& object) {
  static_assert(sizeof(T) % 4 == 0, "records are whole 32-bit words");
  uint32_t sum = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&object);
  for (size_t i = 0; i < sizeof(T); i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    sum += w;
  }
  return sum;
}

// The inspection of stored records that looks at nothing.
struct NerscNoInspection {
  template <class fobj>
  void operator()(const fobj*, int, int) const {}
};

namespace nersc_records {
// A stored number as an element of precision E (std::complex<float> or
// std::complex<double>): rounded to nearest when narrowing, exact otherwise.
template <class E, class T>
inline E converted(const std::complex<T>& c) {
  typedef typename E::value_type R;
  return E((R)c.real(), (R)c.imag());
}
}  // namespace nersc_records

// Mungers: a record (byte order already converted) to a site value, in the
// site value's precision; both add every 32-bit word of the record to csum.
template <class fobj, class sobj>
struct NerscSimpleMunger {
  void operator()(fobj& in, sobj& out, uint32_t& csum) const {
    typedef typename sobj::scalar_type E;
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out(mu)()(i, j) = nersc_records::converted<E>(in(mu)()(i, j));
    csum += nerscWordSum(in);
  }
};

template <class fobj, class sobj>
struct Nersc3x2munger {
  void operator()(fobj& in, sobj& out, uint32_t& csum) const {
    typedef typename sobj::scalar_type E;
    for (int mu = 0; mu < 4; mu++) {
      auto& u = out(mu)();
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) u(i, j) = nersc_records::converted<E>(in(mu)(i)(j));
      QCD::su3ThirdRow(u);
    }
    csum += nerscWordSum(in);
  }
};

template <class fobj, class sobj>
struct TypeName<NerscSimpleMunger<fobj, sobj>> {
  static std::string name() { return templateName("Norl::NerscSimpleMunger", typeName<fobj>() + ", " + typeName<sobj>()); }
};
template <class fobj, class sobj>
struct TypeName<Nersc3x2munger<fobj, sobj>> {
  static std::string name() { return templateName("Norl::Nersc3x2munger", typeName<fobj>() + ", " + typeName<sobj>()); }
};

// A record type, and the munger that reads it into a site value sobj.
template <class fobj, class sobj = NerscSiteValue>
struct NerscRecordType;
template <class T, class sobj>
struct NerscRecordType<NerscTwoRowRecord<T>, sobj> {
  typedef NerscTwoRowRecord<T> record;
  typedef Nersc3x2munger<record, sobj> munger;
};
template <class T, class sobj>
struct NerscRecordType<NerscFullRecord<T>, sobj> {
  typedef NerscFullRecord<T> record;
  typedef NerscSimpleMunger<record, sobj> munger;
};

template <class sobj = NerscSiteValue, class F>
inline void forNerscRecord(int rows, bool doubles, F f) {
  if (rows == 2 && !doubles)
    f(NerscRecordType<NerscTwoRowRecord<float>, sobj>());
  else if (rows == 2)
    f(NerscRecordType<NerscTwoRowRecord<double>, sobj>());
  else if (!doubles)
    f(NerscRecordType<NerscFullRecord<float>, sobj>());
  else
    f(NerscRecordType<NerscFullRecord<double>, sobj>());
}

long long nerscPayloadBytes(const NerscField& header);

// How a site value read on rank 0 reaches the field.
struct NerscPokeSiteStore {
  static constexpr const char* name = "PokeSiteStore";
  static constexpr bool in_lanes = false;
  template <class vobj, class sobj>
  void operator()(const sobj& value, Lattice<vobj>& field, const std::vector<int>& site) const {
    pokeSite(value, field, site);
  }
};
namespace nersc_records {
// With the checks of pokeSite: value into the one lane of the site, on the
// process that owns it (no other process stores anything).
template <class vobj, class sobj>
inline void storeOwnedLane(const sobj& value, Lattice<vobj>& field, const std::vector<int>& site) {
  NorlBase* norl = field._norl;
  peekpoke_detail::checkSite<vobj, sobj>("void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)",
                                         field, site, norl->_inner_sites);
  int rank, odx, idx;
  norl->GlobalCoorToRankIndex(rank, odx, idx, site);
  if (rank == norl->_rank) insertLane(field._odata[odx], value, idx);
}
}  // namespace nersc_records

// The same collective pattern as pokeSite, with the checks of pokeSite, but
// the owner stores the one lane instead of extracting and merging the whole
// outer site. On one process the reading stores the lanes itself, outer site
// by outer site, on threads (in_lanes).
struct NerscLaneStore {
  static constexpr const char* name = "LaneStore";
  static constexpr bool in_lanes = true;
  template <class vobj, class sobj>
  void operator()(const sobj& value, Lattice<vobj>& field, const std::vector<int>& site) const {
    sobj s = value;
    field._norl->Broadcast(0, &s, sizeof(s));
    nersc_records::storeOwnedLane(s, field, site);
  }
};

// The payload on rank 0, opened at its offset, read one record at a time.
// Every failure (the file does not open, a record is short) stops the program
// with a message; the report names the reading instantiation (the text of
// `instantiation`, called only then).
class NerscRecordFile {
 public:
  NerscRecordFile(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes,
                  long long records, std::string (*instantiation)());
  NerscRecordFile(const NerscRecordFile&) = delete;
  NerscRecordFile& operator=(const NerscRecordFile&) = delete;
  // Rank 0 only: the next record, bytes reversed for word (4, 8 or 0).
  void read(void* record, int word);
  // Rank 0 only: count records from record first on, as stored.
  void readAt(long long first, long long count, void* records);

 private:
  // Stops: complete records were there, of total_; error: the stream failed.
  [[noreturn]] void fail(long long complete, bool error, int err);
  std::ifstream in_;
  std::string file_;
  long long offset_, read_, total_, present_;
  size_t record_bytes_;
  std::string (*instantiation_)();
};

// The first link read that holds a number that is not finite (a NaN or an
// infinity), if any: the caller decides, once it knows which reading it keeps.
struct NerscNonFinite {
  bool found = false;
  std::vector<int> site = std::vector<int>(4, 0);
  int link = 0;
  // The link of a site value (four links of numbers of either precision)
  // that holds a number that is not finite first, or -1.
  template <class sobj>
  static int firstLink(const sobj& value) {
    typedef typename sobj::scalar_type::value_type R;
    static_assert(sizeof(sobj) % (4 * sizeof(R)) == 0, "four links of numbers");
    const R* numbers = reinterpret_cast<const R*>(&value);
    const size_t count = sizeof(sobj) / sizeof(R);
    for (size_t i = 0; i < count; i++)
      if (!std::isfinite(numbers[i])) return (int)(i / (count / 4));
    return -1;
  }
  // Notes the site value read at site when it is the first such one.
  template <class sobj>
  void check(const sobj& value, const std::vector<int>& at) {
    if (found) return;
    const int first = firstLink(value);
    if (first < 0) return;
    found = true;
    site = at;
    link = first;
  }
  // Its place in file order on a lattice of extents dims: site index * 4 +
  // link (records in file order, links in record order).
  long long order(const std::vector<int>& dims) const {
    long long index = 0;
    for (int d = 3; d >= 0; d--) index = index * dims[d] + site[d];
    return index * 4 + link;
  }
  // Keeps the earlier in file order of this and other.
  void keepEarlier(const NerscNonFinite& other, const std::vector<int>& dims) {
    if (other.found && (!found || other.order(dims) < order(dims))) *this = other;
  }
};

namespace nersc_records {
// The instantiation text of a record reading, as its reports print it.
template <class vobj, class sobj, class fobj, class munger, class store>
std::string instantiation() {
  return "[with vobj = " + typeName<vobj>() + "; sobj = " + typeName<sobj>() + "; fobj = " + typeName<fobj>() +
         "; munger = " + typeName<munger>() + "; store = " + store::name +
         "; uint32_t = unsigned int; std::string = std::__cxx11::basic_string<char>]";
}
}  // namespace nersc_records

// The block of the lattice a process holds (on one process the lattice), in
// full-lattice sites: extent[d] sites along d from start[d]; the sites of the
// block are numbered x fastest, then y, z, t, as the file stores them.
struct NerscBlock {
  explicit NerscBlock(NorlBase* norl);
  std::vector<int> extent, start;
  int sites;
  void site(int n, std::vector<int>& gcoor) const;
};

// Where the sites of a process's block are kept in its fields; place,
// outerOffset and site allocate nothing and send nothing, for loops on
// threads. Block site n is lane `lane` of outer site `outer`, a coordinate
// along a checkerboarded dimension halved as GlobalCoorToRankIndex halves it.
//
// The reader goes the other way on a full layout, outer site by outer site,
// in slabs of whole outer time slices: the records of the slab of `slices`
// outer time slices from slice `first` are, for each lane position k along
// t, the block's records of time slices k * timeSlices() + first onwards, in
// file order, one part after the other. The slab of all outer time slices
// from 0 is the whole block in file order.
class NerscLanes {
 public:
  explicit NerscLanes(NorlBase* norl);
  const NerscBlock block;

  void place(int n, int& outer, int& lane) const {
    outer = lane = 0;
    for (int d = 0; d < 4; d++) {
      const int x = n % block.extent[d];
      n /= block.extent[d];
      const int stored = halved_[d] ? x / 2 : x;
      outer += (stored % outer_extent_[d]) * outer_stride_[d];
      lane += (stored / outer_extent_[d]) * inner_stride_[d];
    }
  }
  int timeSlices() const { return outer_extent_[3]; }
  int lanesAlongTime() const { return lanes_[3]; }
  int outerSlice() const { return outer_stride_[3]; }  // outer sites of an outer time slice
  int blockSlice() const { return block_stride_[3]; }  // records of a time slice of the block
  // The index in a slab of `slices` outer time slices of lane `lane` of the
  // slab's first outer site, for every lane.
  std::vector<int> laneOffsets(int slices) const;
  // The index in its slab of the record of lane 0 of the slab's outer site
  // number `outer` (counted from the slab's first).
  int outerOffset(int outer) const {
    int offset = (outer / outer_stride_[3]) * block_stride_[3];
    for (int d = 0; d < 3; d++) offset += ((outer / outer_stride_[d]) % outer_extent_[d]) * block_stride_[d];
    return offset;
  }
  // The full-lattice coordinate of lane `lane` of outer site `outer`.
  void site(int outer, int lane, std::vector<int>& gcoor) const;

 private:
  std::vector<int> outer_extent_, outer_stride_, inner_stride_, lanes_, block_stride_, halved_;
};

namespace nersc_records {
// The checks of pokeSite for a reading that stores lanes outer site by outer
// site: those of the block's first two sites in file order, which stop on
// every field whose sites pokeSite would stop on (a field of one parity
// stops on one of them). before(n) runs before the check of site n: a
// reading record by record reads the site's record there.
template <class vobj, class sobj, class Before>
inline void checkLanes(const Lattice<vobj>& field, const NerscLanes& lanes, Before before) {
  std::vector<int> site(4);
  for (int n = 0; n < std::min(2, lanes.block.sites); n++) {
    before(n);
    lanes.block.site(n, site);
    peekpoke_detail::checkSite<vobj, sobj>("void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)",
                                           field, site, field._norl->_inner_sites);
  }
}
}  // namespace nersc_records

// Every process, on threads: the records of a slab of its block (outer time
// slices [first, first + slices)), byte order converted first, munged into
// their lanes of field; returns the sum of the records' checksum words and
// keeps in non_finite the earlier in file order of it and the slab's first
// value that is not finite. A share of the slab's outer sites writes only its
// own outer sites, whichever lanes their records come from.
template <class vobj, class sobj, class fobj, class munger>
inline uint32_t mungeNerscSlab(Lattice<vobj>& field, const NerscLanes& lanes, int first, int slices,
                               std::vector<fobj>& records, munger munge, int word, NerscNonFinite& non_finite) {
  const std::vector<int>& dims = field._norl->_fdimensions;
  const std::vector<int> lane_offset = lanes.laneOffsets(slices);
  const int lanes_per_site = (int)lane_offset.size();
  const int outer0 = first * lanes.outerSlice();
  const int T = threadShareCount();
  std::vector<uint32_t> sums(T, 0);
  std::vector<NerscNonFinite> firsts(T);
  threadShares(slices * lanes.outerSlice(), [&](int t, int begin, int end) {
    uint32_t sum = 0;
    sobj value;
    for (int o = begin; o < end; o++) {
      vobj& outer = field._odata[outer0 + o];
      const int base = lanes.outerOffset(o);
      for (int l = 0; l < lanes_per_site; l++) {
        fobj& record = records[base + lane_offset[l]];
        nerscReverseWords(&record, sizeof(fobj), word);
        munge(record, value, sum);
        const int link = NerscNonFinite::firstLink(value);
        if (link >= 0) {
          NerscNonFinite found;
          found.found = true;
          found.link = link;
          lanes.site(outer0 + o, l, found.site);
          firsts[t].keepEarlier(found, dims);
        }
        insertLane(outer, value, l);
      }
    }
    sums[t] = sum;
  });
  uint32_t csum = 0;
  for (int t = 0; t < T; t++) {
    csum += sums[t];
    non_finite.keepEarlier(firsts[t], dims);
  }
  return csum;
}

// On one process the payload is read and written a piece of about this many
// bytes at a time (a slab of whole outer time slices for the reader).
constexpr size_t kNerscPieceBytes = size_t(4) << 20;

// One process: the payload read in slabs of about kNerscPieceBytes, each
// inspected as stored and munged on threads; returns the checksum and notes
// the first value that is not finite.
template <class vobj, class sobj, class fobj, class munger, class Inspect>
inline uint32_t readNerscSlabs(Lattice<vobj>& field, NerscRecordFile& in, munger munge, int word,
                               NerscNonFinite* non_finite, Inspect& inspect) {
  const NerscLanes lanes(field._norl);
  // The first records in the order of a reading record by record: a short
  // payload and a field of one parity stop as they would stop it.
  fobj first_records[2];
  nersc_records::checkLanes<vobj, sobj>(field, lanes, [&](int n) { in.readAt(n, 1, &first_records[n]); });
  const int slices_all = lanes.timeSlices(), parts = lanes.lanesAlongTime(), slice = lanes.blockSlice();
  const size_t slice_bytes = std::max<size_t>(1, (size_t)parts * slice * sizeof(fobj));
  const int slices = (int)std::max<size_t>(1, std::min<size_t>(slices_all, kNerscPieceBytes / slice_bytes));
  std::vector<fobj> records((size_t)parts * std::min(slices, slices_all) * slice);
  uint32_t csum = 0;
  NerscNonFinite first;
  for (int from = 0; from < slices_all; from += slices) {
    const int n = std::min(slices, slices_all - from);
    for (int k = 0; k < parts; k++) {
      const int at = (k * slices_all + from) * slice;
      in.readAt(at, (long long)n * slice, &records[(size_t)k * n * slice]);
      inspect(&records[(size_t)k * n * slice], n * slice, at);
    }
    csum += mungeNerscSlab<vobj, sobj>(field, lanes, from, n, records, munge, word, first);
  }
  if (non_finite) *non_finite = first;
  return csum;
}

// Reads every record and stores the munged values; returns the checksum on
// every rank, and on rank 0 notes the first value in file order that is not
// finite. With a store that stores lanes on one process, the records are
// munged and stored on threads; otherwise rank 0 reads them in file order and
// every process stores each with the store. Records read record by record
// are not inspected: an inspection asked of that reading stops the program
// (readNerscObject never asks one of it).
template <class vobj, class sobj, class fobj, class munger, class store, class Inspect = NerscNoInspection>
inline uint32_t readNerscRecords(Lattice<vobj>& field, const std::string& file, munger munge, long long offset,
                                 const std::string& format, store put, NerscNonFinite* non_finite = nullptr,
                                 Inspect inspect = Inspect()) {
  NorlBase* norl = field._norl;
  const int word = nerscNumberFormat(format).reversedWordBytes();
  const std::vector<int>& dims = norl->_fdimensions;
  const long long records = (long long)dims[0] * dims[1] * dims[2] * dims[3];
  NerscRecordFile in(norl, file, offset, sizeof(fobj), records,
                     &nersc_records::instantiation<vobj, sobj, fobj, munger, store>);
  if (store::in_lanes && norl->_nprocesses == 1)
    return readNerscSlabs<vobj, sobj, fobj>(field, in, munge, word, non_finite, inspect);
  NORL_CHECK_SAYING((std::is_same<Inspect, NerscNoInspection>::value),
                    NORL_HEADER_SOURCE("parallelIO/NorlNerscRecords"),
                    "Norl: records read record by record are not inspected");

  field = Zero();
  uint32_t csum = 0;
  fobj record;
  sobj value;
  zeroit(value);
  std::vector<int> site(4);
  for (int t = 0; t < dims[3]; t++)
    for (int z = 0; z < dims[2]; z++)
      for (int y = 0; y < dims[1]; y++)
        for (int x = 0; x < dims[0]; x++) {
          site[0] = x;
          site[1] = y;
          site[2] = z;
          site[3] = t;
          if (norl->_rank == 0) {
            in.read(&record, word);
            munge(record, value, csum);
            if (non_finite) non_finite->check(value, site);
          }
          put(value, field, site);
        }
  norl->Broadcast(0, &csum, sizeof(csum));
  return csum;
}

#ifdef NORL_MPI
// The collectives the reader and writer share on several processes; each is
// called by every process of the layout and gives every process one answer.
//
// The checksum of the whole payload from each process's sum of its words.
uint32_t nerscChecksumSum(NorlBase* norl, uint32_t local);
// The value that is not finite first in file order among each process's
// first one.
NerscNonFinite nerscFirstNonFinite(NorlBase* norl, const NerscNonFinite& local);

// Collective: every process reads the records of its block from the payload
// at offset into records (sites of the block, in their order, as stored) through
// a subarray view of the file. A file that does not open or is too short stops
// every process with the reader's message; the report names the reading
// instantiation.
void nerscReadBlock(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes, void* records,
                    std::string (*instantiation)());

// The block reading's store, as its reports name it: a process stores the
// lanes of the block it read, with the checks of pokeSite, and sends nothing.
struct NerscBlockStore {
  static constexpr const char* name = "BlockStore";
};

// Every process reads its own block and inspects it as stored, then converts
// its byte order, checks and stores it and sums its words on threads; returns
// the checksum on every process and notes, on every process, the first value
// in file order that is not finite.
template <class vobj, class sobj, class fobj, class munger, class Inspect = NerscNoInspection>
inline uint32_t readNerscBlock(Lattice<vobj>& field, const std::string& file, munger munge, long long offset,
                               const std::string& format, NerscNonFinite* non_finite = nullptr,
                               Inspect inspect = Inspect()) {
  NorlBase* norl = field._norl;
  const int word = nerscNumberFormat(format).reversedWordBytes();
  const NerscLanes lanes(norl);
  std::vector<fobj> records(lanes.block.sites);
  nerscReadBlock(norl, file, offset, sizeof(fobj), records.data(),
                 &nersc_records::instantiation<vobj, sobj, fobj, munger, NerscBlockStore>);
  inspect(records.data(), lanes.block.sites, 0);
  nersc_records::checkLanes<vobj, sobj>(field, lanes, [](int) {});
  NerscNonFinite first;
  const uint32_t csum = mungeNerscSlab<vobj, sobj>(field, lanes, 0, lanes.timeSlices(), records, munge, word, first);
  if (non_finite) *non_finite = nerscFirstNonFinite(norl, first);
  return nerscChecksumSum(norl, csum);
}
#endif

template <class vobj, class sobj, class fobj, class munger, class Inspect = NerscNoInspection>
inline uint32_t readNerscObject(Lattice<vobj>& field, std::string file, munger munge, long long offset,
                                std::string& format, NerscNonFinite* non_finite = nullptr,
                                Inspect inspect = Inspect()) {
#ifdef NORL_MPI
  if (field._norl->_nprocesses > 1)
    return readNerscBlock<vobj, sobj, fobj>(field, file, munge, offset, format, non_finite, inspect);
#endif
  // One process: the lane store skips pokeSite's whole-site extract and merge.
  return readNerscRecords<vobj, sobj, fobj>(field, file, munge, offset, format, NerscLaneStore(), non_finite,
                                            inspect);
}

////////////////////////////////////////////////////////////////////////////////
// Writing

namespace nersc_records {
// A site value of either precision as a stored record, in host byte order
// (rounded to nearest when narrowing, exact otherwise).
template <class sobj, class T>
inline void packRecord(const sobj& value, NerscTwoRowRecord<T>& record) {
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 3; j++) record(mu)(i)(j) = std::complex<T>(value(mu)()(i, j));
}
template <class sobj, class T>
inline void packRecord(const sobj& value, NerscFullRecord<T>& record) {
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) record(mu)()(i, j) = std::complex<T>(value(mu)()(i, j));
}

// records[i] := the file record of block site first + i, word order as the
// file's, for count sites, on threads; returns the records' checksum words,
// summed before any byte reversal.
template <class fobj, class vobj>
inline uint32_t packRecords(const Lattice<vobj>& field, const NerscLanes& lanes, int first, int count, fobj* records,
                            int word) {
  std::vector<uint32_t> sums(threadShareCount(), 0);
  threadShares(count, [&](int t, int begin, int end) {
    uint32_t sum = 0;
    typename vobj::scalar_object value;
    for (int i = begin; i < end; i++) {
      int outer, lane;
      lanes.place(first + i, outer, lane);
      extractLane(field._odata[outer], value, lane);
      packRecord(value, records[i]);
      sum += nerscWordSum(records[i]);
      nerscReverseWords(&records[i], sizeof(fobj), word);
    }
    sums[t] = sum;
  });
  uint32_t csum = 0;
  for (uint32_t sum : sums) csum += sum;
  return csum;
}
}  // namespace nersc_records

#ifdef NORL_MPI
// Collective: every process writes the records of its block into the existing
// file at offset, and the file is synced. Returns why it failed (the same text
// on every process), or "".
std::string nerscWriteBlock(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes,
                            const void* records);
#endif

// Collective: the records of field in file order, bytes reversed for word
// (4, 8 or 0), written into out from offset, where rank 0's writes so far
// end; each piece is inspected as stored before it is written. On one
// process rank 0 writes them a piece of about kNerscPieceBytes at a time; on
// several every process writes the records of its own block through a
// subarray view. Returns the sum of the records' checksum words (before any
// byte reversal), on every process.
template <class fobj, class vobj, class Inspect = NerscNoInspection>
inline uint32_t writeNerscRecords(const Lattice<vobj>& field, ReplacingFile& out, long long offset, int word,
                                  Inspect inspect = Inspect()) {
  NorlBase* norl = field._norl;
  const NerscLanes lanes(norl);
  const int sites = lanes.block.sites;
#ifdef NORL_MPI
  if (norl->_nprocesses > 1) {
    std::vector<fobj> records(sites);
    const uint32_t csum = nersc_records::packRecords(field, lanes, 0, sites, records.data(), word);
    inspect(records.data(), sites, 0);
    out.writeShared(
        [&](const std::string& name) { return nerscWriteBlock(norl, name, offset, sizeof(fobj), records.data()); });
    return nerscChecksumSum(norl, csum);
  }
#endif
  (void)offset;
  const int piece = (int)std::max<size_t>(1, kNerscPieceBytes / sizeof(fobj));
  std::vector<fobj> records(std::min(piece, sites));
  uint32_t csum = 0;
  for (int first = 0; first < sites; first += piece) {
    const int count = std::min(piece, sites - first);
    csum += nersc_records::packRecords(field, lanes, first, count, records.data(), word);
    inspect(records.data(), count, first);
    out.write(records.data(), count * sizeof(fobj));
  }
  return csum;
}

}  // namespace Norl
