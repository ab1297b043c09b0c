// File system helpers shared by the settings loader, the run log and the
// staff run.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/system/env.h"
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

// Creates the folder `path` with `mode` (before the umask). A folder that
// exists already is no failure; anything else in its place is: "mkdir logs:
// not a directory".
std::optional<system::Error> Mkdir(const std::string& path, mode_t mode);

// Creates `path` and every missing folder above it with `mode` (before the
// umask). An existing folder is no failure. The error names the first
// component that could not be made: "mkdir ./logs: permission denied".
std::optional<system::Error> MkdirAll(const std::string& path, mode_t mode);

// Memory for the bytes of a large file. It comes straight from the kernel
// in huge pages where it can: filling 150 MB page by page costs more page
// faults than the reading itself.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(size_t capacity);
  Bytes(Bytes&& other) noexcept { *this = std::move(other); }
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void set_size(size_t size) { size_ = size; }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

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
  std::optional<system::Error> ReadAll(Bytes* data);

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

// Writes `text` to `path` whole or not at all, through `env`: a temporary
// file of a unique name beside it, made exclusively, synced, renamed into
// place, the folder synced after. The error reads like the system's: "open
// <path>.tmp: permission denied", "write <path>.tmp: no space left on
// device". `mode` is the file's mode, whatever the umask.
std::optional<system::Error> WriteFileAtomically(system::Env& env, const std::string& path,
                                                 const std::string& text, mode_t mode = 0644);

}  // namespace jss::tools::files
