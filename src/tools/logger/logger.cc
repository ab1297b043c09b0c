/*
 * Formats the run's records and sends them to the log files and the console. LogOutput and
 * LogOutputAt meet in Record, which puts errors in both the error file and the output file, and
 * other records in the output file alone. WriteLine does the appending and decides what a failure
 * means: with a StopOnFailure callback set, Break remembers the first failure and calls it;
 * without one, a file that cannot be opened throws Fatal. Once broken_ is set, Record and LogError
 * write to the console only. mutex_ guards broken_ and the callback.
 */
#include "tools/logger/logger.h"

#include <cstdio>

#include "tools/files/files.h"
#include "tools/system/sys_error.h"

namespace jss::tools::logger {
namespace {

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string InitialLogFolder() {
  system::Env& env = system::Env::Default();
  const system::LocalTime date = env.Now();
  const system::LocalTime time = env.Now();
  return MakeLogFolder(date, time);
}

}  // namespace

// Set during static initialization, so the folder name is fixed once for the whole process.
const std::string LogFolder = InitialLogFolder();

std::string Stamp(const system::LocalTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// Day first, unlike Stamp: 7 March 2025 at 09:05:02 gives "./logs/07-03-2025/09-05-02". Only the
// name is built; no folder is created here.
std::string MakeLogFolder(const system::LocalTime& date, const system::LocalTime& time) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "./logs/%s-%s-%04d/%s-%s-%s", TwoDigits(date.day).c_str(),
                TwoDigits(date.month).c_str(), date.year, TwoDigits(time.hour).c_str(),
                TwoDigits(time.minute).c_str(), TwoDigits(time.second).c_str());
  return buffer;
}

std::string FatalReport(const system::LocalTime& now, std::string_view message) {
  std::string report = Stamp(now);
  report += ' ';
  report += message;
  report += '\n';
  return report;
}

RunLog::RunLog(system::Env& env, std::string folder)
    : env_(env), folder_(std::move(folder)), journal_(env.OnJournal(1)) {}

// The journal reads a priority at the start of each line, so it is repeated after every line feed:
// "a\nb" as an error becomes "<3>a\n<3>b". A final line feed would leave a bare priority behind,
// which is why Notice drops one first.
std::string JournalLines(std::string_view text, bool error) {
  const std::string_view priority = error ? "<3>" : "<6>";
  std::string out(priority);
  for (char c : text) {
    out += c;
    if (c == '\n') out += priority;
  }
  return out;
}

void RunLog::StopOnFailure(std::function<void(const system::Error&)> stopped) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = std::move(stopped);
}

// Brings back Fatal for files that cannot be opened, but leaves broken_ as it is: a log that broke
// stays broken.
void RunLog::StopOnFailureEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = nullptr;
}

std::optional<system::Error> RunLog::broken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

bool RunLog::stopping_on_failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(stopped_);
}

void RunLog::Break(system::Error cause) {
  std::function<void(const system::Error&)> stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first failure is kept and reported; later ones return here.
    if (broken_) return;
    broken_ = cause;
    stopped = stopped_;
  }
  // Called after the lock is released, since a callback that asks broken() would otherwise block
  // on the same mutex.
  if (stopped) stopped(cause);
}

// Returns true only when both the append and the close succeeded. Without a stop callback, a
// failed open throws Fatal while a failed write just returns false.
bool RunLog::WriteLine(const std::string& path, std::string_view prefix, std::string_view text,
                       const std::optional<system::LocalTime>& stamp) {
  std::optional<system::Error> error;
  std::unique_ptr<system::WritableFile> file = env_.OpenAppend(path, kRecordFileMode, &error);
  if (file) {
    std::string line;
    // 20 is the 19 characters of a stamp such as "2025/03/07 09:05:02" and the blank after it; the
    // last 1 is the line feed.
    line.reserve(prefix.size() + 20 + text.size() + 1);
    line.append(prefix).append(Stamp(stamp ? *stamp : env_.Now())).append(" ");
    line.append(text).append("\n");
    // One write, so that the line lands whole even when another run appends
    // to the same file.
    error = file->Append(line);
    if (auto closed = file->Close(); !error) error = closed;
    if (!error) return true;
    // The Part's own log passes a failed write over; a run that must not
    // change anything unrecorded stops.
    if (stopping_on_failure()) Break(*error);
    return false;
  }
  if (!stopping_on_failure()) throw Fatal(error->text);
  Break(*error);
  return false;
}

void RunLog::WriteConsole(std::string_view text, bool error) {
  if (!journal_) return env_.WriteStdoutLine(text);
  env_.WriteStdoutLine(JournalLines(text, error));
}

void RunLog::Notice(std::string_view text) {
  if (!journal_) return env_.WriteStdout(text);
  if (text.ends_with('\n')) text.remove_suffix(1);
  env_.WriteStdoutLine(JournalLines(text, false));
}

void RunLog::LogOutput(std::string_view text, std::string_view prefix, bool isError) {
  Record(text, prefix, isError, std::nullopt);
}

void RunLog::LogOutputAt(const system::LocalTime& stamp, std::string_view text,
                         std::string_view prefix, bool isError) {
  Record(text, prefix, isError, stamp);
}

void RunLog::Record(std::string_view text, std::string_view prefix, bool isError,
                    const std::optional<system::LocalTime>& stamp) {
  // A failure here is only shown on the console; opening the log file below then decides whether
  // the run can go on.
  if (auto error = files::Mkdir("logs", 0777)) env_.WriteStdoutLine(error->text);
  std::string record_prefix(prefix);
  if (!isError) {
    record_prefix += "[Инфо]";
    if (!broken()) WriteLine(OutputPath(), record_prefix, text, stamp);
    WriteConsole(text, false);
    return;
  }
  record_prefix += "[Ошибка]";
  // output.log is tried first: a record it cannot take reaches neither file.
  std::optional<system::Error> unopened;
  // The probe only opens the file and closes it again; the line itself is written after the error
  // file's. With a stop callback there is no probe, as WriteLine hands a failed open to Break
  // instead of throwing.
  if (!broken() && !stopping_on_failure()) {
    std::unique_ptr<system::WritableFile> probe = env_.OpenAppend(OutputPath(), kRecordFileMode,
                                                                  &unopened);
    if (!probe) throw Fatal(unopened->text);
  }
  ErrorRecord(text, record_prefix, stamp);
  // Asked again, because writing the error file just above may have broken the log.
  if (!broken()) WriteLine(OutputPath(), record_prefix, text, stamp);
  // The journal keeps one line per error: its priority tells it apart.
  if (!journal_) WriteConsole(text, true);
}

// Goes around WriteLine, so it never throws Fatal for an unopened file, calls Break or checks
// broken(). Each path has its own try, so trouble with the error file still leaves the output file
// its record.
void RunLog::RecordInFilesOnly(std::string_view text, std::string_view prefix) noexcept {
  const std::string record_prefix = std::string(prefix) + "[Ошибка]";
  for (const std::string& path : {ErrorPath(), OutputPath()}) {
    try {
      std::optional<system::Error> error;
      if (auto file = env_.OpenAppend(path, kRecordFileMode, &error)) {
        file->Append(record_prefix + Stamp(env_.Now()) + " " + std::string(text) + "\n");
      }
    } catch (...) {
    }
  }
}

// Writes to the error file and the console but not to the output file, and uses `prefix` as given,
// without the tag that Record adds.
void RunLog::LogError(std::string_view text, std::string_view prefix) {
  ErrorRecord(text, prefix, std::nullopt);
}

void RunLog::ErrorRecord(std::string_view text, std::string_view prefix,
                         const std::optional<system::LocalTime>& stamp) {
  if (!broken()) WriteLine(ErrorPath(), prefix, text, stamp);
  WriteConsole(text, true);
}

}  // namespace jss::tools::logger
