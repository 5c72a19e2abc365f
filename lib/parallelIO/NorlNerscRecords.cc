#include "parallelIO/NorlNerscRecords.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <sstream>

#include "Norl_assert.h"
#include "parallelIO/NorlNerscHeader.h"
#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

namespace {
// The reports of the record reader: its texts as the reader has always
// printed them.
constexpr const char* kSource = "../lib/parallelIO/NorlNerscIO";
constexpr const char* kReadRecords =
    "uint32_t Norl::nersc_detail::readRecords(Norl::Lattice<T>&, const std::string&, munger, int, const "
    "std::string&, store)";
// Shared by the stream and the MPI reader, so the same failure is reported at the same place
// whichever path ran.
constexpr AssertSite kOpened{"fin.is_open()", kSource, 403, kReadRecords};
constexpr AssertSite kComplete{"complete", kSource, 430, kReadRecords};

// The payload's shape, as the reports of a short or unreadable one give it.
std::string recordsText(long long records, size_t record_bytes, long long offset) {
  std::ostringstream text;
  text << records << " records (" << record_bytes << " bytes each, payload at byte " << offset << ")";
  return text.str();
}
}  // namespace

NerscNumberFormat nerscNumberFormat(const std::string& name) {
  NerscNumberFormat f;
  // Set first and cleared only in the last branch. The empty IEEE32LITTLE branch is needed:
  // without it that name would end up as unknown.
  f.known = true;
  if (name == "IEEE32BIG") {
    f.big_endian = true;
  } else if (name == "IEEE32") {
    f.unsuffixed = true;
  } else if (name == "IEEE32LITTLE") {
  } else if (name == "IEEE64BIG") {
    f.doubles = f.big_endian = true;
  } else if (name == "IEEE64") {
    f.doubles = f.unsuffixed = true;
  } else if (name == "IEEE64LITTLE") {
    f.doubles = true;
  } else {
    f.known = false;
  }
  return f;
}

// Zero means an unknown type; nerscPayloadBytes relies on that to return 0.
int nerscStoredRows(const std::string& datatype) {
  if (datatype == "4D_SU3_GAUGE") return 2;
  if (datatype == "4D_SU3_GAUGE_3X3" || datatype == "4D_SU3_GAUGE_3x3") return 3;
  return 0;
}

// Zero when the datatype or number format is unknown. Two rows of floats take 4 links x 2 rows x 3
// columns x 2 parts x 4 bytes = 192 bytes a site, so a 4x4x4x8 lattice gives 512 x 192 = 98304.
// The product is built in long long because large lattices exceed an int.
long long nerscPayloadBytes(const NerscField& header) {
  const int rows = nerscStoredRows(header.datatype);
  const NerscNumberFormat number = nerscNumberFormat(header.floating_point);
  if (rows == 0 || !number.known) return 0;
  long long bytes = 0;
  forNerscRecord(rows, number.doubles, [&](auto type) { bytes = sizeof(typename decltype(type)::record); });
  for (int d = 0; d < 4; d++) bytes *= header.dimension[d];
  return bytes;
}

// Reverses the bytes of each whole word of 4 or 8 bytes in place; another word size leaves the
// data as it is, as does a tail shorter than a word. The copies through memcpy avoid any demand on
// the buffer's alignment. For example 0x0000803F becomes 0x3F800000, which is 1.0f.
void nerscReverseWords(void* data, size_t bytes, int word) {
  unsigned char* p = static_cast<unsigned char*>(data);
  if (word == 4) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t w;
      std::memcpy(&w, p + i, 4);
      w = __builtin_bswap32(w);
      std::memcpy(p + i, &w, 4);
    }
  } else if (word == 8) {
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      w = __builtin_bswap64(w);
      std::memcpy(p + i, &w, 8);
    }
  }
}

NerscRecordFile::NerscRecordFile(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes,
                                 long long records, std::string (*instantiation)())
    : file_(file),
      offset_(offset),
      read_(0),
      total_(records),
      present_(records),
      record_bytes_(record_bytes),
      instantiation_(instantiation) {
  // Other ranks keep a closed stream and present_ equal to the total, so reading is for rank 0
  // alone.
  if (norl->_rank != 0) return;
  std::ifstream& fin = in_;
  // Cleared so that a stale value is not reported, and saved right after the open before another
  // call can change it.
  errno = 0;
  fin.open(file, std::ios::in | std::ios::binary);
  const int err = errno;
  NORL_ASSERT_SAYING(fin.is_open(),
                     nerscMessage(file, std::string("cannot open for reading: ") +
                                            (err ? std::strerror(err) : "unknown reason")),
                     kOpened, instantiation_());
  // The complete records there are, when the stream knows its size.
  fin.seekg(0, std::ios::end);
  const long long size = fin.tellg();
  // Rounds down to whole records: with 192-byte records, 2020 bytes after the offset hold 10. A
  // file ending before the offset gives 0, and an unknown size (tellg returns -1) leaves present_
  // at the total, so a shortfall then shows up only on reading.
  if (size >= 0) present_ = std::max(0LL, std::min(total_, (size - offset) / (long long)record_bytes));
  // A failed seek leaves the stream in a failed state in which later seeks do nothing, so it is
  // cleared before moving to the first record.
  fin.clear();
  fin.seekg(offset);
}

// Both callers carry on straight after this call, so it must not return: read would go on to
// convert and count a partial record.
void NerscRecordFile::fail(long long complete_records, bool error, int err) {
  std::ostringstream problem;
  problem << (error ? "read error" : "payload too short") << " after " << complete_records << " of "
          << recordsText(total_, record_bytes_, offset_);
  if (error && err) problem << ": " << std::strerror(err);
  const bool complete = false;
  NORL_ASSERT_SAYING(complete, nerscMessage(file_, problem.str()), kComplete, instantiation_());
}

// Takes the record at the stream's current position. readAt moves that position without changing
// read_, so the two are not to be mixed on one object.
void NerscRecordFile::read(void* record, int word) {
  std::ifstream& fin = in_;
  fin.read(static_cast<char*>(record), record_bytes_);
  if (fin.gcount() != (std::streamsize)record_bytes_) {
    // A bad stream means an input error; a short count without it means the file ended.
    const bool error = fin.bad();
    fail(read_, error, errno);
  }
  nerscReverseWords(record, record_bytes_, word);
  read_++;
}

// Calls may come in any order, as each seeks from the payload's start. A range beyond the complete
// records is refused before anything is read.
void NerscRecordFile::readAt(long long first, long long count, void* records) {
  if (first + count > present_) fail(present_, false, 0);
  std::ifstream& fin = in_;
  const std::streamsize bytes = count * (std::streamsize)record_bytes_;
  fin.seekg(offset_ + first * (long long)record_bytes_);
  fin.read(static_cast<char*>(records), bytes);
  if (fin.gcount() != bytes) {
    const bool error = fin.bad();
    // Whole records of this piece count as complete: starting at 100 with 192-byte records, 1000
    // bytes read report 105.
    fail(first + fin.gcount() / (long long)record_bytes_, error, errno);
  }
}

// A dimension of 32 over 4 processes gives an extent of 8, and process coordinate 2 starts at 16.
// The blocks cover the lattice only if the division is exact.
NerscBlock::NerscBlock(NorlBase* norl) : extent(4), start(4), sites(1) {
  for (int d = 0; d < 4; d++) {
    extent[d] = norl->_fdimensions[d] / norl->_processors[d];
    start[d] = norl->_process_coor[d] * extent[d];
    sites *= extent[d];
  }
}

void NerscBlock::site(int n, std::vector<int>& gcoor) const {
  IndexToCoor(n, extent, gcoor);
  for (int d = 0; d < 4; d++) gcoor[d] += start[d];
}

NerscLanes::NerscLanes(NorlBase* norl)
    : block(norl),
      outer_extent_(norl->_rdimensions),
      outer_stride_(norl->_outer_stride),
      inner_stride_(norl->_inner_stride),
      lanes_(norl->_simd_layout),
      block_stride_(4),
      halved_(4) {
  // Strides of the block's site index with dimension 0 fastest: extents 8, 8, 8, 16 give 1, 8, 64,
  // 512.
  int stride = 1;
  for (int d = 0; d < 4; d++) {
    block_stride_[d] = stride;
    stride *= block.extent[d];
    halved_[d] = norl->CheckerBoarded(d);
  }
}

// Distance in the block's site index from lane 0's site to each lane's matching site. In dimension
// 3 the lanes lie slices apart rather than an outer extent, which suits a buffer holding only that
// many slices per lane. With the strides 1, 8, 64, 512, lanes 1, 1, 2, 2, inner strides 1, 1, 1,
// 2, an outer extent of 4 in dimension 2 and slices 2, lane 3 lies at 4 x 64 + 2 x 512 = 1280.
std::vector<int> NerscLanes::laneOffsets(int slices) const {
  int count = 1;
  for (int d = 0; d < 4; d++) count *= lanes_[d];
  std::vector<int> offsets(count, 0);
  for (int l = 0; l < count; l++) {
    for (int d = 0; d < 3; d++)
      offsets[l] += ((l / inner_stride_[d]) % lanes_[d]) * outer_extent_[d] * block_stride_[d];
    offsets[l] += ((l / inner_stride_[3]) % lanes_[3]) * slices * block_stride_[3];
  }
  return offsets;
}

void NerscLanes::site(int outer, int lane, std::vector<int>& gcoor) const {
  gcoor.resize(4);
  for (int d = 0; d < 4; d++)
    gcoor[d] = block.start[d] + ((lane / inner_stride_[d]) % lanes_[d]) * outer_extent_[d] +
               (outer / outer_stride_[d]) % outer_extent_[d];
}

////////////////////////////////////////////////////////////////////////////////
// Several processes

#ifdef NORL_MPI
// Each process's sum is below 2^32: their exact sum, modulo 2^32.
uint32_t nerscChecksumSum(NorlBase* norl, uint32_t local) {
  int64_t sum = local;
  norl->GlobalSumVector(&sum, 1);
  return (uint32_t)sum;
}

// Each process's first in its own block is its first in file order (the
// block's order is the file's); the earliest of them, as index * 4 + link,
// plus one (0: none).
NerscNonFinite nerscFirstNonFinite(NorlBase* norl, const NerscNonFinite& local) {
  const std::vector<int>& dims = norl->_fdimensions;
  std::vector<int64_t> keys(norl->_nprocesses, 0);
  if (local.found) keys[norl->_rank] = local.order(dims) + 1;
  norl->GlobalSumVector(keys.data(), (int)keys.size());
  int64_t first = 0;
  for (int64_t key : keys)
    if (key && (!first || key < first)) first = key;
  NerscNonFinite global;
  if (!first) return global;
  global.found = true;
  // Undoes index * 4 + link + 1: key 7 on a 4x4x4x4 lattice gives link 2 and index 1, which is
  // site (1, 0, 0, 0).
  global.link = (int)((first - 1) % 4);
  int64_t index = (first - 1) / 4;
  for (int d = 0; d < 4; d++) {
    global.site[d] = (int)(index % dims[d]);
    index /= dims[d];
  }
  return global;
}

namespace {

std::string mpiErrorText(int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  return std::string(text, length);
}

// The records of the whole lattice in the file's order, t slowest (C order
// over t, z, y, x), of which a process's view holds its block.
class BlockView {
 public:
  BlockView(NorlBase* norl, size_t record_bytes) : block_(norl) {
    // In C order the last index runs fastest, so the dimensions are stored reversed and dimension
    // 0 lands in slot 3.
    int sizes[4], subsizes[4], starts[4];
    for (int d = 0; d < 4; d++) {
      sizes[3 - d] = norl->_fdimensions[d];
      subsizes[3 - d] = block_.extent[d];
      starts[3 - d] = block_.start[d];
    }
    MPI_Type_contiguous((int)record_bytes, MPI_BYTE, &record_);
    MPI_Type_commit(&record_);
    MPI_Type_create_subarray(4, sizes, subsizes, starts, MPI_ORDER_C, record_, &block_type_);
    MPI_Type_commit(&block_type_);
  }
  ~BlockView() {
    MPI_Type_free(&block_type_);
    MPI_Type_free(&record_);
  }
  // The object owns its MPI datatypes; a copy would free them a second time.
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;

  // Collective. With the record as the elementary type, later reads and writes count in records,
  // while the offset stays in bytes.
  int set(MPI_File fh, long long offset) const {
    return MPI_File_set_view(fh, (MPI_Offset)offset, record_, block_type_, "native", MPI_INFO_NULL);
  }
  MPI_Datatype record() const { return record_; }
  int sites() const { return block_.sites; }

 private:
  NerscBlock block_;
  MPI_Datatype record_, block_type_;
};

}  // namespace

void nerscReadBlock(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes, void* records,
                    std::string (*instantiation)()) {
  const long long total = (long long)norl->_global_sites;
  MPI_File fh;
  const int code = MPI_File_open(norl->communicator, file.c_str(), MPI_MODE_RDONLY, MPI_INFO_NULL, &fh);
  const std::string not_opened =
      agreedProblem(norl, code == MPI_SUCCESS ? "" : "cannot open for reading: " + mpiErrorText(code));
  const bool opened = not_opened.empty();
  NORL_ASSERT_SAYING(opened, nerscMessage(file, not_opened), kOpened, instantiation());

  // Every process sees the same size: a short payload stops all of them alike.
  MPI_Offset size = 0;
  MPI_File_get_size(fh, &size);
  const long long present = size > offset ? std::min<long long>((size - offset) / record_bytes, total) : 0;
  std::string problem;
  if (present < total)
    problem = "payload too short after " + std::to_string(present) + " of " + recordsText(total, record_bytes, offset);
  problem = agreedProblem(norl, problem);

  // Each step is collective: every process takes it, or none does.
  const BlockView view(norl, record_bytes);
  auto step = [&](int result) {
    if (result != MPI_SUCCESS)
      problem = "read error reading " + recordsText(total, record_bytes, offset) + ": " + mpiErrorText(result);
    problem = agreedProblem(norl, problem);
  };
  if (problem.empty()) step(view.set(fh, offset));
  if (problem.empty()) {
    MPI_Status status;
    int result = MPI_File_read_all(fh, records, view.sites(), view.record(), &status);
    int count = 0;
    if (result == MPI_SUCCESS) MPI_Get_count(&status, view.record(), &count);
    if (result == MPI_SUCCESS && count != view.sites())
      problem = "payload too short: " + std::to_string(count) + " of the " + std::to_string(view.sites()) +
                " records of a process's block read, of " + recordsText(total, record_bytes, offset);
    step(result);
  }
  MPI_File_close(&fh);
  const bool complete = problem.empty();
  NORL_ASSERT_SAYING(complete, nerscMessage(file, problem), kComplete, instantiation());
}

std::string nerscWriteBlock(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes,
                            const void* records) {
  MPI_File fh;
  const int code = MPI_File_open(norl->communicator, file.c_str(), MPI_MODE_WRONLY, MPI_INFO_NULL, &fh);
  std::string problem = agreedProblem(norl, code == MPI_SUCCESS ? "" : mpiErrorText(code));
  if (!problem.empty()) return problem;

  // Each step is collective: every process takes it, or none does.
  const BlockView view(norl, record_bytes);
  auto step = [&](int result) {
    problem = agreedProblem(norl, result == MPI_SUCCESS ? "" : mpiErrorText(result));
  };
  step(view.set(fh, offset));
  if (problem.empty())
    step(MPI_File_write_all(fh, const_cast<void*>(records), view.sites(), view.record(), MPI_STATUS_IGNORE));
  if (problem.empty()) step(MPI_File_sync(fh));
  const int closed = MPI_File_close(&fh);
  if (problem.empty()) step(closed);
  return problem;
}
#endif


}  // namespace Norl
