#include "tools/files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace jss::tools::files {

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<RunLock, RunLock::Taken, system::Error> RunLock::Acquire(const std::string& path,
                                                                      const std::string& holder) {
  // O_NOFOLLOW: a link planted in the working folder must not make the run
  // write into another file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return system::PathError("lock", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return system::PathError("lock", path, err);
    }
    std::string text(512, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return Taken{text};
  }
  // The holder's own words, for the next run that finds the lock taken; a
  // failure here costs only that text.
  if (::ftruncate(fd, 0) == 0) {
    const std::string line = holder + "\n";
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, line.data(), line.size(), 0);
  }
  return RunLock(fd);
}

}  // namespace jss::tools::files
