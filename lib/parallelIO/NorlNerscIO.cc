// The reader and the writer of whole configurations. Their reports keep the
// texts they had when all of this lived in the header: the file
// "../lib/parallelIO/NorlNerscIO" and the lines and function texts below. The
// field checks of the headers included here (pokeSite's, for instance) report
// the path a program reaches them by, as they did then.
//
// One implementation, templated over the site type of the field, serves the
// single-precision and the double-precision gauge field; the reports of each
// name its own entry point.
#undef NORL_HEADER_PREFIX
#define NORL_HEADER_PREFIX "../lib/"

#include "parallelIO/NorlNerscIO.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "parallelIO/NorlNerscHeader.h"
#include "parallelIO/NorlNerscRecords.h"
#include "parallelIO/NorlReplacingFile.h"
#include "qcd/gauge/Norl_qcd_gauge_observables.h"

namespace Norl {

namespace {

constexpr const char* kSource = "../lib/parallelIO/NorlNerscIO";
constexpr const char* kHeaderFunction = "int Norl::readNerscHeader(std::string, Norl::NorlBase *, Norl::NerscField &)";
constexpr const char* kHeaderCheckFunction = "int Norl::readNerscHeader(std::string, NorlBase*, NerscField&)";

// The function texts of the reader's and the writer's reports, by the site
// type of the field.
template <class vobj>
struct EntryTexts;
template <>
struct EntryTexts<QCD::vLorentzColourMatrix> {
  static constexpr const char* read =
      "void Norl::readNerscConfiguration(LatticeGaugeField &, Norl::NerscField &, std::string)";
  static constexpr const char* read_check =
      "void Norl::readNerscConfiguration(QCD::LatticeGaugeField&, NerscField&, std::string)";
  static constexpr const char* write =
      "void Norl::writeNerscConfiguration(const QCD::LatticeGaugeField&, NerscField&, std::string)";
};
template <>
struct EntryTexts<QCD::vLorentzColourMatrixD> {
  static constexpr const char* read =
      "void Norl::readNerscConfiguration(LatticeGaugeFieldD &, Norl::NerscField &, std::string)";
  static constexpr const char* read_check =
      "void Norl::readNerscConfiguration(QCD::LatticeGaugeFieldD&, NerscField&, std::string)";
  static constexpr const char* write =
      "void Norl::writeNerscConfiguration(const QCD::LatticeGaugeFieldD&, NerscField&, std::string)";
};

constexpr AssertSite kBeginHeader{"line==std::string(\"BEGIN_HEADER\")", kSource, 146, kHeaderFunction};
constexpr AssertSite kHeaderEnds{"text.ends", kSource, 497, kHeaderCheckFunction};
constexpr AssertSite kOffsetFits{"offset_fits", kSource, 500, kHeaderCheckFunction};
constexpr AssertSite kLeadingConverted{"converted", kSource, 506, kHeaderCheckFunction};
constexpr AssertSite kFourDimensions{"norl->_ndimension == 4", kSource, 176, kHeaderFunction};
constexpr AssertSite kSameDimensions{"norl->_fdimensions[d]==field.dimension[d]", kSource, 178, kHeaderFunction};
constexpr AssertSite kTrailingConverted{"converted", kSource, 521, kHeaderCheckFunction};

template <class vobj>
constexpr AssertSite kUnknownDatatype{"0", kSource, 544, EntryTexts<vobj>::read};
template <class vobj>
constexpr AssertSite kFormatKnown{"number.known", kSource, 570, EntryTexts<vobj>::read_check};
template <class vobj>
constexpr AssertSite kChecksumMatches{"checksum_matches", kSource, 588, EntryTexts<vobj>::read_check};

template <class vobj>
constexpr AssertSite kWriteFourDimensions{"norl->_ndimension == 4", kSource, 748, EntryTexts<vobj>::write};
template <class vobj>
constexpr AssertSite kWriteRows{"rows != 0", kSource, 753, EntryTexts<vobj>::write};
template <class vobj>
constexpr AssertSite kWriteFormatKnown{"number.known", kSource, 758, EntryTexts<vobj>::write};
template <class vobj>
constexpr AssertSite kValuesFit{"values_fit", kSource, 768, EntryTexts<vobj>::write};
template <class vobj>
constexpr AssertSite kWriteOpened{"out.is_open()", kSource, 785, EntryTexts<vobj>::write};
template <class vobj>
constexpr AssertSite kWritten{"written", kSource, 807, EntryTexts<vobj>::write};

// Checks added since: reported under this file's own name, at the lines
// they had when the reader read single-precision fields only.
constexpr const char* kOwnSource = "parallelIO/NorlNerscIO";
template <class vobj>
constexpr AssertSite kFinite{"finite", kOwnSource, 265, EntryTexts<vobj>::read_check};
template <class vobj>
constexpr AssertSite kPlaquetteAgrees{"plaquette_agrees", kOwnSource, 267, EntryTexts<vobj>::read_check};
template <class vobj>
constexpr AssertSite kLinkTraceAgrees{"link_trace_agrees", kOwnSource, 269, EntryTexts<vobj>::read_check};
// The writer's output (parallelIO/NorlReplacingFile.h) reports as it did
// when it was a class of this file.
template <class vobj>
constexpr ReplacingFileReports kOutputReports{
    {"replaceable", kOwnSource, 420,
     "Norl::{anonymous}::ReplacingFile::ReplacingFile(Norl::NorlBase*, const std::string&)"},
    kWriteOpened<vobj>,
    kWritten<vobj>};

// A warning about a file that every process read alike: its line on
// standard error once, from rank 0.
void warnOnce(NorlBase* norl, const std::string& message) {
  if (norl->_rank == 0) sayFailure(message);
}

std::string number10(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

}  // namespace

////////////////////////////////////////////////////////////////////////////////
// Reading

namespace {

// Rank 0's scan of a header, on every process: the kind of a path that is
// not a regular file, whether it opened and why not, and the scanned text.
void shareHeaderScan(NorlBase* norl, std::string& kind, bool& opened, int& err, NerscHeaderText& text) {
  std::vector<std::string> texts;
  if (norl->_rank == 0) {
    texts = {kind,
             std::to_string(opened),
             std::to_string(err),
             std::to_string(text.begins),
             std::to_string(text.ends),
             std::to_string(text.payload_offset),
             std::to_string(text.lines),
             text.end_line,
             text.too_long};
    for (const auto& key : text.keys) {
      texts.push_back(key.first);
      texts.push_back(key.second);
    }
  }
  broadcastTexts(norl, texts);
  if (norl->_rank == 0) return;
  kind = texts[0];
  opened = texts[1] == "1";
  err = std::stoi(texts[2]);
  text.begins = texts[3] == "1";
  text.ends = texts[4] == "1";
  text.payload_offset = std::stoll(texts[5]);
  text.lines = std::stol(texts[6]);
  text.end_line = texts[7];
  text.too_long = texts[8];
  for (size_t i = 9; i + 1 < texts.size(); i += 2) text.keys[texts[i]] = texts[i + 1];
}

// The header of a file, checked against the layout: readNerscHeader, keeping
// the scanned text for the checks that follow.
NerscHeaderText checkedHeader(const std::string& file, NorlBase* norl, NerscField& field) {
  // Rank 0 reads the header; every process checks it.
  std::string kind;
  NerscHeaderText text;
  bool opened = false;
  int err = 0;
  if (norl->_rank == 0) {
    // A FIFO or a device would block the reader or feed it without end.
    kind = notRegularFile(file, false);
    if (kind.empty()) {
      errno = 0;
      std::ifstream fin(file);
      opened = fin.is_open();
      err = errno;
      text = scanNerscHeader(fin);
    }
  }
  if (norl->_nprocesses > 1) shareHeaderScan(norl, kind, opened, err, text);

  const std::string problem = nerscScanProblem(kind, opened, err, text);
  NORL_ASSERT_SAYING(text.begins, nerscMessage(file, problem), kBeginHeader);
  NORL_ASSERT_SAYING(text.ends, nerscMessage(file, problem), kHeaderEnds);
  NORL_ASSERT_SAYING(text.payload_offset <= INT_MAX, nerscMessage(file, problem), kOffsetFits);
  field.payload_offset = (int)text.payload_offset;

  NerscConversionFailure failure;
  NORL_ASSERT_SAYING(fillNerscLeadingKeys(text.keys, field, failure),
                     nerscMessage(file, nerscConversionMessage(failure)), kLeadingConverted);

  NORL_ASSERT_SAYING(norl->_ndimension == 4, nerscMessage(file, nerscLayoutProblem(field, norl)), kFourDimensions);
  for (int d = 0; d < 4; d++)
    NORL_ASSERT_SAYING(norl->_fdimensions[d] == field.dimension[d], nerscMessage(file, nerscLayoutProblem(field, norl)),
                       kSameDimensions);

  NORL_ASSERT_SAYING(fillNerscTrailingKeys(text.keys, field, failure),
                     nerscMessage(file, nerscConversionMessage(failure)), kTrailingConverted);
  if (!text.keys.count("SEQUENCE_NUMBER"))
    warnOnce(norl, nerscMessage(file, "warning: header key SEQUENCE_NUMBER is missing, read as 0"));
  return text;
}

// Why a text key has the value it has, when that value is refused: "X is
// missing", and where the header ended when a value held END_HEADER.
std::string refusedValue(const NerscHeaderText& text, const std::string& key, const std::string& value,
                         const std::string& expected) {
  if (text.keys.count(key)) return "unknown " + key + " \"" + value + "\" (expected " + expected + ")";
  std::string problem = key + " is missing (expected " + expected + ")";
  if (text.end_line != "END_HEADER")
    problem += ": the header ends at line " + std::to_string(text.lines) + ", \"" + text.end_line +
               "\" (END_HEADER inside a value ends it early)";
  return problem;
}

}  // namespace

int readNerscHeader(std::string file, NorlBase* norl, NerscField& field) {
  checkedHeader(file, norl, field);
  return field.payload_offset;
}

namespace {
// The payload in the record type of the file, into a field of site type vobj;
// returns the checksum.
template <class vobj>
uint32_t readGaugePayload(Lattice<vobj>& field, const std::string& file, int offset, std::string format, int rows,
                          bool doubles, NerscNonFinite& non_finite) {
  typedef typename vobj::scalar_object sobj;
  uint32_t csum = 0;
  non_finite = NerscNonFinite();
  forNerscRecord<sobj>(rows, doubles, [&](auto type) {
    typedef decltype(type) Type;
    csum = readNerscObject<vobj, sobj, typename Type::record>(field, file, typename Type::munger(), offset, format,
                                                              &non_finite);
  });
  return csum;
}

template <class vobj>
NerscPayloadCheck checkPayload(Lattice<vobj>& field, const NerscField& header, const std::string& file) {
  const std::string format = header.floating_point;
  const NerscNumberFormat number = nerscNumberFormat(format);
  const int rows = nerscStoredRows(header.datatype);
  NerscPayloadCheck check;

  NerscNonFinite non_finite;
  check.checksum = readGaugePayload(field, file, header.payload_offset, format, rows, number.doubles, non_finite);
  if (check.checksum != header.checksum) {
    check.checksum_problem =
        "checksum mismatch: header CHECKSUM " + hex32(header.checksum) + ", data " + hex32(check.checksum);
    if (number.unsuffixed) {
      // Written big-endian by the program that made it, in spite of its name.
      const uint32_t csum_big =
          readGaugePayload(field, file, header.payload_offset, format + "BIG", rows, number.doubles, non_finite);
      check.checksum_problem += " read little-endian, " + hex32(csum_big) + " read big-endian";
      if (csum_big == header.checksum) {
        check.big_endian = true;
        check.checksum = csum_big;
        check.checksum_problem.clear();
      }
    }
  }

  // Rank 0 read the numbers; a NaN or infinity whose words fit the checksum
  // would pass it.
  bool finite = !non_finite.found;
  field._norl->Broadcast(0, &finite, sizeof(finite));
  const std::vector<int>& at = non_finite.site;
  if (!finite)
    check.finite_problem = "link U_" + std::to_string(non_finite.link) + " at site (" + std::to_string(at[0]) +
                           ", " + std::to_string(at[1]) + ", " + std::to_string(at[2]) + ", " +
                           std::to_string(at[3]) + ") holds an element that is not a finite number";

  // The checksum does not see records in another order, an all-zero payload
  // with CHECKSUM 0 or numbers that cancel: the header's averages do. Both are
  // averages of terms of order one; files agree with them to about 1e-7.
  // They are computed in the field's precision.
  const double tolerance = 1e-5;
  check.plaquette = QCD::averagePlaquette(field);
  if (!(std::fabs(check.plaquette - header.plaquette) <= tolerance))
    check.plaquette_problem = "plaquette of the data " + number10(check.plaquette) +
                              " differs from the header's PLAQUETTE " + number10(header.plaquette) +
                              " by more than 1e-05";
  check.link_trace = QCD::averageLinkTrace(field);
  if (!(std::fabs(check.link_trace - header.link_trace) <= tolerance))
    check.link_trace_problem = "link trace of the data " + number10(check.link_trace) +
                               " differs from the header's LINK_TRACE " + number10(header.link_trace) +
                               " by more than 1e-05";
  return check;
}

template <class vobj>
void readConfiguration(Lattice<vobj>& field, NerscField& header, const std::string& file) {
  const NerscHeaderText text = checkedHeader(file, field._norl, header);
  const std::string format = header.floating_point;

  const int rows = nerscStoredRows(header.datatype);
  NORL_ASSERT_SAYING(rows != 0,
                     nerscMessage(file, refusedValue(text, "DATATYPE", header.datatype,
                                                     "4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3")),
                     kUnknownDatatype<vobj>);

  const NerscNumberFormat number = nerscNumberFormat(format);
  NORL_ASSERT_SAYING(number.known,
                     nerscMessage(file, refusedValue(text, "FLOATING_POINT", format,
                                                     "IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or "
                                                     "IEEE64LITTLE")),
                     kFormatKnown<vobj>);

  const NerscPayloadCheck check = checkPayload(field, header, file);
  const bool checksum_matches = check.checksum_problem.empty();
  NORL_ASSERT_SAYING(checksum_matches, nerscMessage(file, check.checksum_problem), kChecksumMatches<vobj>);
  if (check.big_endian)
    warnOnce(field._norl, nerscMessage(file, "FLOATING_POINT " + format +
                                                 " data is big-endian (its checksum matches); read as " + format +
                                                 "BIG"));
  NORL_ASSERT_SAYING(check.finite_problem.empty(), nerscMessage(file, check.finite_problem), kFinite<vobj>);
  NORL_ASSERT_SAYING(check.plaquette_problem.empty(), nerscMessage(file, check.plaquette_problem),
                     kPlaquetteAgrees<vobj>);
  NORL_ASSERT_SAYING(check.link_trace_problem.empty(), nerscMessage(file, check.link_trace_problem),
                     kLinkTraceAgrees<vobj>);
}
}  // namespace

void readNerscConfiguration(QCD::LatticeGaugeField& field, NerscField& header, std::string file) {
  readConfiguration(field, header, file);
}
void readNerscConfiguration(QCD::LatticeGaugeFieldD& field, NerscField& header, std::string file) {
  readConfiguration(field, header, file);
}

NerscPayloadCheck checkNerscPayload(QCD::LatticeGaugeField& field, const NerscField& header, const std::string& file) {
  return checkPayload(field, header, file);
}
NerscPayloadCheck checkNerscPayload(QCD::LatticeGaugeFieldD& field, const NerscField& header,
                                    const std::string& file) {
  return checkPayload(field, header, file);
}

////////////////////////////////////////////////////////////////////////////////
// Writing

namespace {

// A value that would end the header early or split its line.
bool safeHeaderValue(const std::string& value) {
  return value.find('\n') == std::string::npos && value.find("END_HEADER") == std::string::npos;
}

std::string nowText() {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof(text), "%a %b %d %H:%M:%S %Y", std::localtime(&now));
  return text;
}

void defaultDescription(NerscField& header) {
  if (header.hdr_version.empty()) header.hdr_version = "1.0";
  if (header.storage_format.empty()) header.storage_format = "1.0";
  for (int d = 0; d < 4; d++)
    if (header.boundary[d].empty()) header.boundary[d] = "PERIODIC";
  if (header.ensemble_id.empty()) header.ensemble_id = "norl";
  if (header.ensemble_label.empty()) header.ensemble_label = "norl";
  if (header.creator.empty()) header.creator = "Norl";
  if (header.creator_hardware.empty()) header.creator_hardware = "x86_64";
  if (header.creation_date.empty()) header.creation_date = nowText();
  if (header.archive_date.empty()) header.archive_date = header.creation_date;
}

// The header text with CHECKSUM as eight placeholder digits; checksum_at is
// the offset of those digits.
std::string headerText(const NerscField& h, size_t& checksum_at) {
  char number[64];
  std::ostringstream s;
  s << "BEGIN_HEADER\n";
  s << "HDR_VERSION = " << h.hdr_version << "\n";
  s << "DATATYPE = " << h.datatype << "\n";
  s << "STORAGE_FORMAT = " << h.storage_format << "\n";
  for (int d = 0; d < 4; d++) s << "DIMENSION_" << d + 1 << " = " << h.dimension[d] << "\n";
  std::snprintf(number, sizeof(number), "%.12g", h.link_trace);
  s << "LINK_TRACE = " << number << "\n";
  std::snprintf(number, sizeof(number), "%.12g", h.plaquette);
  s << "PLAQUETTE = " << number << "\n";
  for (int d = 0; d < 4; d++) s << "BOUNDARY_" << d + 1 << " = " << h.boundary[d] << "\n";
  s << "CHECKSUM = ";
  checksum_at = s.str().size();
  s << "00000000\n";
  s << "ENSEMBLE_ID = " << h.ensemble_id << "\n";
  s << "ENSEMBLE_LABEL = " << h.ensemble_label << "\n";
  s << "SEQUENCE_NUMBER = " << h.sequence_number << "\n";
  s << "CREATOR = " << h.creator << "\n";
  s << "CREATOR_HARDWARE = " << h.creator_hardware << "\n";
  s << "CREATION_DATE = " << h.creation_date << "\n";
  s << "ARCHIVE_DATE = " << h.archive_date << "\n";
  s << "FLOATING_POINT = " << h.floating_point << "\n";
  s << "END_HEADER\n";
  return s.str();
}

template <class vobj>
void writeConfiguration(const Lattice<vobj>& field, NerscField& header, const std::string& file) {
  NorlBase* norl = field._norl;
  NORL_ASSERT(norl->_ndimension == 4, kWriteFourDimensions<vobj>);

  const int rows = nerscStoredRows(header.datatype);
  NORL_ASSERT_SAYING(rows != 0,
                     nerscMessage(file, "cannot write DATATYPE \"" + header.datatype +
                                            "\" (use 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3)"),
                     kWriteRows<vobj>);
  const NerscNumberFormat number = nerscNumberFormat(header.floating_point);
  NORL_ASSERT_SAYING(number.known,
                     nerscMessage(file, "cannot write FLOATING_POINT \"" + header.floating_point +
                                            "\" (use IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or "
                                            "IEEE64LITTLE)"),
                     kWriteFormatKnown<vobj>);

  defaultDescription(header);
  // One header on every process: rank 0's dates.
  if (norl->_nprocesses > 1) {
    std::vector<std::string> dates = {header.creation_date, header.archive_date};
    broadcastTexts(norl, dates);
    header.creation_date = dates[0];
    header.archive_date = dates[1];
  }
  const std::string descriptive[] = {header.hdr_version,      header.storage_format, header.boundary[0],
                                     header.boundary[1],      header.boundary[2],    header.boundary[3],
                                     header.ensemble_id,      header.ensemble_label, header.creator,
                                     header.creator_hardware, header.creation_date,  header.archive_date};
  bool values_fit = true;
  for (const auto& value : descriptive) values_fit = values_fit && safeHeaderValue(value);
  NORL_ASSERT_SAYING(values_fit, nerscMessage(file, "a header value contains a newline or END_HEADER"), kValuesFit<vobj>);

  for (int d = 0; d < 4; d++) header.dimension[d] = norl->_fdimensions[d];
  // In the field's precision.
  header.plaquette = QCD::averagePlaquette(field);
  header.link_trace = QCD::averageLinkTrace(field);

  size_t checksum_at = 0;
  const std::string text = headerText(header, checksum_at);
  header.payload_offset = (int)text.size();

  ReplacingFile out(norl, file, kOutputReports<vobj>);
  out.write(text.data(), text.size());
  const int word = number.reversedWordBytes();
  uint32_t csum = 0;
  forNerscRecord(rows, number.doubles, [&](auto type) {
    csum = writeNerscRecords<typename decltype(type)::record>(field, out, header.payload_offset, word);
  });
  const std::string digits = hex32(csum);
  out.writeAt((long)checksum_at, digits.data(), digits.size());
  out.commit();
  header.checksum = csum;
}

}  // namespace

void writeNerscConfiguration(const QCD::LatticeGaugeField& field, NerscField& header, std::string file) {
  writeConfiguration(field, header, file);
}
void writeNerscConfiguration(const QCD::LatticeGaugeFieldD& field, NerscField& header, std::string file) {
  writeConfiguration(field, header, file);
}

}  // namespace Norl
