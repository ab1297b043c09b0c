/*
 * Carries out the staff file's rows in two phases, creations first and switch-offs second. RunRows
 * reads the lists into the report and chooses the steps; RunPhase gives a list to the workers and
 * appends the outcomes to the same report. A first phase cut short does not skip the second.
 */
#include "app/rows/row_run.h"

#include "app/rows/staff_steps.h"
#include "tools/csv/staff_list.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

// One phase's list on the workers; returns how many were handled.
size_t RunPhase(const StaffList& list, Step first_step, const EmployeeSteps& steps,
                const config::GlobalConf& g, Workers& workers, RunReport& report) {
  // Returns the full size, so a dry run over 12 people logs them as handled although no outcome is
  // recorded.
  if (list.empty() || g.DryRun) return list.size();
  const size_t handled =
      workers.Run(list, steps, [&](const StaffInfo&, std::vector<Outcome> outcomes) {
        for (Outcome& o : outcomes) report.outcomes.push_back(std::move(o));
      });
  // A count below the list's size means the run was stopped. Everyone left gets a single
  // kNotStarted outcome under the phase's first step: with 5 people and 3 handled, those at
  // indexes 3 and 4.
  if (handled < list.size()) report.stopped = true;
  for (size_t i = handled; i < list.size(); ++i) {
    report.outcomes.push_back({list[i], first_step, Result::kNotStarted, "", std::nullopt, 0});
  }
  return handled;
}

}  // namespace

void RunRows(const config::GlobalConf& g, Workers& workers, RunReport& report) {
  tools::logger::RunLog& log = workers.log();
  auto info = [&](const std::string& text) { log.LogOutput(text, kPrefix); };
  const config::ProcessUsers& p = g.ProcessUsers;
  // Has to come before the phases, which take their lists from report.work by reference; replacing
  // work while a phase runs would pull the list from under the workers.
  report.work = tools::csv::ReadStaffWork(g, log, 0);

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const StaffList& newcomers = report.work.newcomers();
  const size_t newcomers_handled = RunPhase(
      newcomers, Step::kCreate,
      [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
        return HandleNewcomer(staff, g, l, s);
      },
      g, workers, report);
  const std::string count = std::to_string(newcomers.size());
  const std::string done = HandledText(newcomers_handled, newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - " + done
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - " + done);

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const StaffList& dismissed = report.work.dismissed();
  // Starts only once the first phase has returned, so a login in both lists is created before it
  // is switched off, and the outcomes keep that order.
  const size_t dismissed_handled = RunPhase(
      dismissed, Step::kDeactivate,
      [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
        return HandleDismissal(staff, g, l, s);
      },
      g, workers, report);
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - " +
       HandledText(dismissed_handled, dismissed.size()));
}

}  // namespace jss::app
