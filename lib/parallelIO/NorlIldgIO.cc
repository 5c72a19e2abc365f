#include "parallelIO/NorlIldgIO.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "parallelIO/NorlNerscRecords.h"
#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

namespace {

constexpr const char* kSource = "parallelIO/NorlIldgIO";
constexpr const char* kWriteFunction =
    "void Norl::writeIldgConfiguration(const Field&, IldgField&, const std::string&)";
constexpr ReplacingFileReports kOutputReports{{"replaceable", kSource, __LINE__, kWriteFunction},
                                              {"opened", kSource, __LINE__, kWriteFunction},
                                              {"written", kSource, __LINE__, kWriteFunction}};

// XML records are short; a longer one is not what it says it is.
constexpr long long kXmlLimit = 1 << 20;

////////////////////////////////////////////////////////////////////////////////
// XML, read tolerantly

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) + 1 - first);
}

// The text of the first element <tag ...>text</tag>, trimmed.
bool xmlValue(const std::string& xml, const std::string& tag, std::string& value) {
  for (size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
    const size_t after = at + 1 + tag.size();
    if (after >= xml.size() || !(xml[after] == '>' || std::isspace((unsigned char)xml[after]))) continue;
    const size_t open_end = xml.find('>', after);
    if (open_end == std::string::npos) return false;
    const size_t close = xml.find("</" + tag, open_end);
    if (close == std::string::npos) return false;
    value = trimmed(xml.substr(open_end + 1, close - open_end - 1));
    return true;
  }
  return false;
}

bool readInt(const std::string& text, long long low, long long high, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != 0 || errno != 0 || v < low || v > high) return false;
  value = (int)v;
  return true;
}

////////////////////////////////////////////////////////////////////////////////
// The description of a file

const LimeRecord* firstRecord(const std::vector<LimeRecord>& records, const std::string& type) {
  for (const LimeRecord& record : records)
    if (record.type == type) return &record;
  return nullptr;
}

// The value of tag in the XML of a record of a file, or why there is none.
class RecordXml {
 public:
  RecordXml(const std::string& file, const LimeRecord& record) : type_(record.type) {
    if (!limeRecordText(file, record, kXmlLimit, xml_))
      problem_ = type_ + " record of " + std::to_string(record.bytes) +
                 (record.bytes > kXmlLimit ? " bytes is too long for XML" : " bytes cannot be read");
  }
  const std::string& problem() const { return problem_; }
  const std::string& xml() const { return xml_; }
  // The element's text, or "" with problem set.
  std::string value(const std::string& tag, std::string& problem) const {
    std::string v;
    if (!xmlValue(xml_, tag, v)) problem = type_ + " has no <" + tag + "> element";
    return v;
  }

 private:
  std::string type_, xml_, problem_;
};

// The extents and precision of ildg-format.
std::string describeIldgFormat(const RecordXml& xml, IldgField& field) {
  std::string problem;
  const std::string what = xml.value("field", problem);
  if (!problem.empty()) return problem;
  if (what != "su3gauge") return "ildg-format field \"" + what + "\" is not su3gauge";
  const std::string precision = xml.value("precision", problem);
  if (!problem.empty()) return problem;
  if (precision != "32" && precision != "64") return "ildg-format precision \"" + precision + "\" is not 32 or 64";
  field.precision = std::atoi(precision.c_str());
  const char* const tags[] = {"lx", "ly", "lz", "lt"};
  for (int d = 0; d < 4; d++) {
    const std::string extent = xml.value(tags[d], problem);
    if (!problem.empty()) return problem;
    if (!readInt(extent, 1, INT_MAX, field.dimension[d]))
      return std::string("ildg-format ") + tags[d] + " \"" + extent + "\" is not a positive integer";
  }
  return "";
}

// The extents and precision of the SciDAC private records.
std::string describeScidacRecords(const std::string& file, const std::vector<LimeRecord>& records, IldgField& field) {
  const LimeRecord* file_xml = firstRecord(records, "scidac-private-file-xml");
  const LimeRecord* record_xml = firstRecord(records, "scidac-private-record-xml");
  if (!file_xml) return "scidac-binary-data without a scidac-private-file-xml record";
  if (!record_xml) return "scidac-binary-data without a scidac-private-record-xml record";
  const RecordXml private_file(file, *file_xml), private_record(file, *record_xml);
  if (!private_file.problem().empty()) return private_file.problem();
  if (!private_record.problem().empty()) return private_record.problem();

  std::string problem;
  const std::string dims = private_file.value("dims", problem);
  if (!problem.empty()) return problem;
  char* at = const_cast<char*>(dims.c_str());
  int count = 0;
  for (; count < 5 && *at; count++) {
    errno = 0;
    char* end = nullptr;
    const long long extent = std::strtoll(at, &end, 10);
    if (end == at || errno || extent < 1 || extent > INT_MAX || (*end && !std::isspace((unsigned char)*end))) break;
    if (count < 4) field.dimension[count] = (int)extent;
    at = end;
    while (std::isspace((unsigned char)*at)) at++;
  }
  if (count != 4 || *at) return "scidac-private-file-xml dims \"" + dims + "\" are not four positive extents";

  const std::string datatype = private_record.value("datatype", problem);
  if (!problem.empty()) return problem;
  if (datatype != "QDP_F3_ColorMatrix" && datatype != "QDP_D3_ColorMatrix" && datatype != "USQCD_F3_ColorMatrix" &&
      datatype != "USQCD_D3_ColorMatrix")
    return "scidac-private-record-xml datatype \"" + datatype +
           "\" is not an SU(3) gauge field (QDP_ or USQCD_ F3_ColorMatrix or D3_ColorMatrix)";
  const std::string precision = private_record.value("precision", problem);
  if (!problem.empty()) return problem;
  if (precision != "F" && precision != "D")
    return "scidac-private-record-xml precision \"" + precision + "\" is not F or D";
  field.precision = precision == "D" ? 64 : 32;
  std::string value;
  const std::string typesize = std::to_string(field.precision == 64 ? 144 : 72);
  if (xmlValue(private_record.xml(), "typesize", value) && value != typesize)
    return "scidac-private-record-xml typesize " + value + " is not " + typesize + " for precision " + precision;
  if (xmlValue(private_record.xml(), "datacount", value) && value != "4")
    return "scidac-private-record-xml datacount " + value + " is not 4 (one link a direction)";
  return "";
}

// The sequence number this writer stores, or the trajectory of an xlf-info
// record; false when the file gives neither.
bool describeSequenceNumber(const std::string& file, const std::vector<LimeRecord>& records, int& number) {
  std::string value;
  if (const LimeRecord* record = firstRecord(records, "scidac-record-xml")) {
    const RecordXml user(file, *record);
    if (xmlValue(user.xml(), "sequence_number", value) && readInt(value, INT_MIN, INT_MAX, number)) return true;
  }
  if (const LimeRecord* record = firstRecord(records, "xlf-info")) {
    std::string text;
    const std::string key = "trajectory nr =";
    size_t at = std::string::npos;
    if (limeRecordText(file, *record, kXmlLimit, text) && (at = text.find(key)) != std::string::npos) {
      const size_t end = text.find('\n', at);
      value =
          trimmed(text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size()));
      if (readInt(value, INT_MIN, INT_MAX, number)) return true;
    }
  }
  return false;
}

std::string describeChecksum(const std::string& file, const LimeRecord& record, IldgField& field) {
  const RecordXml xml(file, record);
  if (!xml.problem().empty()) return xml.problem();
  std::string problem;
  uint32_t* sums[] = {&field.checksum.suma, &field.checksum.sumb};
  const char* const tags[] = {"suma", "sumb"};
  for (int k = 0; k < 2; k++) {
    const std::string text = xml.value(tags[k], problem);
    if (!problem.empty()) return problem;
    if (!parseScidacSum(text, *sums[k]))
      return std::string("scidac-checksum ") + tags[k] + " \"" + text + "\" is not a 32-bit hexadecimal number";
  }
  field.has_checksum = true;
  return "";
}

}  // namespace

std::string describeIldgFile(const std::string& file, IldgField& field) {
  field = IldgField();
  const std::string kind = notRegularFile(file, true);
  if (!kind.empty()) return "not a LIME file: not a regular file (" + kind + ")";
  const LimeWalk walk = walkLimeFile(file);
  field.records = walk.records;
  if (!walk.problem.empty()) return walk.problem;
  const std::vector<LimeRecord>& records = field.records;

  const LimeRecord* ildg_format = firstRecord(records, "ildg-format");
  field.format = ildg_format ? "ildg" : "scidac";
  const LimeRecord* binary = firstRecord(records, "ildg-binary-data");
  if (!binary) binary = firstRecord(records, "scidac-binary-data");
  if (!binary) return "no ildg-binary-data or scidac-binary-data record";
  field.binary_type = binary->type;
  field.data_offset = binary->data_offset;
  field.data_bytes = binary->bytes;

  std::string problem, source;
  if (binary->type == "ildg-binary-data") {
    if (!ildg_format) return "ildg-binary-data without an ildg-format record";
    const RecordXml xml(file, *ildg_format);
    problem = xml.problem().empty() ? describeIldgFormat(xml, field) : xml.problem();
    source = "ildg-format";
  } else {
    problem = describeScidacRecords(file, records, field);
    source = "scidac private records";
  }
  if (!problem.empty()) return problem;

  long long sites = 1;
  for (int d = 0; d < 4; d++) {
    sites *= field.dimension[d];
    if (sites > INT_MAX) return source + ": more than " + std::to_string(INT_MAX) + " sites";
  }
  const long long expected = sites * 4 * 18 * (field.precision / 8);
  if (field.data_bytes != expected)
    return source + ": " + extentsText(std::vector<int>(field.dimension, field.dimension + 4)) + " sites of " +
           std::to_string(field.precision) + "-bit links make " + std::to_string(expected) + " bytes, " + binary->type +
           " holds " + std::to_string(field.data_bytes);

  if (const LimeRecord* record_xml = firstRecord(records, "scidac-private-record-xml")) {
    const RecordXml xml(file, *record_xml);
    xmlValue(xml.xml(), "date", field.date);
  }
  field.has_sequence_number = describeSequenceNumber(file, records, field.sequence_number);
  if (const LimeRecord* checksum = firstRecord(records, "scidac-checksum"))
    return describeChecksum(file, *checksum, field);
  return "";
}

////////////////////////////////////////////////////////////////////////////////
// Reading

namespace {

// Rank 0's description, and why it failed, on every process.
void shareDescription(NorlBase* norl, std::string& problem, IldgField& field) {
  std::vector<std::string> texts;
  if (norl->_rank == 0) {
    texts = {problem,
             field.format,
             std::to_string(field.precision),
             std::to_string(field.sequence_number),
             std::to_string(field.has_sequence_number),
             field.date,
             field.binary_type,
             std::to_string(field.data_offset),
             std::to_string(field.data_bytes),
             std::to_string(field.has_checksum),
             std::to_string(field.checksum.suma),
             std::to_string(field.checksum.sumb)};
    for (int d = 0; d < 4; d++) texts.push_back(std::to_string(field.dimension[d]));
    for (const LimeRecord& r : field.records)
      for (const std::string& text : {std::to_string(r.header_offset), std::to_string(r.bytes),
                                      std::to_string(r.message_begin), std::to_string(r.message_end), r.type})
        texts.push_back(text);
  }
  broadcastTexts(norl, texts);
  if (norl->_rank == 0) return;
  size_t k = 0;
  problem = texts[k++];
  field = IldgField();
  field.format = texts[k++];
  field.precision = std::stoi(texts[k++]);
  field.sequence_number = std::stoi(texts[k++]);
  field.has_sequence_number = texts[k++] == "1";
  field.date = texts[k++];
  field.binary_type = texts[k++];
  field.data_offset = std::stoll(texts[k++]);
  field.data_bytes = std::stoll(texts[k++]);
  field.has_checksum = texts[k++] == "1";
  field.checksum.suma = (uint32_t)std::stoul(texts[k++]);
  field.checksum.sumb = (uint32_t)std::stoul(texts[k++]);
  for (int d = 0; d < 4; d++) field.dimension[d] = std::stoi(texts[k++]);
  while (k + 5 <= texts.size()) {
    LimeRecord r;
    r.index = (int)field.records.size();
    r.header_offset = std::stoll(texts[k++]);
    r.data_offset = r.header_offset + kLimeHeaderBytes;
    r.bytes = std::stoll(texts[k++]);
    r.message_begin = texts[k++] == "1";
    r.message_end = texts[k++] == "1";
    r.type = texts[k++];
    field.records.push_back(r);
  }
}

// The sums of count stored records, sites first .. first + count - 1 of
// block, on threads.
template <class fobj>
ScidacChecksum recordsChecksum(const fobj* records, int count, int first, const NerscBlock& block,
                               const std::vector<int>& dims) {
  std::vector<ScidacChecksum> sums(threadShareCount());
  threadShares(count, [&](int t, int begin, int end) {
    std::vector<int> site(4);
    ScidacChecksum sum;
    for (int i = begin; i < end; i++) {
      block.site(first + i, site);
      const uint64_t rank = ((uint64_t(site[3]) * dims[2] + site[2]) * dims[1] + site[1]) * dims[0] + site[0];
      sum.add(scidacCrc(&records[i], sizeof(fobj)), rank);
    }
    sums[t] = sum;
  });
  ScidacChecksum all;
  for (const ScidacChecksum& sum : sums) all.merge(sum);
  return all;
}

std::string sumsText(const ScidacChecksum& sums) {
  return "suma " + scidacSumText(sums.suma) + " sumb " + scidacSumText(sums.sumb);
}

template <class vobj>
IldgPayloadCheck checkPayload(Lattice<vobj>& U, const IldgField& field, const std::string& file) {
  typedef typename vobj::scalar_object sobj;
  NorlBase* norl = U._norl;
  const NerscBlock block(norl);
  const std::vector<int>& dims = norl->_fdimensions;
  const bool doubles = field.precision == 64;
  std::string format = doubles ? "IEEE64BIG" : "IEEE32BIG";
  ScidacChecksum local;
  NerscNonFinite non_finite;
  forNerscRecord<sobj>(3, doubles, [&](auto type) {
    typedef decltype(type) Type;
    typedef typename Type::record fobj;
    auto inspect = [&](const fobj* records, int count, int first) {
      local.merge(recordsChecksum(records, count, first, block, dims));
    };
    readNerscObject<vobj, sobj, fobj>(U, file, typename Type::munger(), field.data_offset, format, &non_finite,
                                      inspect);
  });

  IldgPayloadCheck check;
  check.checksum = scidacGlobalChecksum(norl, local);
  if (field.has_checksum && check.checksum != field.checksum)
    check.checksum_problem = "scidac-checksum mismatch: the record's " + sumsText(field.checksum) + ", the data's " +
                             sumsText(check.checksum);
  // Rank 0 knows the first value that is not finite on one process and on
  // several.
  bool finite = !non_finite.found;
  norl->Broadcast(0, &finite, sizeof(finite));
  const std::vector<int>& at = non_finite.site;
  if (!finite)
    check.finite_problem = "link U_" + std::to_string(non_finite.link) + " at site (" + std::to_string(at[0]) + ", " +
                           std::to_string(at[1]) + ", " + std::to_string(at[2]) + ", " + std::to_string(at[3]) +
                           ") holds an element that is not a finite number";
  return check;
}

// The whole reading, collective; "" or the first problem.
template <class vobj>
std::string checkConfiguration(Lattice<vobj>& U, IldgField& field, const std::string& file) {
  NorlBase* norl = U._norl;
  std::string problem;
  if (norl->_rank == 0) problem = describeIldgFile(file, field);
  if (norl->_nprocesses > 1) shareDescription(norl, problem, field);
  if (!problem.empty()) return problem;
  const std::vector<int> extents(field.dimension, field.dimension + 4);
  if (norl->_fdimensions != extents)
    return "the file's lattice is " + extentsText(extents) + ", the layout's " + extentsText(norl->_fdimensions);
  const IldgPayloadCheck check = checkPayload(U, field, file);
  return !check.checksum_problem.empty() ? check.checksum_problem : check.finite_problem;
}

template <class vobj>
void readConfiguration(Lattice<vobj>& U, IldgField& field, const std::string& file) {
  const std::string problem = checkConfiguration(U, field, file);
  NORL_CHECK_SAYING(problem.empty(), kSource, fileMessage(file, problem));
  if (!field.has_checksum && U._norl->_rank == 0)
    sayFailure(fileMessage(file, "warning: no scidac-checksum record, the data is read unchecked"));
}

}  // namespace

void readIldgConfiguration(QCD::LatticeGaugeField& U, IldgField& field, const std::string& file) {
  readConfiguration(U, field, file);
}
void readIldgConfiguration(QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file) {
  readConfiguration(U, field, file);
}

std::string checkIldgConfiguration(QCD::LatticeGaugeField& U, IldgField& field, const std::string& file) {
  return checkConfiguration(U, field, file);
}
std::string checkIldgConfiguration(QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file) {
  return checkConfiguration(U, field, file);
}

IldgPayloadCheck checkIldgPayload(QCD::LatticeGaugeField& U, const IldgField& field, const std::string& file) {
  return checkPayload(U, field, file);
}
IldgPayloadCheck checkIldgPayload(QCD::LatticeGaugeFieldD& U, const IldgField& field, const std::string& file) {
  return checkPayload(U, field, file);
}

////////////////////////////////////////////////////////////////////////////////
// Writing

namespace {

// The date as the SciDAC libraries write it, in UTC.
std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y UTC", &utc);
  return text;
}

// The records of a file, laid out one after another from offset 0.
class LimeLayout {
 public:
  // Appends a record of data; its header, data and padding go to bytes.
  void add(const std::string& type, const std::string& data, bool mb, bool me, std::string& bytes) {
    const LimeRecord& r = add(type, (long long)data.size(), mb, me);
    bytes += limeRecordHeader(type, r.bytes, mb, me) + data + limePadding(r.bytes);
  }
  // Appends a record of bytes bytes, whose data its writer writes.
  const LimeRecord& add(const std::string& type, long long bytes, bool mb, bool me) {
    LimeRecord r;
    r.index = (int)records.size();
    r.header_offset = end;
    r.data_offset = end + kLimeHeaderBytes;
    r.bytes = bytes;
    r.message_begin = mb;
    r.message_end = me;
    r.type = type;
    end = r.data_offset + bytes + (long long)limePadding(bytes).size();
    records.push_back(r);
    return records.back();
  }
  std::vector<LimeRecord> records;
  long long end = 0;
};

// An XML text as the SciDAC libraries store it: with a NUL counted in its
// length.
std::string xmlRecord(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body + std::string(1, '\0');
}

std::string element(const std::string& tag, const std::string& value) {
  return "<" + tag + ">" + value + "</" + tag + ">";
}

template <class vobj>
void writeConfiguration(const Lattice<vobj>& U, IldgField& field, const std::string& file) {
  NorlBase* norl = U._norl;
  NORL_CHECK_SAYING(norl->_ndimension == 4, kSource,
                    fileMessage(file, "an ILDG configuration is four-dimensional, the layout has " +
                                          std::to_string(norl->_ndimension) + " dimensions"));
  NORL_CHECK_SAYING(field.precision == 32 || field.precision == 64, kSource,
                    fileMessage(file, "cannot write precision " + std::to_string(field.precision) + " (use 32 or 64)"));
  if (field.date.empty()) field.date = nowText();
  // One file on every process: rank 0's date.
  if (norl->_nprocesses > 1) {
    std::vector<std::string> date = {field.date};
    broadcastTexts(norl, date);
    field.date = date[0];
  }
  const bool date_fits =
      field.date.find_first_of("<&") == std::string::npos && field.date.find('\0') == std::string::npos;
  NORL_CHECK_SAYING(date_fits, kSource, fileMessage(file, "a date with '<', '&' or a NUL does not fit in XML"));

  const bool doubles = field.precision == 64;
  field.format = "ildg";
  field.binary_type = "ildg-binary-data";
  for (int d = 0; d < 4; d++) field.dimension[d] = norl->_fdimensions[d];
  const std::vector<int>& dims = norl->_fdimensions;

  std::string dims_text;
  for (int d = 0; d < 4; d++) dims_text += std::to_string(dims[d]) + " ";
  const std::string letter = doubles ? "D" : "F";
  LimeLayout layout;
  std::string head;
  layout.add("scidac-private-file-xml",
             xmlRecord("<scidacFile>" + element("version", "1.1") + element("spacetime", "4") +
                       element("dims", dims_text) + element("volfmt", "0") + "</scidacFile>"),
             true, false, head);
  layout.add("scidac-file-xml", xmlRecord("<norlGaugeFile>" + element("creator", "Norl") + "</norlGaugeFile>"), false,
             true, head);
  layout.add("scidac-private-record-xml",
             xmlRecord("<scidacRecord>" + element("version", "1.1") + element("date", field.date) +
                       element("recordtype", "0") + element("datatype", "USQCD_" + letter + "3_ColorMatrix") +
                       element("precision", letter) + element("colors", "3") + element("spins", "1") +
                       element("typesize", doubles ? "144" : "72") + element("datacount", "4") + "</scidacRecord>"),
             true, false, head);
  layout.add("scidac-record-xml",
             xmlRecord("<norlGaugeConfiguration>" + element("sequence_number", std::to_string(field.sequence_number)) +
                       "</norlGaugeConfiguration>"),
             false, false, head);
  layout.add("ildg-format",
             xmlRecord("<ildgFormat xmlns=\"http://www.lqcd.org/ildg\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:schemaLocation=\"http://www.lqcd.org/ildg http://www.lqcd.org/ildg/filefmt.xsd\">" +
                       element("version", "1.0") + element("field", "su3gauge") +
                       element("precision", std::to_string(field.precision)) + element("lx", std::to_string(dims[0])) +
                       element("ly", std::to_string(dims[1])) + element("lz", std::to_string(dims[2])) +
                       element("lt", std::to_string(dims[3])) + "</ildgFormat>"),
             false, false, head);
  const long long sites = (long long)dims[0] * dims[1] * dims[2] * dims[3];
  const LimeRecord binary = layout.add("ildg-binary-data", sites * 4 * 18 * (field.precision / 8), false, false);
  head += limeRecordHeader(binary.type, binary.bytes, false, false);
  field.data_offset = binary.data_offset;
  field.data_bytes = binary.bytes;

  ReplacingFile out(norl, file, kOutputReports);
  out.write(head.data(), head.size());
  const NerscBlock block(norl);
  ScidacChecksum local;
  const int word = nerscNumberFormat(doubles ? "IEEE64BIG" : "IEEE32BIG").reversedWordBytes();
  forNerscRecord(3, doubles, [&](auto type) {
    typedef typename decltype(type)::record fobj;
    writeNerscRecords<fobj>(U, out, field.data_offset, word, [&](const fobj* records, int count, int first) {
      local.merge(recordsChecksum(records, count, first, block, dims));
    });
  });
  field.checksum = scidacGlobalChecksum(norl, local);
  field.has_checksum = true;

  std::string tail = limePadding(binary.bytes);
  layout.add(
      "scidac-checksum",
      xmlRecord("<scidacChecksum>" + element("version", "1.0") + element("suma", scidacSumText(field.checksum.suma)) +
                element("sumb", scidacSumText(field.checksum.sumb)) + "</scidacChecksum>"),
      false, true, tail);
  out.writeAt((long)(binary.data_offset + binary.bytes), tail.data(), tail.size());
  out.commit();
  field.records = layout.records;
  field.has_sequence_number = true;
}

}  // namespace

void writeIldgConfiguration(const QCD::LatticeGaugeField& U, IldgField& field, const std::string& file) {
  writeConfiguration(U, field, file);
}
void writeIldgConfiguration(const QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file) {
  writeConfiguration(U, field, file);
}

}  // namespace Norl
