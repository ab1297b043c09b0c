/*
 * Carries out Env on POSIX system calls. The clock, the streams and the terminal belong to
 * PosixEnv, while the file operations are bodies of Env itself, so a derived Env has real files
 * unless it overrides them. An open yields a PosixFile that owns its descriptor, or nullptr with
 * the cause in *error. Console writes carry on after a partial write and drop failures; a log
 * append treats a partial write as a failure.
 */
#include "tools/system/env.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace jss::tools::system {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// A vector of buffers written whole: one writev, then the rest of a partial
// write, if any.
void WriteAllV(int fd, struct iovec* parts, int count) {
  // Advances through `parts` in place, so the caller's array is used up. With "hello" and a line
  // feed, a writev of 3 bytes leaves "lo" and the line feed for the next round.
  while (count > 0) {
    ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Drops the buffers written whole; an empty one goes too, since 0 >= 0. What is left of n is
    // the offset into the first unfinished buffer.
    while (count > 0 && static_cast<size_t>(n) >= parts->iov_len) {
      n -= static_cast<ssize_t>(parts->iov_len);
      ++parts, --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + n;
      parts->iov_len -= static_cast<size_t>(n);
    }
  }
}

class PosixFile final : public WritableFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::optional<Error> Append(std::string_view data) override {
    // Only an interrupted call that wrote nothing is repeated, so the data never reaches the file
    // twice.
    ssize_t n;
    do {
      n = ::write(fd_, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return PathError("write", path_, errno);
    // The rest would land later, after another run's line: a failure.
    if (static_cast<size_t>(n) < data.size()) return PathError("write", path_, ENOSPC);
    return std::nullopt;
  }
  std::optional<Error> Sync() override {
    if (::fsync(fd_) != 0) return PathError("sync", path_, errno);
    return std::nullopt;
  }
  std::optional<Error> Truncate() override {
    // ftruncate leaves the file offset where it was; without the lseek, the next write to a file
    // not opened for appending would leave a gap of zero bytes at its start.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) {
      return PathError("truncate", path_, errno);
    }
    return std::nullopt;
  }
  std::optional<Error> Close() override {
    const int fd = fd_;
    // Cleared before the close, even one that fails, so that the destructor cannot close a number
    // that may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return PathError("close", path_, errno);
    return std::nullopt;
  }
  int fd() const override { return fd_; }

 private:
  int fd_;
  const std::string path_;
};

std::unique_ptr<WritableFile> Opened(int fd, const std::string& path, const char* op,
                                     std::optional<Error>* error) {
  // errno still holds the cause of the caller's open, so nothing that may change it can come
  // before this test. On success *error is left as it was.
  if (fd < 0) {
    *error = PathError(op, path, errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd, path);
}

class PosixEnv final : public Env {
 public:
  LocalTime Now() override {
    time_t now = ::time(nullptr);
    struct tm tm_local;
    ::localtime_r(&now, &tm_local);
    LocalTime t;
    // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    t.year = tm_local.tm_year + 1900;
    t.month = tm_local.tm_mon + 1;
    t.day = tm_local.tm_mday;
    t.hour = tm_local.tm_hour;
    t.minute = tm_local.tm_min;
    t.second = tm_local.tm_sec;
    t.weekday = tm_local.tm_wday;
    t.utc_offset_seconds = tm_local.tm_gmtoff;
    return t;
  }

  void WriteStdout(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
  void WriteStderr(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
  void WriteStdoutLine(std::string_view text) override {
    struct iovec parts[] = {{const_cast<char*>(text.data()), text.size()},
                            {const_cast<char*>("\n"), 1}};
    WriteAllV(STDOUT_FILENO, parts, 2);
  }

  const char* GetEnv(const char* name) override { return std::getenv(name); }

  bool OnJournal(int fd) override {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long dev = 0, ino = 0;
    char end = 0;
    // The %c catches trailing text: "8:1234" converts two fields and passes, "8:1234x" converts
    // three and is refused.
    if (std::sscanf(stream, "%llu:%llu%c", &dev, &ino, &end) != 2) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == dev &&
           static_cast<unsigned long long>(st.st_ino) == ino;
  }

  int TerminalWidth() override {
    struct winsize size {};
    // The ioctl fails when standard output is a pipe or a file, which gives the 0 for no terminal.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }
};

}  // namespace

std::unique_ptr<WritableFile> Env::OpenAppend(const std::string& path, mode_t mode,
                                              std::optional<Error>* error) {
  return Opened(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode), path,
                "open", error);
}

std::unique_ptr<WritableFile> Env::CreateTemporary(std::string* path, const std::string& shown,
                                                   mode_t mode, std::optional<Error>* error) {
  // Replaces the X's in *path itself, so the caller has the real name for a later Rename or
  // Remove.
  const int fd = ::mkostemp(path->data(), O_CLOEXEC);
  if (fd < 0) {
    *error = PathError("open", shown, errno);
    return nullptr;
  }
  // The mode asked for, whatever the umask.
  if (::fchmod(fd, mode) != 0) {
    *error = PathError("chmod", shown, errno);
    ::close(fd);
    ::unlink(path->c_str());
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd, shown);
}

std::unique_ptr<WritableFile> Env::OpenLockFile(const std::string& path, mode_t mode,
                                                std::optional<Error>* error) {
  // O_NOFOLLOW: a link planted in the working folder must not make the run
  // write into another file.
  return Opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode), path,
                "lock", error);
}

std::optional<Error> Env::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return PathError("rename", from, errno);
  return std::nullopt;
}

void Env::Remove(const std::string& path) {
  ::unlink(path.c_str());
}

void Env::SyncFolder(const std::string& path) {
  // The folder is opened only to have a descriptor for fsync; a failure of either is passed over.
  if (const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

Env& Env::Default() {
  // Built at the first call, so initialisers that run before main() can use it too.
  static PosixEnv env;
  return env;
}

}  // namespace jss::tools::system
