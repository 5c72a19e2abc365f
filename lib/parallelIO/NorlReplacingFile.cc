#include "parallelIO/NorlReplacingFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Norl {

std::string fileMessage(const std::string& file, const std::string& problem) {
  std::string message = std::string(program_invocation_short_name) + ": " + file + ": ";
  for (unsigned char c : problem) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      message += escaped;
    } else {
      message += (char)c;
    }
  }
  return message;
}

std::string notRegularFile(const std::string& path, bool directory_too) {
  struct stat s;
  if (stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode)) return "";
  if (S_ISDIR(s.st_mode)) return directory_too ? "a directory" : "";
  if (S_ISFIFO(s.st_mode)) return "a FIFO";
  if (S_ISCHR(s.st_mode)) return "a character device";
  if (S_ISBLK(s.st_mode)) return "a block device";
  if (S_ISSOCK(s.st_mode)) return "a socket";
  return "not a file";
}

std::string errnoText(int err) { return err ? std::strerror(err) : "unknown reason"; }

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", value);
  return text;
}

// Each text as its length and its bytes, in one message.
void broadcastTexts(NorlBase* norl, std::vector<std::string>& texts) {
  std::string packed;
  if (norl->_rank == 0)
    for (const std::string& text : texts) {
      const int64_t length = (int64_t)text.size();
      packed.append(reinterpret_cast<const char*>(&length), sizeof(length));
      packed += text;
    }
  int bytes = (int)packed.size();
  norl->Broadcast(0, &bytes, sizeof(bytes));
  packed.resize(bytes);
  norl->Broadcast(0, &packed[0], bytes);
  if (norl->_rank == 0) return;
  texts.clear();
  for (size_t at = 0; at + sizeof(int64_t) <= packed.size();) {
    int64_t length;
    std::memcpy(&length, packed.data() + at, sizeof(length));
    at += sizeof(length);
    texts.push_back(packed.substr(at, length));
    at += length;
  }
}

std::string agreedProblem(NorlBase* norl, const std::string& problem) {
  std::vector<int64_t> failed(norl->_nprocesses, 0);
  failed[norl->_rank] = !problem.empty();
  norl->GlobalSumVector(failed.data(), (int)failed.size());
  for (int rank = 0; rank < norl->_nprocesses; rank++)
    if (failed[rank]) {
      std::string text = problem;
      int length = (int)text.size();
      norl->Broadcast(rank, &length, sizeof(length));
      text.resize(length);
      norl->Broadcast(rank, &text[0], length);
      return text;
    }
  return "";
}

ReplacingFile::ReplacingFile(NorlBase* norl, const std::string& file, const ReplacingFileReports& reports)
    : norl_(norl), file_(file), reports_(reports) {
  std::string kind;
  if (norl->_rank == 0) {
    // Through a symbolic link to the file it names.
    if (char* real = realpath(file.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    } else {
      target_ = file;
    }
    kind = notRegularFile(target_, true);
  }
  share(kind);
  const bool replaceable = kind.empty();
  NORL_ASSERT_SAYING(replaceable, fileMessage(file, "not a regular file (" + kind + "): will not replace it"),
                     reports_.not_regular);
  int err = 0;
  if (norl->_rank == 0) {
    struct stat existing;
    if (stat(target_.c_str(), &existing) == 0) {
      mode_ = existing.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode_ = 0666 & ~mask;
    }
    std::vector<char> name(target_.begin(), target_.end());
    const std::string suffix = ".writing.XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    errno = 0;
    const int fd = mkstemp(name.data());
    err = errno;
    if (fd >= 0) {
      temporary_ = name.data();
      out_ = fdopen(fd, "wb");
      if (!out_) close(fd);
    }
    if (!out_) discard();
  }
  bool opened = out_ != nullptr;
  std::string not_opened = opened ? "" : "cannot open for writing: " + errnoText(err);
  share(not_opened);
  opened = not_opened.empty();
  NORL_ASSERT_SAYING(opened, fileMessage(file, not_opened), reports_.not_opened);
  shared_name_ = temporary_;
  share(shared_name_);
}

ReplacingFile::~ReplacingFile() {
  if (out_) fclose(out_);
  discard();
}

void ReplacingFile::write(const void* data, size_t bytes) {
  if (out_ && !error_ && std::fwrite(data, 1, bytes, out_) != bytes) error_ = errno ? errno : EIO;
}

void ReplacingFile::writeAt(long offset, const void* data, size_t bytes) {
  if (out_ && !error_ && std::fseek(out_, offset, SEEK_SET) != 0) error_ = errno;
  write(data, bytes);
}

bool ReplacingFile::flushed() {
  if (out_ && !error_ && std::fflush(out_) != 0) error_ = errno;
  return !error_;
}

void ReplacingFile::refuse(const std::string& problem) {
  const std::string agreed = agreedProblem(norl_, problem);
  if (shared_problem_.empty()) shared_problem_ = agreed;
}

void ReplacingFile::commit() {
  if (out_) {
    if (!error_ && std::fflush(out_) != 0) error_ = errno;
    if (!error_ && fchmod(fileno(out_), mode_) != 0) error_ = errno;
    if (!error_ && fsync(fileno(out_)) != 0) error_ = errno;
    if (std::fclose(out_) != 0 && !error_) error_ = errno;
    out_ = nullptr;
    if (!error_ && shared_problem_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) error_ = errno;
    if (!error_ && shared_problem_.empty()) temporary_.clear();
  }
  std::string problem = shared_problem_.empty() ? (error_ ? errnoText(error_) : "") : shared_problem_;
  share(problem);
  const bool written = problem.empty();
  if (!written) discard();
  NORL_ASSERT_SAYING(written, fileMessage(file_, "write failed: " + problem), reports_.not_written);
}

void ReplacingFile::share(std::string& text) {
  if (norl_->_nprocesses == 1) return;
  std::vector<std::string> texts(1, text);
  broadcastTexts(norl_, texts);
  text = texts[0];
}

void ReplacingFile::discard() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace Norl
