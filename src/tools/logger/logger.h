// The run log: a folder per run below ./logs with output.log (every record)
// and error.log (error records only), each record echoed on standard output.
//
// A record line in a file is the caller's prefix, the kind tag ("[Инфо]" or
// "[Ошибка]"), "YYYY/MM/DD HH:MM:SS ", the text and a line feed; the console
// shows the text and a line feed. Each line reaches its file in one write in
// append mode, and no handle stays open between records, so two runs that
// share a folder interleave whole lines and both files are complete up to the
// last record even when the process ends through a fatal report.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/system/env.h"

namespace jss::tools::logger {

// The process must end at once with status 1. Caught once, in the entry
// point, which writes FatalReport(message) to standard error and records it
// in the run's files, unless the cause was already logged (Silent), or
// already recorded but still owed to standard error (Recorded).
class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message) : std::runtime_error(message) {}
  // The cause was logged already; `cause` is kept for reports elsewhere.
  static Fatal Silent(const std::string& cause = "") {
    Fatal f(cause);
    f.report_ = false;
    return f;
  }
  // The cause is in the run's files already; standard error still gets the
  // time-stamped line, since a run from cron or a timer often shows only that.
  static Fatal Recorded(const std::string& cause) {
    Fatal f(cause);
    f.recorded_ = true;
    return f;
  }
  // The mail server failed: nothing more is sent through it.
  static Fatal MailServer(const std::string& message) {
    Fatal f(message);
    f.mail_server_ = true;
    return f;
  }
  bool has_report() const { return report_; }
  bool mail_server() const { return mail_server_; }
  bool recorded() const { return recorded_; }

 private:
  bool report_ = true;
  bool recorded_ = false;
  bool mail_server_ = false;
};

// This run's log folder, "./logs/DD-MM-YYYY/HH-MM-SS", fixed from the local
// clock before main() runs.
extern const std::string LogFolder;

// "./logs/<date>/<time>" with the date taken from `date` and the time from
// `time` (two separate clock readings, as at start-up).
std::string MakeLogFolder(const system::LocalTime& date, const system::LocalTime& time);

// "YYYY/MM/DD HH:MM:SS", the stamp of record lines and of the fatal report.
std::string Stamp(const system::LocalTime& t);

// "YYYY/MM/DD HH:MM:SS <message>\n".
std::string FatalReport(const system::LocalTime& now, std::string_view message);

// `text` for the journal's stream: each of its lines starting with the
// syslog priority, "<3>" for an error, "<6>" otherwise.
std::string JournalLines(std::string_view text, bool error);

// Mode of a log file that a record had to create because it was missing.
inline constexpr mode_t kRecordFileMode = 0644;

// Where the operations write their records: the run log itself, or a
// buffer that holds one employee's records until they are written in the
// order of the staff file.
class Logger {
 public:
  virtual ~Logger() = default;
  // One record; see RunLog::LogOutput.
  virtual void LogOutput(std::string_view text, std::string_view prefix, bool isError = false) = 0;
  // The clock and the console (for the text an operation shows on the
  // console only).
  virtual system::Env& env() = 0;
};

class RunLog final : public Logger {
 public:
  // `folder` is LogFolder in the program; tests pass their own.
  RunLog(system::Env& env, std::string folder);

  // Writes one record: an error record to error.log and output.log, an
  // information record to output.log only. Throws Fatal when a log file
  // cannot be opened; then neither file receives the record. A write that
  // fails is passed over. (But see StopOnFailure.)
  void LogOutput(std::string_view text, std::string_view prefix, bool isError = false) override;

  // From now on a record that cannot be written whole, opened or written,
  // throws nothing: it and every later record reach standard output only,
  // `stopped` is called once with the cause, and broken() keeps it. The run
  // that asks for this stops before its next change and ends with broken()
  // as its fatal report: a change made to Jira must never go unrecorded.
  void StopOnFailure(std::function<void(const system::Error&)> stopped);
  // Back to LogOutput's own way.
  void StopOnFailureEnds();
  // The first record that could not be written, and why.
  std::optional<system::Error> broken() const;

  // The same, with the time stamp given: for a record kept back and written
  // later, which carries the moment it was made.
  void LogOutputAt(const system::LocalTime& stamp, std::string_view text, std::string_view prefix,
                   bool isError = false);

  // The error.log half of an error record; `prefix` already ends in
  // "[Ошибка]". Throws Fatal when error.log cannot be opened.
  void LogError(std::string_view text, std::string_view prefix);

  // An error record in both files and not on the console: the fatal report
  // goes to standard error, and the folder must tell the same story. Creates
  // no folder; a file that cannot be written is passed over, since nothing
  // is left to report it to.
  void RecordInFilesOnly(std::string_view text, std::string_view prefix) noexcept;

  // A console notice that is no record (the start's, a settings file
  // applied): written as it stands, or, when standard output is the
  // journal, as a line of its own with the information priority.
  void Notice(std::string_view text);

  const std::string& folder() const { return folder_; }
  std::string OutputPath() const { return folder_ + "/output.log"; }
  std::string ErrorPath() const { return folder_ + "/error.log"; }
  system::Env& env() override { return env_; }

 private:
  // Appends the record line to the file at `path`, opened for this record
  // only (created with kRecordFileMode). Whether the line was written; a
  // failure throws Fatal("open <path>: <cause>") or is passed over, or,
  // with StopOnFailure, breaks the log.
  bool WriteLine(const std::string& path, std::string_view prefix, std::string_view text,
                 const std::optional<system::LocalTime>& stamp);
  void Record(std::string_view text, std::string_view prefix, bool isError,
              const std::optional<system::LocalTime>& stamp);
  void ErrorRecord(std::string_view text, std::string_view prefix,
                   const std::optional<system::LocalTime>& stamp);
  // The console line of a record. On the journal, each line of it starts
  // with its priority, "<3>" (error) or "<6>", and an error is printed once.
  void WriteConsole(std::string_view text, bool error);
  // The first failure with StopOnFailure.
  void Break(system::Error cause);
  bool stopping_on_failure() const;

  system::Env& env_;
  std::string folder_;
  const bool journal_;  // standard output is the journal's stream
  mutable std::mutex mutex_;
  std::function<void(const system::Error&)> stopped_;
  std::optional<system::Error> broken_;
};

}  // namespace jss::tools::logger
