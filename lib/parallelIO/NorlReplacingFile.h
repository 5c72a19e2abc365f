// NorlReplacingFile.h: the output file of the library's writers, replaced
// whole or not at all, and the pieces its writers and their readers share.
//
//   ReplacingFile(norl, file, reports)   a temporary file next to file that
//                                        replaces it on commit()
//   ReplacingFileReports                 the assertion reports of its three
//                                        failures, chosen by each writer
//   fileMessage(file, problem)           "program: file: problem", control
//                                        characters of the problem as \xNN:
//                                        the form of every message about a
//                                        file
//   notRegularFile(path, directory_too)  what a path names when it is there
//                                        and is not a regular file ("a FIFO",
//                                        "a directory" when directory_too),
//                                        or "": a regular file, or nothing
//   errnoText(err)                       strerror(err), "unknown reason" for 0
//   hex32(value)                         eight lower-case hexadecimal digits,
//                                        as the files' checksums are written
//   broadcastTexts(norl, texts)          rank 0's texts on every process
//   agreedProblem(norl, problem)         the problem of the lowest-numbered
//                                        process that has one ("" for none),
//                                        on every process
//
// The last two are collective: every process of the layout calls them and
// gets the same answer, so that a failure any process meets stops all of
// them with the same message.
//
// A ReplacingFile is built by every process together. Rank 0 resolves a
// symbolic link to the file it names, refuses a target that is there and is
// not a regular file (a FIFO or a device is not replaced by a file), makes
// "<target>.writing.XXXXXX" next to it, writes into it, and on commit()
// gives it the target's permissions (or those of a new file), syncs it and
// renames it over the target. A failed or interrupted write leaves an
// existing target as it was; a failure removes the temporary file and stops
// every process with rank 0's message, or the first failing process's for
// the writes of writeShared and the problems given to refuse, then the
// writer's report.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Norl_assert.h"
#include "Norl_layout.h"

namespace Norl {

std::string fileMessage(const std::string& file, const std::string& problem);
std::string notRegularFile(const std::string& path, bool directory_too);
std::string errnoText(int err);
std::string hex32(uint32_t value);

void broadcastTexts(NorlBase* norl, std::vector<std::string>& texts);
std::string agreedProblem(NorlBase* norl, const std::string& problem);

// The reports after the messages "not a regular file (KIND): will not
// replace it", "cannot open for writing: REASON" and "write failed: REASON".
struct ReplacingFileReports {
  AssertSite not_regular, not_opened, not_written;
};

class ReplacingFile {
 public:
  // Collective; stops every process when the target is not a regular file or
  // the temporary file cannot be made.
  ReplacingFile(NorlBase* norl, const std::string& file, const ReplacingFileReports& reports);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Rank 0's writes, at the end or at an offset; the other processes' are
  // none. A failure is kept for commit().
  void write(const void* data, size_t bytes);
  void writeAt(long offset, const void* data, size_t bytes);

  // Collective: rank 0's writes so far flushed, then every process writes
  // into the temporary file through write_by_name(name), which returns the
  // same problem on every process, or "" (an MPI-IO block write, say).
  template <class WriteByName>
  void writeShared(WriteByName write_by_name) {
    std::string problem = agreedProblem(norl_, flushed() ? "" : errnoText(error_));
    if (problem.empty()) problem = write_by_name(shared_name_);
    shared_problem_ = problem;
  }

  // Collective: a problem any process has with what it gives the file ("" for
  // none); commit() then stops every process with the lowest-numbered
  // process's, as it does for a failed write.
  void refuse(const std::string& problem);

  // Collective: flushed, on disk, in place of the target; or every process
  // stops.
  void commit();

 private:
  bool flushed();
  void share(std::string& text);  // rank 0's text on every process
  void discard();
  NorlBase* norl_;
  std::string file_;
  ReplacingFileReports reports_;
  std::string target_, temporary_, shared_name_, shared_problem_;
  mode_t mode_ = 0644;
  FILE* out_ = nullptr;
  int error_ = 0;
};

}  // namespace Norl
