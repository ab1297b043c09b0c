// One run at a time in a working folder: an advisory lock on a file there,
// which the kernel releases when the holder ends, however it ends.
#pragma once

#include <string>
#include <variant>

#include "tools/system/sys_error.h"

namespace jss::tools::files {

class RunLock {
 public:
  RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RunLock& operator=(RunLock&&) = delete;
  RunLock(const RunLock&) = delete;
  ~RunLock();

  // Takes the lock on `path` (created with mode 0644 if missing) without
  // waiting, and writes `holder` into the file for a run that finds it
  // taken. Fails with "lock <path>: <cause>" when the file cannot be used,
  // or, when another run holds it, with that run's holder text.
  struct Taken {
    std::string holder;  // what the running one wrote
  };
  static std::variant<RunLock, Taken, system::Error> Acquire(const std::string& path,
                                                             const std::string& holder);

 private:
  explicit RunLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace jss::tools::files
