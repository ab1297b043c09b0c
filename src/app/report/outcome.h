// What a run did: one outcome per step of each employee, the plan of a
// reconciling run, and everything the run reports (totals, the error list,
// the summary file) computed from them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/run_state.h"
#include "atlassian/directory/directory.h"
#include "tools/csv/select_staff.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::app {

using tools::csv::StaffInfo;
using tools::csv::StaffList;
using tools::system::Error;

enum class Step { kRead, kCreate, kEmail, kGroup, kDeactivate, kUngroup, kActivate, kRename };
enum class Result {
  kDone,        // the change was made now
  kAlreadySo,   // nothing was left to do
  kFailed,      // `error` says why
  kNotStarted,  // the run stopped before the employee's turn
};

// "read", "create", "email", "group", "deactivate", "ungroup", "activate",
// "rename".
std::string_view StepName(Step step);

struct Outcome {
  StaffInfo staff;
  Step step = Step::kCreate;
  Result result = Result::kDone;
  // The group text of a group step; of a switch-off, the account when it is
  // not the person's own login's (another with the person's e-mail); empty
  // otherwise.
  std::string group;
  std::optional<Error> error;  // the text that was logged, for a failure
  int status = 0;              // the status of Jira's answer; 0 when none arrived
};

// The outcome of one step: done, or failed with `error`, which is logged
// as an error record with the prefix "[USERS]".
Outcome JudgeStep(const StaffInfo& staff, Step step, std::string_view group,
                  std::optional<Error> error, int status, tools::logger::Logger& log);

// What the plan of a reconciling run says for one person, or for a letter
// owed from an earlier run. The dry run prints it, the real run carries it
// out, and both count it the same way.
struct PlanEntry {
  std::string login;
  // "create", "keep" (the account stays on, with `join` and `leave`),
  // "switchOff", "switchOn", "letter" (an owed letter goes out), "nothing",
  // "error": always one of these words, never a text of its own.
  std::string_view action;
  bool letter = false;  // the welcome letter after the creation
  std::vector<std::string> join;        // groups the account lacks
  std::vector<std::string> leave;       // groups taken away (moveDepartments)
  std::vector<std::string> switch_off;  // accounts switched off: the login's, and others of the address
  std::string rename;                   // the display name given (updateNames)
  // The guard against mass changes holds the switch-off and `leave` back:
  // each is an error of the person instead.
  bool held = false;
  std::string text;                 // why nothing changes
  std::vector<std::string> errors;  // every error the run reports for the person

  // Whether a real run sends Jira a change for it.
  bool Changes() const;
};

// The plan's totals, each a number of people (or owed letters).
struct PlanTotals {
  size_t people = 0, create = 0, switch_off = 0, switch_on = 0, join = 0, leave = 0, rename = 0,
         letters = 0, nothing = 0, held = 0, errors = 0;
};
PlanTotals CountPlan(const std::vector<PlanEntry>& plan);

struct RunReport {
  tools::system::LocalTime start;
  tools::system::LocalTime end;
  bool dry_run = false;
  bool stopped = false;  // a stop request ended the run early
  // The staff file's lists (the error list as the file gave it) and the
  // two that the phases walked.
  tools::csv::StaffWork work;
  std::vector<Outcome> outcomes;  // in the order of the run's log

  // Of a reconciling run (empty otherwise): errors of the run itself, not
  // of an employee (days its window could not cover, the guard, a file of
  // its own that could not be written), and what it still owes at its end.
  std::vector<std::string> run_errors;
  std::vector<OwedLetter> letters_owed;
  std::vector<OpenProblem> open_problems;
  // A failure of the mail server (or of a letter's pictures) that a
  // reconciling run ends with once the Jira work is done.
  std::optional<std::string> mail_failure;
  bool mail_failure_server = false;  // the mail server itself failed
  // The guard against mass changes held back the switch-offs and removals.
  bool guard_tripped = false;
  // Why the run stopped itself before its next change, when it did: a
  // record or the state could not be written. It ends as a fatal report.
  std::optional<std::string> halted;
  // The plan of a reconciling run, one entry per person in the order of
  // its phases, then one per letter owed from earlier runs.
  std::vector<PlanEntry> plan;
  // Accounts in the groups the run manages that no staff record names: a
  // full reconciliation lists them and never changes them.
  std::vector<std::string> unknown_accounts;
  // Keeps the texts that outcomes of letters owed from earlier runs point into.
  std::shared_ptr<const void> letter_storage;
  // Jira Software's seats as a reconciling run read them before its
  // creations; none when Jira did not say.
  std::optional<atlassian::Seats> seats;
};

// The seats left after the run: those Jira had, less the accounts the run
// made or switched on; none when the run did not learn them or they are
// unlimited.
std::optional<int64_t> SeatsLeft(const RunReport& report);

// Deactivations (the people whose accounts went off), account creations
// and display names changed, that were done.
size_t Deactivated(const RunReport& report);
size_t Renamed(const RunReport& report);
size_t Created(const RunReport& report);

// The employees with an error: the staff file's error list and each
// employee (login, letter case aside) with at least one failed step. The
// run's own errors are not employees: RunErrorCount.
size_t ErrorCount(const RunReport& report);
size_t RunErrorCount(const RunReport& report);
// Either: what the exit status and the report e-mail answer to.
bool HasErrors(const RunReport& report);

// Welcome letters that went out.
size_t LettersSent(const RunReport& report);

// The staff file's error list, then the employee of each failed step, once
// per failed step, in the order of the log.
StaffList ErrorList(const RunReport& report);

// The failed outcomes, in the order of the log.
std::vector<const Outcome*> Failures(const RunReport& report);

}  // namespace jss::app
