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

FileContents ReadWholeFile(const std::string& path) {
  FileContents result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = system::PathError("open", path, errno);
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    result.data.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = system::PathError("read", path, errno);
      result.data.clear();
      break;
    }
    if (n == 0) break;
    result.data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return result;
}

}  // namespace jss::tools::files
