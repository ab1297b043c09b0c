/*
 * Implements the process-wide Env with direct system calls: localtime_r for the clock, write and
 * writev on the standard descriptors, an ioctl for the terminal width. The two helpers repeat
 * their call until all bytes are out or an error other than an interruption ends them. No stdio
 * buffer is involved, so output needs no flush.
 */
#include "tools/system/env.h"

#include <sys/ioctl.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace jss::tools::system {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write() may take only part of the text; the next round sends the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// A vector of buffers written whole: one writev, then the rest of a partial
// write, if any.
void WriteAllV(int fd, struct iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Drop the buffers that went out whole, then advance inside the one that was cut. With parts
    // of 5 and 1 bytes and n = 5, the first is dropped, n becomes 0 and the line feed is left for
    // another writev. The caller's array is changed on the way.
    while (count > 0 && static_cast<size_t>(n) >= parts->iov_len) {
      n -= static_cast<ssize_t>(parts->iov_len);
      ++parts, --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + n;
      parts->iov_len -= static_cast<size_t>(n);
    }
  }
}

class PosixEnv final : public Env {
 public:
  LocalTime Now() override {
    time_t now = ::time(nullptr);
    struct tm tm_local;
    ::localtime_r(&now, &tm_local);
    LocalTime t;
    // struct tm counts years from 1900 and months from 0.
    t.year = tm_local.tm_year + 1900;
    t.month = tm_local.tm_mon + 1;
    t.day = tm_local.tm_mday;
    t.hour = tm_local.tm_hour;
    t.minute = tm_local.tm_min;
    t.second = tm_local.tm_sec;
    t.weekday = tm_local.tm_wday;
    t.utc_offset_seconds = tm_local.tm_gmtoff;
    return t;
  }

  void WriteStdout(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
  void WriteStderr(std::string_view text) override { WriteAll(STDERR_FILENO, text); }
  void WriteStdoutLine(std::string_view text) override {
    // iovec has no const form; writev only reads the buffers, so casting const away is harmless.
    struct iovec parts[] = {{const_cast<char*>(text.data()), text.size()},
                            {const_cast<char*>("\n"), 1}};
    WriteAllV(STDOUT_FILENO, parts, 2);
  }

  const char* GetEnv(const char* name) override { return std::getenv(name); }

  int TerminalWidth() override {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }
};

}  // namespace

Env& Env::Default() {
  // Built on first use, and the language makes that initialisation thread-safe.
  static PosixEnv env;
  return env;
}

}  // namespace jss::tools::system
