// The test Env with files that fail on purpose, in the manner of LevelDB's
// fault-injecting Env: a write to a chosen file fails after so many bytes or
// at its Nth write, or its open fails, with a chosen errno, from the moment
// the test arms it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fake_env.h"

namespace jss::testing {

struct FileFault {
  std::string path;  // the file's name ends so ("output.log", "jira-staff-sync.state.tmp")
  enum class Kind { kOpen, kWrite } kind = Kind::kWrite;
  int err = 0;
  // kWrite: the first write that would take the file's writes (since the
  // fault was armed) past this many bytes fails; it writes what fits, as a
  // full disk does.
  size_t after_bytes = 0;
  // Whether the fault acts now; always when not given.
  std::function<bool()> armed;
  // Bytes written to the file (all its opens together) since it was armed.
  size_t written = 0;
};

class FaultyEnv : public FakeEnv {
 public:
  std::vector<FileFault> faults;
  // How many writes and opens failed, to see that a fault was reached.
  std::atomic<int> failed{0};

  // What a write of `size` bytes to `shown` may write: all of it (nullopt),
  // or only the first bytes before its fault's errno.
  struct Cut {
    size_t fits;
    int err;
  };
  std::optional<Cut> CutOf(const std::string& shown, size_t size);

  // Whether the console showed a line holding `text` (any thread).
  bool Seen(std::string_view text) {
    std::lock_guard<std::mutex> lock(console_);
    return out.find(text) != std::string::npos;
  }
  void WriteStdout(std::string_view text) override {
    std::lock_guard<std::mutex> lock(console_);
    out += text;
  }
  void WriteStdoutLine(std::string_view text) override {
    std::lock_guard<std::mutex> lock(console_);
    out += text;
    out += '\n';
  }

  std::unique_ptr<tools::system::WritableFile> OpenAppend(
      const std::string& path, mode_t mode, std::optional<tools::system::Error>* error) override;
  std::unique_ptr<tools::system::WritableFile> CreateTemporary(
      std::string* path, const std::string& shown, mode_t mode,
      std::optional<tools::system::Error>* error) override;
  std::unique_ptr<tools::system::WritableFile> OpenLockFile(
      const std::string& path, mode_t mode, std::optional<tools::system::Error>* error) override;

 private:
  // The fault of `shown`, armed now, if any.
  const FileFault* FaultOf(const std::string& shown, FileFault::Kind kind);
  std::unique_ptr<tools::system::WritableFile> Wrap(std::unique_ptr<tools::system::WritableFile> f,
                                                    const std::string& shown);
  friend class FaultyFile;
  std::mutex mutex_;
  std::mutex console_;
};

}  // namespace jss::testing
