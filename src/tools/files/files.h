// File system helpers shared by the settings loader, the run log and the
// staff run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "tools/system/sys_error.h"

namespace jss::tools::files {

// Whether `path`, with white space at both ends removed, names an existing
// object (following symbolic links). Only "does not exist" yields false with
// that error; any other failure to look, such as a folder without search
// permission, yields true and no error, so that the caller goes on to open
// the path and reports the real cause. An empty path does not exist.
struct PathStatus {
  bool exists;
  std::optional<system::Error> error;
};
PathStatus PathExist(std::string_view path);

// Creates `path` and every missing folder above it with `mode` (before the
// umask). An existing folder is no failure. The error names the first
// component that could not be made: "mkdir ./logs: permission denied".
std::optional<system::Error> MkdirAll(const std::string& path, mode_t mode);

// Reads the whole file. Errors read "open <path>: <cause>" or
// "read <path>: <cause>" (a folder opens and fails at the first read).
struct FileContents {
  std::string data;
  std::optional<system::Error> error;
};
FileContents ReadWholeFile(const std::string& path);

}  // namespace jss::tools::files
