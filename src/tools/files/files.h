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

// A file open for reading; closes itself.
class InputFile {
 public:
  // On failure the file is not open and the error reads "open <path>: <cause>".
  static InputFile Open(const std::string& path, std::optional<system::Error>* error);
  InputFile(InputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // Reads everything from the current position. A folder opens without
  // complaint and fails here: "read <path>: is a directory".
  std::optional<system::Error> ReadAll(std::string* data);

 private:
  InputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Reads the whole file; the error is the one of Open or ReadAll.
struct FileContents {
  std::string data;
  std::optional<system::Error> error;
};
FileContents ReadWholeFile(const std::string& path);

}  // namespace jss::tools::files
