/*
 * Makes chosen opens and writes fail with a chosen errno and passes the rest on to the real files.
 * Each open asks FaultOf first, and a file that does open is wrapped in a FaultyFile, whose Append
 * asks CutOf how much may be written. The byte counts are kept in the env's faults and not in the
 * file, so they carry on when a file is opened again. A FaultyFile refers back to its env, which
 * must outlive it.
 */
#include "faulty_env.h"

#include <unistd.h>

#include "tools/system/sys_error.h"

namespace jss::testing {
namespace {

using tools::system::Error;
using tools::system::PathError;
using tools::system::WritableFile;

// The size check comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// A real file whose writes fail once its fault is armed and the disk's
// bytes run out.
class FaultyFile final : public WritableFile {
 public:
  FaultyFile(std::unique_ptr<WritableFile> file, std::string shown, FaultyEnv& env)
      : file_(std::move(file)), shown_(std::move(shown)), env_(env) {}

  std::optional<Error> Append(std::string_view data) override {
    if (auto cut = env_.CutOf(shown_, data.size())) {
      // The part that fits reaches the real file before the error is returned. The outcome of this
      // short write is ignored, as the scripted errno is reported either way.
      if (cut->fits) file_->Append(data.substr(0, cut->fits));
      return PathError("write", shown_, cut->err);
    }
    return file_->Append(data);
  }
  std::optional<Error> Sync() override { return file_->Sync(); }
  // Truncating does not give back bytes already counted against a fault.
  std::optional<Error> Truncate() override { return file_->Truncate(); }
  std::optional<Error> Close() override { return file_->Close(); }
  int fd() const override { return file_->fd(); }

 private:
  std::unique_ptr<WritableFile> file_;
  const std::string shown_;
  FaultyEnv& env_;
};

std::optional<FaultyEnv::Cut> FaultyEnv::CutOf(const std::string& shown, size_t size) {
  // armed is called with this mutex held. It may use Seen, which takes the other mutex, but must
  // not open or write files through this env.
  std::lock_guard<std::mutex> lock(mutex_);
  for (FileFault& f : faults) {
    if (f.kind != FileFault::Kind::kWrite || !EndsWith(shown, f.path)) continue;
    if (f.armed && !f.armed()) continue;
    // With after_bytes 10 and 6 written, a write of 3 passes and makes 9. A following write of 4
    // would make 13, so 1 byte fits and the write fails; after that every non-empty write fails
    // with 0 bytes. The first matching armed fault decides, and later ones for the same file are
    // neither asked nor counted.
    if (f.written + size <= f.after_bytes) {
      f.written += size;
      return std::nullopt;
    }
    const size_t fits = f.after_bytes > f.written ? f.after_bytes - f.written : 0;
    f.written += fits;
    ++failed;
    return Cut{fits, f.err};
  }
  return std::nullopt;
}

// The pointer leads into faults and is used after the lock is released, so the test must not
// change that list while files are being opened.
const FileFault* FaultyEnv::FaultOf(const std::string& shown, FileFault::Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const FileFault& f : faults) {
    if (f.kind == kind && EndsWith(shown, f.path) && (!f.armed || f.armed())) return &f;
  }
  return nullptr;
}

std::unique_ptr<WritableFile> FaultyEnv::Wrap(std::unique_ptr<WritableFile> file,
                                              const std::string& shown) {
  // A failed open stays null for the caller to see; FaultyFile uses its file without checking it.
  if (!file) return file;
  return std::make_unique<FaultyFile>(std::move(file), shown, *this);
}

std::unique_ptr<WritableFile> FaultyEnv::OpenAppend(const std::string& path, mode_t mode,
                                                    std::optional<Error>* error) {
  if (const FileFault* f = FaultOf(path, FileFault::Kind::kOpen)) {
    ++failed;
    *error = PathError("open", path, f->err);
    return nullptr;
  }
  return Wrap(Env::OpenAppend(path, mode, error), path);
}

std::unique_ptr<WritableFile> FaultyEnv::CreateTemporary(std::string* path,
                                                         const std::string& shown, mode_t mode,
                                                         std::optional<Error>* error) {
  // Matched by the shown name and not by the temporary path, which is left untouched when the
  // fault acts.
  if (const FileFault* f = FaultOf(shown, FileFault::Kind::kOpen)) {
    ++failed;
    *error = PathError("open", shown, f->err);
    return nullptr;
  }
  return Wrap(Env::CreateTemporary(path, shown, mode, error), shown);
}

std::unique_ptr<WritableFile> FaultyEnv::OpenLockFile(const std::string& path, mode_t mode,
                                                      std::optional<Error>* error) {
  // Uses the same fault kind as the other opens, but the error names the operation "lock".
  if (const FileFault* f = FaultOf(path, FileFault::Kind::kOpen)) {
    ++failed;
    *error = PathError("lock", path, f->err);
    return nullptr;
  }
  return Wrap(Env::OpenLockFile(path, mode, error), path);
}

}  // namespace jss::testing
