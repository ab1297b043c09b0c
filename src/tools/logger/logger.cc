/*
 * Formats log records and appends them to the files of one run folder. LogOutput and LogOutputAt
 * both lead to Record, which opens output.log, passes error records on to ErrorRecord for
 * error.log, then writes its own line and the console text. Files are opened for each record and
 * closed by File's destructor. RecordInFilesOnly is the path that swallows failures to open a file
 * instead of throwing Fatal.
 */
#include "tools/logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/files/files.h"
#include "tools/system/sys_error.h"

namespace jss::tools::logger {
namespace {

// Pads to at least two digits: 7 gives "07".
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

// Set during static initialization, so a static object in another source file must not rely on it
// being filled yet.
const std::string LogFolder = InitialLogFolder();

std::string Stamp(const system::LocalTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return buffer;
}

// For 7 March 2024 and 09:05:03 the result is ./logs/07-03-2024/09-05-03. Nothing is created on
// disk here.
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

// Only a reference to env is kept, so it must outlive the log.
RunLog::RunLog(system::Env& env, std::string folder) : env_(env), folder_(std::move(folder)) {}

RunLog::File::~File() {
  ::close(fd_);
}

void RunLog::File::WriteLine(std::string_view prefix, std::string_view stamp,
                             std::string_view text) {
  // A failed write is ignored: the run goes on without that line.
  struct iovec parts[] = {
      {const_cast<char*>(prefix.data()), prefix.size()},
      {const_cast<char*>(stamp.data()), stamp.size()},
      {const_cast<char*>(text.data()), text.size()},
      {const_cast<char*>("\n"), 1},
  };
  // writev() fails with EINTR only when nothing was written, so the retry cannot repeat part of a
  // line.
  ssize_t n;
  do {
    n = ::writev(fd_, parts, 4);
  } while (n < 0 && errno == EINTR);
}

RunLog::File RunLog::openLogFile(const std::string& path) {
  // O_CREAT makes the file but not its folder, so folder_ must exist before the first record.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kRecordFileMode);
  if (fd < 0) throw Fatal(system::PathError("open", path, errno).text);
  return File(fd);
}

void RunLog::WriteRecord(File& file, std::string_view prefix, std::string_view text,
                         const std::optional<system::LocalTime>& stamp) {
  // The joined stamp is a temporary that lives until the call returns, which is long enough for
  // the view WriteLine takes.
  file.WriteLine(prefix, Stamp(stamp ? *stamp : env_.Now()) + " ", text);
}

void RunLog::WriteConsole(std::string_view text) {
  env_.WriteStdoutLine(text);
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
  // A failure here is only shown on the console; whether the record can be written is decided by
  // opening the files.
  if (auto error = files::Mkdir("logs", 0777)) env_.WriteStdoutLine(error->text);
  // Opened before ErrorRecord writes anything: if output.log cannot be opened, Fatal leaves
  // error.log without the record too.
  File output = openLogFile(OutputPath());
  // The tag is joined directly to the prefix: "[A]" becomes "[A][Инфо]" or "[A][Ошибка]".
  std::string record_prefix(prefix);
  if (isError) {
    record_prefix += "[Ошибка]";
    ErrorRecord(text, record_prefix, stamp);
  } else {
    record_prefix += "[Инфо]";
  }
  WriteRecord(output, record_prefix, text, stamp);
  WriteConsole(text);
}

void RunLog::RecordInFilesOnly(std::string_view text, std::string_view prefix) noexcept {
  const std::string record_prefix = std::string(prefix) + "[Ошибка]";
  for (const std::string& path : {ErrorPath(), OutputPath()}) {
    // Each file has its own try, so when error.log cannot be opened output.log still gets the
    // record.
    try {
      File file = openLogFile(path);
      WriteRecord(file, record_prefix, text, std::nullopt);
    } catch (...) {
    }
  }
}

void RunLog::LogError(std::string_view text, std::string_view prefix) {
  ErrorRecord(text, prefix, std::nullopt);
}

void RunLog::ErrorRecord(std::string_view text, std::string_view prefix,
                         const std::optional<system::LocalTime>& stamp) {
  // Opening comes first, so a Fatal from here leaves the record out of both the file and the
  // console.
  File error = openLogFile(ErrorPath());
  WriteRecord(error, prefix, text, stamp);
  WriteConsole(text);
}

}  // namespace jss::tools::logger
