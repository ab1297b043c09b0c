/*
 * Builds the JSON summary of a finished run and provides a file writer that replaces its target in
 * one step. SummaryJson gathers the times, modes, counts, staff lists and failures from the report
 * and the configuration into one text. WriteFileAtomically puts any text into a neighbouring
 * temporary file, syncs it and renames it over the target, so a reader sees the old content or the
 * new.
 */
#include "app/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace jss::app {
namespace {

// The sign is printed apart from the absolute offset, so hours and minutes both stay positive:
// 10800 seconds give +03:00, and -12600 give 210 minutes, -03:30.
std::string IsoTime(const tools::system::LocalTime& t) {
  const long offset = t.utc_offset_seconds;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year,
                t.month, t.day, t.hour, t.minute, t.second, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buffer;
}

nlohmann::json List(const tools::csv::StaffList& list) {
  // Starts as an array so that an empty list is written as [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const StaffInfo& s : list) {
    out.push_back({{"login", s.AdLogin},
                   {"email", s.Email},
                   {"fullName", s.StaffFullName},
                   {"department", s.Department}});
  }
  return out;
}

}  // namespace

std::string SummaryJson(const RunReport& report, const config::GlobalConf& g) {
  const tools::csv::StaffLists& lists = report.work.lists;
  // Used for both the count and the list of errors below, so the two agree.
  const StaffList errors = ErrorList(report);
  nlohmann::json failures = nlohmann::json::array();
  // Each outcome from Failures is expected to carry an error, which is read here without a check.
  for (const Outcome* f : Failures(report)) {
    failures.push_back({{"login", f->staff.AdLogin},
                        {"step", StepName(f->step)},
                        {"group", f->group},
                        {"error", f->error->text}});
  }
  // Keys written out here keep this order; entries made by List and in `failures` are plain json,
  // which sorts its keys by name.
  const nlohmann::ordered_json summary = {
      {"start", IsoTime(report.start)},
      {"end", IsoTime(report.end)},
      {"dryRun", g.DryRun},
      {"stopped", report.stopped},
      {"modes",
       {{"createAll", g.ProcessUsers.CreateAll},
        {"disableAll", g.ProcessUsers.DisableAll},
        {"sendEmailToNew", g.SendEmail.SendEmailToNew}}},
      {"counts",
       {{"newcomers", report.work.newcomers().size()},
        {"dismissed", report.work.dismissed().size()},
        {"deactivated", Deactivated(report)},
        {"errors", errors.size()}}},
      {"lists",
       {{"goWorkToday", List(lists.StaffGoWorkToday)},
        {"notWorkingToday", List(lists.StaffNotWorkingToday)},
        {"working", List(lists.StaffWorking)},
        {"notWorking", List(lists.StaffNotWorking)},
        {"errors", List(errors)}}},
      {"failures", failures},
  };
  // The staff file is not checked for UTF-8; a stray byte must not cost the
  // summary.
  return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<tools::system::Error> WriteFileAtomically(const std::string& path,
                                                        const std::string& text) {
  const std::string temporary = path + ".tmp";
  // A temporary file left by an earlier run is emptied and used again.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tools::system::PathError("open", temporary, errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted before anything was written: the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close and unlink may change errno.
      const int err = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return tools::system::PathError("write", temporary, err);
    }
    // write may take only part: if 4096 of 10000 bytes went, the next call starts at 4096.
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return tools::system::PathError("write", temporary, err);
  }
  // Comes after the sync, so the name does not point to content that has not reached the disk. The
  // temporary file lies beside the target because rename cannot cross file systems.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return tools::system::PathError("rename", temporary, err);
  }
  return std::nullopt;
}

}  // namespace jss::app
