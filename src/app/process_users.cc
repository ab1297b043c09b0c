/*
 * Runs the two phases of a staff run, newcomers before dismissals, and gathers the outcome of the
 * steps in one RunReport. The staff file is read into work lists, which a reconciling run first
 * reduces to one Person per login. Either way run_phase hands a list and a function for one
 * employee to the pool, which both phases share, and collects the outcomes through a callback. The
 * closing totals and the error list are derived from that report, so they can be logged only after
 * both phases.
 */
#include "app/process_users.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "app/employee_pool.h"
#include "app/people.h"
#include "app/person_steps.h"
#include "app/staff_steps.h"
#include "tools/csv/staff_list.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
constexpr int64_t kMostWorkers = 256;
constexpr int64_t kMostCatchUpDays = 60;  // as the settings file allows

}  // namespace

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services) {
  // Nothing requests a stop on this token; it only has to live until the call returns.
  tools::system::StopToken never;
  return processUsers(g, log, services, never);
}

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop) {
  RunReport report;
  report.start = log.env().Now();
  report.dry_run = g.DryRun;
  const config::ProcessUsers& p = g.ProcessUsers;
  auto info = [&](std::string_view text) { log.LogOutput(text, kPrefix); };
  auto error = [&](std::string_view text) { log.LogOutput(text, kPrefix, true); };

  const bool config_exists = tools::files::PathExist(g.ConfigFile).exists;
  if ((p.DefaultGroups.empty() || g.DataFile.empty() || g.Token.empty()) && !config_exists) {
    error(
        "Для создания пользователей, должны быть заполнены параметры --default-groups, "
        "--data-file, --token, либо существовать файл настроек");
  }
  if (g.DryRun) info("Пробный запуск: в Jira ничего не меняется, письма не отправляются");
  info("Парсим файл " + g.DataFile + " и создаём пользователей с дополнительной общей группой " +
       p.DefaultGroups);

  // Clamping before the cast keeps the value within int: 100 becomes 60 and -5 becomes 0.
  const int window = static_cast<int>(std::clamp<int64_t>(g.CatchUpDays, 0, kMostCatchUpDays));
  const bool reconciling = Reconciling(g);
  report.work = tools::csv::ReadStaffWork(g, log, window, reconciling);
  const tools::csv::StaffLists& lists = report.work.lists;
  // A reconciling run works on people: each login once, as its latest
  // record says; the staff file's errors are those of newcomers only.
  People people;
  std::unordered_map<std::string, const Person*> person_of;
  StaffList people_newcomers, people_dismissed;
  if (reconciling) {
    // NewcomerErrors and GatherPeople both take report.work with its days, so they must run before
    // days is emptied below.
    report.work.lists.StaffError = NewcomerErrors(report.work);
    people = GatherPeople(report.work);
    report.work.days = {};
    for (const auto* phase : {&people.newcomers, &people.dismissed}) {
      // The map keeps addresses of elements inside people, so its two lists must not change from
      // here until the pool is done.
      for (const Person& p : *phase) person_of[LoginKey(p.deciding().staff.AdLogin)] = &p;
    }
    // The pool takes plain staff records, so each person travels as the deciding record, and
    // person_steps finds the Person again by login.
    people_newcomers = DecidingList(people.newcomers);
    people_dismissed = DecidingList(people.dismissed);
  }
  const DecideRules rules = RulesOf(g);
  const EmployeeSteps person_steps = [&](const StaffInfo& staff, tools::logger::Logger& l,
                                         StaffServices& s) {
    // Workers call this at the same time, which needs no lock because the map is only read. The
    // lookup succeeds because the lists and the map come from the same people and use the same
    // LoginKey.
    return HandlePerson(*person_of.at(LoginKey(staff.AdLogin)), rules, l, s);
  };
  if (window > 0) {
    const tools::csv::Date today = report.work.rules.today;
    // Dismissals lag hires by one day. With today 10 May and a window of 3, hires run from 7 to 10
    // May and dismissals from 6 to 9 May.
    const tools::csv::Date yesterday = tools::csv::AddDays(today, -1);
    info("Догоняем пропущенные дни (" + std::to_string(window) +
         "): обрабатываем принятых на работу с " +
         tools::csv::FormatDate(tools::csv::AddDays(today, -window)) + " по " +
         tools::csv::FormatDate(today) + " и уволенных с " +
         tools::csv::FormatDate(tools::csv::AddDays(yesterday, -window)) + " по " +
         tools::csv::FormatDate(yesterday));
  }
  if (Reconciling(g) && !g.DryRun) {
    info("Сверяемся с Jira: делаем только то, чего в Jira ещё нет");
  }

  // The pool is made only when there is work for it.
  std::unique_ptr<EmployeePool> pool;
  // How many of each phase's list were handled: all, unless a stop came.
  auto run_phase = [&](const StaffList& list, Step first_step,
                       const EmployeeSteps& steps) -> size_t {
    // A dry run or an empty list counts as handled in full, so nothing is marked as not started
    // and no pool or services are made.
    if (g.DryRun || list.empty()) return list.size();
    size_t handled = 0;
    if (!stop.stop_requested()) {
      if (!pool) {
        // At least one worker is needed to make progress: a setting of 0 gives 1, and 1000 gives
        // 256.
        const int workers = static_cast<int>(std::clamp<int64_t>(g.Parallel, 1, kMostWorkers));
        // The second phase reuses this pool. It is declared after people and person_of, so it is
        // destroyed, and its threads joined, before the data they read goes away.
        pool = std::make_unique<EmployeePool>(workers, services, log, stop);
      }
      handled = pool->Run(list, steps, [&](const StaffInfo&, std::vector<Outcome> outcomes) {
        // The pool calls this on the thread that called Run, in list order, so report.outcomes
        // needs no lock and its order does not depend on which worker finishes first.
        for (Outcome& o : outcomes) report.outcomes.push_back(std::move(o));
      });
    }
    if (handled < list.size()) report.stopped = true;
    // Employees start in list order, so handled is also the index of the first one not started: 7
    // of 10 leaves indexes 7, 8 and 9. A stop before the phase leaves it at 0, and the whole list
    // is reported.
    for (size_t i = handled; i < list.size(); ++i) {
      report.outcomes.push_back({list[i], first_step, Result::kNotStarted, "", std::nullopt, 0});
    }
    return handled;
  };
  // After a stop the closing record says how far the phase got.
  auto handled_text = [](size_t handled, size_t total) {
    return handled < total
               ? "обработаны " + std::to_string(handled) + " из " + std::to_string(total)
               : std::string("обработаны");
  };

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const StaffList& newcomers = reconciling ? people_newcomers : report.work.newcomers();
  const size_t newcomers_handled =
      run_phase(newcomers, Step::kCreate,
                reconciling ? person_steps
                            : EmployeeSteps([&](const StaffInfo& staff, tools::logger::Logger& l,
                                                StaffServices& s) {
                                return HandleNewcomer(staff, g, l, s);
                              }));
  const std::string count = std::to_string(newcomers.size());
  const std::string newcomers_done = handled_text(newcomers_handled, newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - " + newcomers_done
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - " +
                         newcomers_done);

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const StaffList& dismissed = reconciling ? people_dismissed : report.work.dismissed();
  // If a stop came during the first phase, nobody starts here, but the list still goes through
  // run_phase so that its employees are reported as not started.
  const size_t dismissed_handled =
      run_phase(dismissed, Step::kDeactivate,
                reconciling ? person_steps
                            : EmployeeSteps([&](const StaffInfo& staff, tools::logger::Logger& l,
                                                StaffServices& s) {
                                return HandleDismissal(staff, g, l, s);
                              }));
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - " +
       handled_text(dismissed_handled, dismissed.size()));

  const size_t deactivated = Deactivated(report);
  info("Количество отключенных сотрудников - " + std::to_string(deactivated));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  // A reconciling run counts the people with an error, whatever their phase;
  // "already so" is none.
  info("Количество сотрудников c ошибками - " +
       std::to_string(reconciling ? ErrorCount(report) : dismissed.size() - deactivated));

  auto list_record = [&](std::string_view title, const StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", ErrorList(report));
  // Taken after the last record, so that the run's span includes the logging of the lists.
  report.end = log.env().Now();
  return report;
}

}  // namespace jss::app
