/*
 * Wraps the system's file calls so that failures come back as error values naming the operation
 * and path. Reading goes through InputFile, which owns the descriptor, into Bytes, an anonymous
 * mapping that grows by doubling; the string overload and ReadWholeFile are built on that.
 * MkdirAll repeats Mkdir for each prefix of a path. WriteFileAtomically depends on its order:
 * write, sync, close, rename, then sync the folder.
 */
#include "tools/files/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "tools/text/utf8.h"

namespace jss::tools::files {

PathStatus PathExist(std::string_view path) {
  const std::string trimmed(text::TrimSpace(path));
  struct stat st;
  if (::stat(trimmed.c_str(), &st) == 0) return {true, std::nullopt};
  if (errno == ENOENT) return {false, system::PathError("stat", trimmed, ENOENT)};
  return {true, std::nullopt};
}

std::optional<system::Error> Mkdir(const std::string& path, mode_t mode) {
  // Looked at first: every record of a run makes sure of "logs", which is
  // there all but once.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return system::PathError("mkdir", path, ENOTDIR);
  }
  if (::mkdir(path.c_str(), mode) == 0) return std::nullopt;
  // Saved at once, because the stat() below may overwrite errno.
  const int err = errno;
  if (err != EEXIST) return system::PathError("mkdir", path, err);
  // EEXIST after a failed stat() means something appeared in between, perhaps from another
  // process. A folder there is as good as our own.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return system::PathError("mkdir", path, ENOTDIR);
}

// Works from the left, one prefix per slash: "./logs/a" makes ".", "./logs", then "./logs/a".
// Doubled or trailing slashes only repeat a folder that already exists, and an empty path succeeds
// without doing anything.
std::optional<system::Error> MkdirAll(const std::string& path, mode_t mode) {
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    size_t end = slash == std::string::npos ? path.size() : slash;
    pos = end + 1;
    if (end == 0) continue;  // the root of an absolute path
    if (auto error = Mkdir(path.substr(0, end), mode)) return error;
  }
  return std::nullopt;
}

// `*error` is written only on failure and never cleared, so the caller passes it in empty.
InputFile InputFile::Open(const std::string& path, std::optional<system::Error>* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *error = system::PathError("open", path, errno);
  return InputFile(fd, path);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Bytes::Bytes(size_t capacity) : capacity_(capacity) {
  // mmap() refuses a length of zero, so an empty buffer has no mapping and data() is null.
  if (capacity_ == 0) return;
  void* p = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, capacity_, MADV_HUGEPAGE);  // a hint; fine to be refused
  data_ = static_cast<char*>(p);
}

// The old mapping is released first, and `other` is left empty so that its destructor unmaps
// nothing. The move constructor relies on this too, starting from null members.
Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Bytes::~Bytes() {
  if (data_) ::munmap(data_, capacity_);
}

std::optional<system::Error> InputFile::ReadAll(Bytes* out) {
  struct stat st;
  size_t capacity = 1 << 16;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<size_t>(st.st_size) + 1;  // one more byte sees the end at once
  }
  Bytes bytes(capacity);
  for (;;) {
    // Room must be left before each read: read() with a count of 0 returns 0, which would pass for
    // the end of the file. A 100-byte file gets 101 bytes, so its second read finds the end
    // without growing.
    if (bytes.size() == bytes.capacity()) {
      // The file grew, or its size was unknown.
      Bytes bigger(bytes.capacity() * 2);
      std::memcpy(bigger.data(), bytes.data(), bytes.size());
      bigger.set_size(bytes.size());
      bytes = std::move(bigger);
    }
    const ssize_t n = ::read(fd_, bytes.data() + bytes.size(), bytes.capacity() - bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *out = Bytes();
      return system::PathError("read", path_, errno);
    }
    if (n == 0) break;
    bytes.set_size(bytes.size() + static_cast<size_t>(n));
  }
  *out = std::move(bytes);
  return std::nullopt;
}

std::optional<system::Error> InputFile::ReadAll(std::string* data) {
  Bytes bytes;
  auto error = ReadAll(&bytes);
  // After a failed read the bytes are empty, so `data` is cleared and keeps no partial content.
  data->assign(bytes.view());
  return error;
}

FileContents ReadWholeFile(const std::string& path) {
  FileContents result;
  InputFile file = InputFile::Open(path, &result.error);
  if (!result.error) result.error = file.ReadAll(&result.data);
  return result;
}

std::optional<system::Error> WriteFileAtomically(system::Env& env, const std::string& path,
                                                 const std::string& text, mode_t mode) {
  // A name of its own, made exclusively: a file or link planted under a
  // fixed name cannot be written through.
  const std::string shown = path + ".tmp";
  std::string temporary = path + ".tmp.XXXXXX";
  std::optional<system::Error> error;
  std::unique_ptr<system::WritableFile> file = env.CreateTemporary(&temporary, shown, mode, &error);
  if (!file) return error;
  if (!error) error = file->Append(text);
  // Synced before the rename, so that `path` never names contents that have not reached the disk.
  if (!error) error = file->Sync();
  // Closed even after an earlier failure, whose error is kept as the first cause.
  if (auto closed = file->Close(); !error) error = closed;
  if (!error) {
    if (auto renamed = env.Rename(temporary, path)) {
      // Named as the file is shown everywhere else, not by its random name.
      const size_t at = renamed->text.find(temporary);
      if (at != std::string::npos) renamed->text.replace(at, temporary.size(), shown);
      error = renamed;
    }
  }
  if (error) {
    env.Remove(temporary);
    return error;
  }
  // The rename itself reaches the disk only with its folder.
  const size_t slash = path.rfind('/');
  // "logs/a.txt" syncs "logs/", "/a.txt" syncs "/", and a bare name syncs the current folder.
  env.SyncFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  return std::nullopt;
}

}  // namespace jss::tools::files
