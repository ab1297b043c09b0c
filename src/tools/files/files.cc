#include "tools/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/text/utf8.h"

namespace jss::tools::files {

PathStatus PathExist(std::string_view path) {
  const std::string trimmed(text::TrimSpace(path));
  struct stat st;
  if (::stat(trimmed.c_str(), &st) == 0) return {true, std::nullopt};
  if (errno == ENOENT) return {false, system::PathError("stat", trimmed, ENOENT)};
  return {true, std::nullopt};
}

std::optional<system::Error> MkdirAll(const std::string& path, mode_t mode) {
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    size_t end = slash == std::string::npos ? path.size() : slash;
    pos = end + 1;
    if (end == 0) continue;  // the root of an absolute path
    const std::string prefix = path.substr(0, end);
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      struct stat st;
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return system::PathError("mkdir", prefix, ENOTDIR);
    }
    return system::PathError("mkdir", prefix, err);
  }
  return std::nullopt;
}

InputFile InputFile::Open(const std::string& path, std::optional<system::Error>* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *error = system::PathError("open", path, errno);
  return InputFile(fd, path);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<system::Error> InputFile::ReadAll(std::string* data) {
  data->clear();
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Read straight into the final buffer: no second copy of a large file.
    data->resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    while (filled < data->size()) {
      const ssize_t n = ::read(fd_, data->data() + filled, data->size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        data->clear();
        return system::PathError("read", path_, errno);
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    data->resize(filled);
    if (filled < static_cast<size_t>(st.st_size)) return std::nullopt;  // the file shrank
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      data->clear();
      return system::PathError("read", path_, errno);
    }
    if (n == 0) return std::nullopt;
    data->append(buffer, static_cast<size_t>(n));
  }
}

FileContents ReadWholeFile(const std::string& path) {
  FileContents result;
  InputFile file = InputFile::Open(path, &result.error);
  if (!result.error) result.error = file.ReadAll(&result.data);
  return result;
}

}  // namespace jss::tools::files
