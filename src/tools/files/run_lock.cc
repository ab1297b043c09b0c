#include "tools/files/run_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace jss::tools::files {

std::variant<RunLock, RunLock::Taken, system::Error> RunLock::Acquire(system::Env& env,
                                                                      const std::string& path,
                                                                      const std::string& holder) {
  std::optional<system::Error> error;
  std::unique_ptr<system::WritableFile> file = env.OpenLockFile(path, 0644, &error);
  if (!file) return *error;
  if (::flock(file->fd(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK) return system::PathError("lock", path, err);
    std::string text(512, '\0');
    const ssize_t n = ::pread(file->fd(), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return Taken{text};
  }
  // The holder's own words, for the next run that finds the lock taken. A
  // disk that cannot take these few bytes cannot take the run's records
  // either: the run ends here, before any request.
  if (auto failed = file->Truncate()) return system::Error{"lock " + path + ": " + Cause(*failed)};
  if (auto failed = file->Append(holder + "\n")) {
    return system::Error{"lock " + path + ": " + Cause(*failed)};
  }
  return RunLock(std::move(file));
}

std::string RunLock::Cause(const system::Error& error) {
  const size_t colon = error.text.rfind(": ");
  return colon == std::string::npos ? error.text : error.text.substr(colon + 2);
}

}  // namespace jss::tools::files
