// One run at a time in a working folder: an advisory lock on a file there,
// which the kernel releases when the holder ends, however it ends.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::tools::files {

class RunLock {
 public:
  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) = delete;
  RunLock(const RunLock&) = delete;

  // Takes the lock on `path` (created with mode 0644 if missing, never
  // through a link) without waiting, and writes `holder` into the file for
  // a run that finds it taken. Fails with "lock <path>: <cause>" when the
  // file cannot be made, locked or written (a full disk, a read-only
  // folder), or, when another run holds it, with that run's holder text.
  struct Taken {
    std::string holder;  // what the running one wrote
  };
  static std::variant<RunLock, Taken, system::Error> Acquire(system::Env& env,
                                                             const std::string& path,
                                                             const std::string& holder);

 private:
  explicit RunLock(std::unique_ptr<system::WritableFile> file) : file_(std::move(file)) {}
  // The system's cause in a file error's text.
  static std::string Cause(const system::Error& error);

  std::unique_ptr<system::WritableFile> file_;  // open while the lock is held
};

}  // namespace jss::tools::files
