// The process's view of the outside world that tests replace: the local
// clock, the standard streams and the terminal. Everything that reads the
// time or writes to the console goes through an Env, so that a test can fix
// the clock and capture the output (in the manner of LevelDB's Env).
#pragma once

#include <string_view>

namespace jss::tools::system {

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

  // The real process environment. Stateless, shared by the whole process.
  static Env& Default();
};

}  // namespace jss::tools::system
