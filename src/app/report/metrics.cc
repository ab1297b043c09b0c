/*
 * Turns a run's report, its two clock readings and its exit status into text that Prometheus can
 * read. MetricsText fixes the order of the figures, Metric writes each one as a gauge, and
 * UnixTime makes local times comparable. The counts come from the functions of outcome.h, so they
 * agree with the administrator's mail.
 */
#include "app/report/metrics.h"

#include "app/cli/version.h"
#include "tools/csv/calendar.h"

namespace jss::app {
namespace {

// `help` must stay on one line, since a line break would end the comment in the output. For
// "letters_owed" and 3 the last line is "jira_staff_sync_letters_owed 3".
void Metric(std::string& out, const std::string& name, const std::string& help, int64_t value) {
  const std::string full = "jira_staff_sync_" + name;
  out += "# HELP " + full + " " + help + "\n";
  out += "# TYPE " + full + " gauge\n";
  out += full + " " + std::to_string(value) + "\n";
}

}  // namespace

int64_t UnixTime(const tools::system::LocalTime& t) {
  // The offset is subtracted because local time runs ahead of UTC by that much: 03:00:00 at an
  // offset of 10800 gives 10800 - 10800 = 0 seconds into the UTC day.
  const int64_t days = tools::csv::DayNumber({t.year, t.month, t.day});
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.utc_offset_seconds;
}

std::string MetricsText(const RunReport* report, const tools::system::LocalTime& start,
                        const tools::system::LocalTime& end, int exit_status) {
  const size_t created = report ? Created(*report) : 0;
  const size_t failed = report ? Failures(*report).size() : 0;
  std::string out;
  // Prometheus' convention for what a figure cannot carry: a constant 1
  // with the text as a label.
  out += "# HELP jira_staff_sync_build_info The version of the program of the last run.\n";
  out += "# TYPE jira_staff_sync_build_info gauge\n";
  out += "jira_staff_sync_build_info{version=\"" + std::string(kVersion) + "\"} 1\n";
  Metric(out, "last_run_end_timestamp_seconds", "When the last run ended, as a Unix time.",
         UnixTime(end));
  Metric(out, "last_run_exit_status", "The exit status of the last run.", exit_status);
  // Both readings are taken to UTC first, so a change of the offset during the run does not
  // distort the duration.
  Metric(out, "last_run_duration_seconds", "How long the last run took.",
         UnixTime(end) - UnixTime(start));
  Metric(out, "last_run_created", "Jira accounts the last run created.",
         static_cast<int64_t>(created));
  Metric(out, "last_run_deactivated",
         "Dismissed employees whose Jira accounts the last run deactivated.",
         report ? static_cast<int64_t>(Deactivated(*report)) : 0);
  Metric(out, "last_run_renamed", "Display names the last run changed (updateNames).",
         report ? static_cast<int64_t>(Renamed(*report)) : 0);
  // Counts steps, where the next figure counts people: one employee with two failed steps adds 2
  // here and 1 there.
  Metric(out, "last_run_failed", "Steps of the last run that failed.",
         static_cast<int64_t>(failed));
  Metric(out, "last_run_employees_with_errors", "Employees with an error in the last run.",
         report ? static_cast<int64_t>(ErrorCount(*report)) : 0);
  Metric(out, "last_run_run_errors",
         "Errors of the last run itself, not of an employee (the guard, days not covered, its "
         "own files).",
         report ? static_cast<int64_t>(RunErrorCount(*report)) : 0);
  Metric(out, "letters_owed", "Welcome letters owed and not sent yet.",
         report ? static_cast<int64_t>(report->letters_owed.size()) : 0);
  Metric(out, "open_problems", "Problems found by runs and not resolved yet.",
         report ? static_cast<int64_t>(report->open_problems.size()) : 0);
  // The metric is left out when the seats are unlimited or unknown; a 0 would read as a full
  // licence.
  if (const std::optional<int64_t> seats = report ? SeatsLeft(*report) : std::nullopt) {
    Metric(out, "license_seats_remaining",
           "Jira Software seats left after the last run (none when unlimited or unknown).",
           *seats);
  }
  Metric(out, "last_run_guard_tripped",
         "1 when the guard against mass changes held the last run's removals back.",
         report && report->guard_tripped ? 1 : 0);
  return out;
}

}  // namespace jss::app
