// What a run did: one outcome per step of each employee, and everything the
// run reports (totals, the error list, the summary file) computed from them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/run_state.h"
#include "tools/csv/select_staff.h"
#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::app {

using tools::csv::StaffInfo;
using tools::csv::StaffList;
using tools::system::Error;

enum class Step { kRead, kCreate, kEmail, kGroup, kDeactivate, kUngroup, kActivate };
enum class Result {
  kDone,        // the change was made now
  kAlreadySo,   // nothing was left to do
  kFailed,      // `error` says why
  kNotStarted,  // the run stopped before the employee's turn
};

// "read", "create", "email", "group", "deactivate", "ungroup", "activate".
std::string_view StepName(Step step);

struct Outcome {
  StaffInfo staff;
  Step step = Step::kCreate;
  Result result = Result::kDone;
  std::string group;           // the group text of a group step; empty otherwise
  std::optional<Error> error;  // the text that was logged, for a failure
  int status = 0;              // the status of Jira's answer; 0 when none arrived
};

// What the plan of a run (a dry run that reads Jira) says for one person.
struct PlanEntry {
  std::string login;
  std::string action;  // "create", "keep", "switchOff", "switchOn", "nothing", "error"
  bool letter = false;
  std::vector<std::string> join;   // groups the account lacks
  std::vector<std::string> leave;  // groups taken away (moveDepartments)
  std::string text;                // why nothing changes, or the error
};

struct RunReport {
  tools::system::LocalTime start;
  tools::system::LocalTime end;
  bool dry_run = false;
  bool stopped = false;  // a stop request ended the run early
  // The staff file's lists (the error list as the file gave it) and the
  // two that the phases walked.
  tools::csv::StaffWork work;
  std::vector<Outcome> outcomes;  // in the order of the run's log

  // Of a reconciling run (empty otherwise): errors of the run itself (days
  // its window could not cover), and what it still owes at its end.
  std::vector<std::string> run_errors;
  std::vector<OwedLetter> letters_owed;
  std::vector<OpenProblem> open_problems;
  // A failure of the mail server (or of a letter's pictures) that a
  // reconciling run ends with once the Jira work is done.
  std::optional<std::string> mail_failure;
  bool mail_failure_server = false;  // the mail server itself failed
  // The guard against mass changes held back the switch-offs and removals.
  bool guard_tripped = false;
  // The plan of a dry run that read Jira, one entry per person.
  std::vector<PlanEntry> plan;
  // Accounts in the groups the run manages that no staff record names: a
  // full reconciliation lists them and never changes them.
  std::vector<std::string> unknown_accounts;
  // Keeps the texts that outcomes of letters owed from earlier runs point into.
  std::shared_ptr<const void> letter_storage;
};

// Deactivations and account creations that were done.
size_t Deactivated(const RunReport& report);
size_t Created(const RunReport& report);

// The employees with an error: the staff file's error list and each
// employee (login, letter case aside) with at least one failed step; and
// the run's own errors.
size_t ErrorCount(const RunReport& report);

// Welcome letters that went out.
size_t LettersSent(const RunReport& report);

// The staff file's error list, then the employee of each failed step, once
// per failed step, in the order of the log.
StaffList ErrorList(const RunReport& report);

// The failed outcomes, in the order of the log.
std::vector<const Outcome*> Failures(const RunReport& report);

}  // namespace jss::app
