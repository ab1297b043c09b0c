// A reconciling morning, stage by stage: the people of the staff file, what
// Jira holds for them, the one decision for each (the plan), the guards'
// judgement of the file and of the plan, then the plan shown (a dry run)
// or carried out, and the state of what is still owed kept for the next
// morning. See plan.h for why the plan is one value.
#pragma once

#include <string>

#include "app/report/outcome.h"
#include "app/run/workers.h"
#include "app/state/run_state.h"
#include "config/config.h"

namespace jss::app {

// What the last runs left owed, and the file to keep it in (empty: keep it
// in memory only, as a dry run does).
struct RunMemory {
  RunState state;
  std::string path;
};

// The reconciling run (Reconcile, or CatchUpDays above 0), from the staff
// file to the closing of the phases; the report gets the work, the plan,
// the outcomes, the run's own errors and what is still owed. A staff file
// that the guards refuse ends the run (Fatal) before any request.
void ReconcileMorning(const config::GlobalConf& g, Workers& workers, const RunMemory* memory,
                      RunReport& report);

}  // namespace jss::app
