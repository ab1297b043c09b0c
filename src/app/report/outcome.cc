/*
 * Derives the figures and lists shown about a run from its recorded steps. JudgeStep makes one
 * Outcome per step, and the counting functions go over the report's outcomes again on each call,
 * storing no totals. Some count steps and others people, by lower-cased login. CountPlan does the
 * same for a plan not yet carried out.
 */
#include "app/report/outcome.h"

#include <algorithm>
#include <set>

#include "tools/text/utf8.h"

namespace jss::app {

// The administrator's report searches by these names to translate a step, so a changed name is no
// longer recognised where the old one was stored.
std::string_view StepName(Step step) {
  switch (step) {
    case Step::kRead:
      return "read";
    case Step::kCreate:
      return "create";
    case Step::kEmail:
      return "email";
    case Step::kGroup:
      return "group";
    case Step::kDeactivate:
      return "deactivate";
    case Step::kUngroup:
      return "ungroup";
    case Step::kActivate:
      return "activate";
    case Step::kRename:
      return "rename";
  }
  return "";
}

Outcome JudgeStep(const StaffInfo& staff, Step step, std::string_view group,
                  std::optional<Error> error, int status, tools::logger::Logger& log) {
  if (error) log.LogOutput(error->text, "[USERS]", true);
  // Braces evaluate left to right: `error` is tested for the result before it is moved into its
  // field.
  return {
      staff, step, error ? Result::kFailed : Result::kDone, std::string(group), std::move(error),
      status};
}

bool PlanEntry::Changes() const {
  if (action == "create" || action == "switchOn" || action == "letter") return true;
  if (!join.empty() || !rename.empty()) return true;
  // Holding back stops removals only. A held entry with just groups to leave changes nothing; with
  // a group to join as well, it still counts as a change.
  return !held && (!switch_off.empty() || !leave.empty());
}

PlanTotals CountPlan(const std::vector<PlanEntry>& plan) {
  PlanTotals t;
  // Conditions add 0 or 1, and one person may count under several headings. A held entry with only
  // groups to leave and no errors adds to `held` and `nothing`, not to `leave`.
  for (const PlanEntry& e : plan) {
    ++t.people;
    t.create += e.action == "create";
    t.switch_off += !e.switch_off.empty() && !e.held;
    t.switch_on += e.action == "switchOn";
    // A creation's groups belong to the creation.
    t.join += e.action != "create" && !e.join.empty();
    t.leave += !e.held && !e.leave.empty();
    t.rename += !e.rename.empty();
    t.letters += e.action == "letter";
    t.nothing += !e.Changes() && e.errors.empty();
    t.held += e.held;
    t.errors += !e.errors.empty();
  }
  return t;
}

namespace {

// Counts steps, not people; Deactivated needs a set of logins because one person may have several
// accounts switched off.
size_t Done(const RunReport& report, Step step) {
  size_t count = 0;
  for (const Outcome& o : report.outcomes) {
    if (o.step == step && o.result == Result::kDone) ++count;
  }
  return count;
}

}  // namespace

size_t Deactivated(const RunReport& report) {
  // People: a dismissed person counts once for all the accounts switched
  // off, the login's own or another with the person's e-mail.
  std::set<std::string> people;
  for (const Outcome& o : report.outcomes) {
    if (o.step == Step::kDeactivate && o.result == Result::kDone) {
      people.insert(tools::text::ToLower(o.staff.AdLogin));
    }
  }
  return people.size();
}

size_t Created(const RunReport& report) {
  return Done(report, Step::kCreate);
}

size_t Renamed(const RunReport& report) {
  return Done(report, Step::kRename);
}

std::optional<int64_t> SeatsLeft(const RunReport& report) {
  if (!report.seats || report.seats->unlimited) return std::nullopt;
  const auto taken = static_cast<int64_t>(Done(report, Step::kCreate) +
                                          Done(report, Step::kActivate));
  // Kept from going below zero: 5 remaining, 4 created and 2 switched on would give -1, reported
  // as 0.
  return std::max<int64_t>(report.seats->remaining - taken, 0);
}

size_t ErrorCount(const RunReport& report) {
  std::set<std::string> failed;
  for (const Outcome& o : report.outcomes) {
    if (o.result == Result::kFailed) failed.insert(tools::text::ToLower(o.staff.AdLogin));
  }
  // Failed logins count once however many steps failed, "Ivan" and "ivan" being one; StaffError
  // adds one per record.
  return report.work.lists.StaffError.size() + failed.size();
}

size_t RunErrorCount(const RunReport& report) {
  return report.run_errors.size();
}

bool HasErrors(const RunReport& report) {
  return ErrorCount(report) > 0 || RunErrorCount(report) > 0;
}

size_t LettersSent(const RunReport& report) {
  return Done(report, Step::kEmail);
}

StaffList ErrorList(const RunReport& report) {
  StaffList list = report.work.lists.StaffError;
  for (const Outcome& o : report.outcomes) {
    // Added per failed step, so a person with two failures appears twice.
    if (o.result == Result::kFailed) list.push_back(o.staff);
  }
  return list;
}

std::vector<const Outcome*> Failures(const RunReport& report) {
  std::vector<const Outcome*> failed;
  for (const Outcome& o : report.outcomes) {
    // Points into `report.outcomes`: the result is valid only while the report lives and that
    // vector is unchanged.
    if (o.result == Result::kFailed) failed.push_back(&o);
  }
  return failed;
}

}  // namespace jss::app
