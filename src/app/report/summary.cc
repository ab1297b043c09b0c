/*
 * Turns a finished RunReport into one JSON document and decides whether a path may receive it.
 * SummaryJson builds the top-level object, taking totals and failures from the functions of
 * outcome.h and the staff lists from report.work, then passes it to AddReconciling for the keys
 * that depend on the run's data. The array helpers only read the report. SummaryTargetConflict
 * needs no report: it asks the file system which files and folders the paths lead to.
 */
#include "app/report/summary.h"

#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/cli/version.h"

namespace jss::app {
namespace {

// The sign is printed on its own and the offset made positive first, because dividing a negative
// offset would put a minus into the hours and the minutes as well. An offset of -12600 seconds
// gives 210 minutes and so "-03:30".
std::string IsoTime(const tools::system::LocalTime& t) {
  const long offset = t.utc_offset_seconds;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year,
                t.month, t.day, t.hour, t.minute, t.second, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buffer;
}

// Starts from an explicit array so that an empty list is written as [] and not as null. The
// entries are plain json, which sorts its keys by name: department comes first and login last,
// whatever the order here.
nlohmann::json List(const tools::csv::StaffList& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const StaffInfo& s : list) {
    out.push_back({{"login", s.AdLogin},
                   {"email", s.Email},
                   {"fullName", s.StaffFullName},
                   {"department", s.Department}});
  }
  return out;
}

// Each entry reads f->error without testing it, so an outcome marked kFailed has to carry its
// error.
nlohmann::json FailuresJson(const RunReport& report) {
  nlohmann::json failures = nlohmann::json::array();
  for (const Outcome* f : Failures(report)) {
    failures.push_back({{"login", f->staff.AdLogin},
                        {"step", StepName(f->step)},
                        {"group", f->group},
                        {"error", f->error->text}});
  }
  return failures;
}

nlohmann::json OwedJson(const RunReport& report) {
  nlohmann::json owed = nlohmann::json::array();
  for (const OwedLetter& l : report.letters_owed) {
    owed.push_back({{"login", l.login},
                    {"email", l.email},
                    {"since", tools::csv::FormatDate(l.since)}});
  }
  return owed;
}

// The problem's text goes under "error", the key FailuresJson uses too, so a reader finds the
// reason in the same place in both arrays.
nlohmann::json ProblemsJson(const RunReport& report) {
  nlohmann::json problems = nlohmann::json::array();
  for (const OpenProblem& p : report.open_problems) {
    problems.push_back({{"login", p.login},
                        {"email", p.email},
                        {"step", p.step},
                        {"error", p.text},
                        {"since", tools::csv::FormatDate(p.since)}});
  }
  return problems;
}

// Uses ordered_json, unlike the helpers above, so the keys of an entry stay in the order written
// here. Every key is present even when its value is empty, which gives all entries the same shape.
nlohmann::ordered_json PlanJson(const RunReport& report) {
  nlohmann::ordered_json plan = nlohmann::ordered_json::array();
  for (const PlanEntry& e : report.plan) {
    plan.push_back({{"login", e.login},
                    {"action", std::string(e.action)},
                    {"letter", e.letter},
                    {"join", e.join},
                    {"leave", e.leave},
                    {"switchOff", e.switch_off},
                    {"rename", e.rename},
                    {"held", e.held},
                    {"text", e.text},
                    {"errors", e.errors}});
  }
  return plan;
}

// What only a reconciling run has to say: accounts no record names, the
// seats, the plan.
void AddReconciling(const RunReport& report, nlohmann::ordered_json& summary) {
  // The three keys added here are left out when there is nothing to say, whereas "lettersOwed" and
  // "openProblems" are written even when empty.
  if (!report.unknown_accounts.empty()) summary["unknownAccounts"] = report.unknown_accounts;
  if (report.seats) {
    // With seats known, SeatsLeft is empty only for unlimited seats, and "remaining" is then 0: a
    // reader has to look at "unlimited" first. With 10 seats before and 3 accounts created,
    // "remaining" is 7.
    const std::optional<int64_t> left = SeatsLeft(report);
    summary["seats"] = {{"unlimited", report.seats->unlimited},
                        {"total", report.seats->total},
                        {"remainingBefore", report.seats->remaining},
                        {"remaining", left.value_or(0)}};
  }
  if (!report.plan.empty()) summary["plan"] = PlanJson(report);
}

}  // namespace

std::string SummaryJson(const RunReport& report, const config::GlobalConf& g) {
  const tools::csv::StaffLists& lists = report.work.lists;
  // This list holds an employee once per failed step, while the "errors" count takes each login
  // once. Someone with two failed group steps and no other error adds 1 to the count and two
  // entries to the list.
  const StaffList errors = ErrorList(report);
  nlohmann::ordered_json summary = {
      {"version", std::string(kVersion)},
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
        {"created", Created(report)},
        {"deactivated", Deactivated(report)},
        {"renamed", Renamed(report)},
        {"errors", ErrorCount(report)},
        {"runErrors", RunErrorCount(report)},
        {"lettersSent", LettersSent(report)},
        {"lettersOwed", report.letters_owed.size()},
        {"openProblems", report.open_problems.size()}}},
      {"lists",
       {{"goWorkToday", List(lists.StaffGoWorkToday)},
        {"notWorkingToday", List(lists.StaffNotWorkingToday)},
        {"working", List(lists.StaffWorking)},
        {"notWorking", List(lists.StaffNotWorking)},
        {"errors", List(errors)}}},
      {"failures", FailuresJson(report)},
      {"runErrors", report.run_errors},
      {"lettersOwed", OwedJson(report)},
      {"openProblems", ProblemsJson(report)},
  };
  // Comes after the object is built because ordered_json appends new keys, which places these
  // after "openProblems".
  AddReconciling(report, summary);
  // The staff file is not checked for UTF-8; a stray byte must not cost the
  // summary.
  return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Returns the reason as a phrase, or nullopt when neither check matches. A target that does not
// exist yet skips the first check but still goes through the folder check.
std::optional<std::string> SummaryTargetConflict(const std::string& path,
                                                 const std::vector<std::string>& keep_files,
                                                 const std::string& log_folder) {
  struct stat target;
  // A link at `path` is replaced, not followed, so only the file itself
  // counts.
  if (::lstat(path.c_str(), &target) == 0) {
    for (const std::string& other : keep_files) {
      struct stat st;
      // Device and inode together identify a file, so another spelling of the path or a hard link
      // is recognised too. Here stat follows links: a kept file that is itself a link counts as
      // the file it leads to. Names that are empty or cannot be read are passed over.
      if (!other.empty() && ::stat(other.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        return "it is " + other + ", which the run reads";
      }
    }
  }
  // Inside the run's log folder: compare the folders, however they are
  // written.
  const size_t slash = path.rfind('/');
  // "out.json" gives ".", "logs/out.json" gives "logs", and "/out.json" gives an empty string,
  // which the check below turns into "/".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  struct stat in, logs;
  // Only the folder directly holding the file is compared, so a subfolder of the log folder does
  // not match. If either folder cannot be read, no conflict is reported.
  if (::stat(folder.empty() ? "/" : folder.c_str(), &in) == 0 &&
      ::stat(log_folder.c_str(), &logs) == 0 && in.st_dev == logs.st_dev &&
      in.st_ino == logs.st_ino) {
    return "it is in the run's log folder";
  }
  return std::nullopt;
}

}  // namespace jss::app
