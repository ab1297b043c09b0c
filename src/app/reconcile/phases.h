// The plan's turn: the phases of the morning (newcomers, dismissed, letters
// owed from earlier runs), each between the records that every run writes
// around it. A dry run shows each entry (its plan line); a real run carries
// it out on the workers, or, for a phase that sends no request, in order on
// the main thread. After a stop no one starts; those never started are
// reported as such.
#pragma once

#include <vector>

#include "app/reconcile/decide.h"
#include "app/reconcile/plan.h"
#include "app/report/outcome.h"
#include "app/run/workers.h"
#include "app/state/letters.h"
#include "app/state/state_book.h"
#include "config/config.h"

namespace jss::app {

struct PhaseContext {
  const config::GlobalConf& g;
  const DecideRules& rules;
  Letters* letters;  // the state's letters; null in a dry run or without a state
  StateBook* book;   // the open problems kept; null in a dry run or without a state
  Workers& workers;
  RunReport& report;
};

// Runs the three phases of `plan` and appends every outcome to the report,
// in the order of the log.
void RunPhases(const Plan& plan, PhaseContext& c);

// After a person's steps: a failed step (not a letter) opens or updates the
// person's problem in `book`; a person handled without one has none.
void KeepProblems(const StaffInfo& staff, const std::vector<Outcome>& outcomes, StateBook& book);

}  // namespace jss::app
