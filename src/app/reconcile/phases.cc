#include "app/reconcile/phases.h"

#include <unordered_map>

#include "app/reconcile/apply.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

// Runs one phase: `turn` gives the outcomes of the entry of `list[i]`.
// Returns how many were handled. Only a phase of people opens and closes
// their problems: a letter is tracked as a letter, and a letter waiting
// says nothing of its person's error.
template <class Entry, class Turn>
size_t RunPhase(const std::vector<Entry>& entries, const StaffList& list, Step first_step,
                const Turn& turn, bool people, PhaseContext& c) {
  std::unordered_map<std::string, const Entry*> of;
  bool requests = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    of[LoginKey(list[i].AdLogin)] = &entries[i];
    requests = requests || entries[i].entry.Changes();
  }
  const EmployeeSteps steps = [&](const StaffInfo& staff, tools::logger::Logger& log,
                                  StaffServices& services) {
    return turn(*of.at(LoginKey(staff.AdLogin)), log, services);
  };
  const EmployeeDone done = [&](const StaffInfo& staff, std::vector<Outcome> outcomes) {
    if (c.book && people) KeepProblems(staff, outcomes, *c.book);
    for (Outcome& o : outcomes) {
      // What was so already, and the reads, count for nothing: a company
      // in step would otherwise keep four of them per person.
      if (o.result == Result::kAlreadySo || (o.step == Step::kRead && o.result == Result::kDone)) {
        continue;
      }
      c.report.outcomes.push_back(std::move(o));
    }
  };
  const size_t handled = requests && !c.g.DryRun ? c.workers.Run(list, steps, done)
                                                 : c.workers.RunHere(list, steps, done);
  if (handled < list.size()) c.report.stopped = true;
  for (size_t i = handled; i < list.size(); ++i) {
    c.report.outcomes.push_back({list[i], first_step, Result::kNotStarted, "", std::nullopt, 0});
  }
  return handled;
}

size_t RunPeople(const std::vector<PersonPlan>& people, Step first_step, PhaseContext& c) {
  StaffList list;
  list.reserve(people.size());
  for (const PersonPlan& p : people) list.push_back(p.person->deciding().staff);
  return RunPhase(
      people, list, first_step,
      [&c](const PersonPlan& p, tools::logger::Logger& log, StaffServices& services) {
        if (c.g.DryRun) {
          const Step step = !p.read.seen ? Step::kRead : p.decision.step;
          return ShowEntry(p.person->deciding().staff, step, p.entry, log);
        }
        return ApplyPerson(p, c.rules, c.letters, log, services);
      },
      true, c);
}

void RunLetters(const std::vector<LetterPlan>& letters, PhaseContext& c) {
  if (letters.empty()) return;
  c.workers.log().LogOutput(c.g.DryRun ? "План: письма, положенные с прошлых запусков"
                                       : "Отправляем письма, которые положены с прошлых запусков",
                            kPrefix);
  StaffList list;
  for (const LetterPlan& l : letters) list.push_back(l.staff);
  RunPhase(
      letters, list, Step::kEmail,
      [&c](const LetterPlan& l, tools::logger::Logger& log, StaffServices& services) {
        if (c.g.DryRun || !c.letters) return ShowEntry(l.staff, Step::kEmail, l.entry, log);
        return ApplyLetter(l, *c.letters, log, services);
      },
      false, c);
}

}  // namespace

void RunPhases(const Plan& plan, PhaseContext& c) {
  tools::logger::RunLog& log = c.workers.log();
  auto info = [&](const std::string& text) { log.LogOutput(text, kPrefix); };
  const config::ProcessUsers& p = c.g.ProcessUsers;
  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const size_t newcomers = RunPeople(plan.newcomers, Step::kCreate, c);
  const std::string count = std::to_string(plan.newcomers.size());
  const std::string handled = HandledText(newcomers, plan.newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - " + handled
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - " + handled);
  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const size_t dismissed = RunPeople(plan.dismissed, Step::kDeactivate, c);
  info("Все уволенные сотрудники (" + std::to_string(plan.dismissed.size()) + ") - " +
       HandledText(dismissed, plan.dismissed.size()));
  RunLetters(plan.letters, c);
}

void KeepProblems(const StaffInfo& staff, const std::vector<Outcome>& outcomes, StateBook& book) {
  for (const Outcome& o : outcomes) {
    // A letter left owed is tracked as a letter, not as a problem.
    if (o.result != Result::kFailed || o.step == Step::kEmail) continue;
    // Should the state write fail, the step's own error record stands.
    book.SetProblem(staff, o.step, o.error ? o.error->text : "");
    return;
  }
  for (const Outcome& o : outcomes) {
    if (o.result == Result::kNotStarted) return;
  }
  book.ClearProblem(staff.AdLogin);
}

}  // namespace jss::app
