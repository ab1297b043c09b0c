// The process's view of the outside world that tests replace: the local
// clock, the standard streams, the terminal, and every file the run writes.
// Everything that reads the time, writes to the console or writes a file
// goes through an Env, so that a test can fix the clock, capture the output
// and make any write fail (in the manner of LevelDB's Env).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/system/sys_error.h"

namespace jss::tools::system {

// A file open for writing. A failure reads like the system's: "write
// <path>: no space left on device".
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data` with one system call (at the end of a file opened
  // for appending): a write that takes less is a failure, never half a
  // line left for later.
  virtual std::optional<Error> Append(std::string_view data) = 0;
  virtual std::optional<Error> Sync() = 0;
  // Empties the file and writes from its start again.
  virtual std::optional<Error> Truncate() = 0;
  // Releases the file; a failure of the close counts (NFS reports late).
  virtual std::optional<Error> Close() = 0;
  // The descriptor, for a lock on it and for reading it; -1 once closed.
  virtual int fd() const = 0;
};

// A reading of the local clock, already broken down in the machine's time
// zone. Calendar arithmetic works on these fields, never on seconds, so that
// a change to or from daylight saving time cannot move a date.
struct LocalTime {
  int year = 1970;
  int month = 1;                // 1..12
  int day = 1;                  // 1..31
  int hour = 0;                 // 0..23
  int minute = 0;               // 0..59
  int second = 0;               // 0..60
  int weekday = 4;              // 0 = Sunday
  long utc_offset_seconds = 0;  // east of UTC is positive
};

class Env {
 public:
  virtual ~Env() = default;

  // The current local time.
  virtual LocalTime Now() = 0;

  // Writes the bytes at once, unbuffered. Failures are ignored: a closed
  // console must not stop a run.
  virtual void WriteStdout(std::string_view text) = 0;
  virtual void WriteStderr(std::string_view text) = 0;

  // Writes `text` and a line feed with a single system call, so that two
  // runs sharing one output file never interleave inside a line.
  virtual void WriteStdoutLine(std::string_view text) = 0;

  // Width of the terminal on standard output in columns, or 0 when standard
  // output is not a terminal.
  virtual int TerminalWidth() = 0;

  // A variable of the process environment that another program sets for
  // this one (systemd's CREDENTIALS_DIRECTORY); nullptr when unset.
  virtual const char* GetEnv(const char* /*name*/) { return nullptr; }

  // Whether descriptor `fd` (1 or 2) is the journal's stream: the device
  // and inode systemd names in JOURNAL_STREAM ("<dev>:<ino>"). Then a line
  // may start with its syslog priority ("<3>"), which the journal keeps.
  virtual bool OnJournal(int /*fd*/) { return false; }

  // The files the run writes: the run log, the lock, the state, the summary
  // and the metrics. The real ones by default; the errors read "open
  // <path>: <cause>" and so on.
  //
  // `path` opened for appending, created with `mode` if it is missing.
  virtual std::unique_ptr<WritableFile> OpenAppend(const std::string& path, mode_t mode,
                                                   std::optional<Error>* error);
  // A new file of a name made from `*path` ("….XXXXXX", filled in),
  // created exclusively with `mode` whatever the umask; its failures name
  // it `shown`.
  virtual std::unique_ptr<WritableFile> CreateTemporary(std::string* path, const std::string& shown,
                                                        mode_t mode, std::optional<Error>* error);
  // `path` opened to read and write, created with `mode` if missing, never
  // through a symbolic link: a file to hold a lock on.
  virtual std::unique_ptr<WritableFile> OpenLockFile(const std::string& path, mode_t mode,
                                                     std::optional<Error>* error);
  virtual std::optional<Error> Rename(const std::string& from, const std::string& to);
  virtual void Remove(const std::string& path);
  // Syncs the folder, so that a rename in it reaches the disk.
  virtual void SyncFolder(const std::string& path);

  // The real process environment. Stateless, shared by the whole process.
  static Env& Default();
};

}  // namespace jss::tools::system
