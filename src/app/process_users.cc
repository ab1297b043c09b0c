#include "app/process_users.h"

#include <algorithm>
#include <memory>

#include "app/employee_pool.h"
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

  const int window = static_cast<int>(std::clamp<int64_t>(g.CatchUpDays, 0, kMostCatchUpDays));
  report.work = tools::csv::ReadStaffWork(g, log, window);
  const tools::csv::StaffLists& lists = report.work.lists;
  if (window > 0) {
    const tools::csv::Date today = report.work.rules.today;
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
  auto run_phase = [&](const StaffList& list, Step first_step, const EmployeeSteps& steps) {
    if (g.DryRun || list.empty()) return;
    size_t handled = 0;
    if (!stop.stop_requested()) {
      if (!pool) {
        const int workers = static_cast<int>(std::clamp<int64_t>(g.Parallel, 1, kMostWorkers));
        pool = std::make_unique<EmployeePool>(workers, services, log, stop);
      }
      handled = pool->Run(list, steps, [&](const StaffInfo&, std::vector<Outcome> outcomes) {
        for (Outcome& o : outcomes) report.outcomes.push_back(std::move(o));
      });
    }
    if (handled < list.size()) report.stopped = true;
    for (size_t i = handled; i < list.size(); ++i) {
      report.outcomes.push_back({list[i], first_step, Result::kNotStarted, "", std::nullopt, 0});
    }
  };

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const StaffList& newcomers = report.work.newcomers();
  run_phase(newcomers, Step::kCreate,
            [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
              return HandleNewcomer(staff, g, l, s);
            });
  const std::string count = std::to_string(newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - обработаны"
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - обработаны");

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const StaffList& dismissed = report.work.dismissed();
  run_phase(dismissed, Step::kDeactivate,
            [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
              return HandleDismissal(staff, g, l, s);
            });
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - обработаны");

  const size_t deactivated = Deactivated(report);
  info("Количество отключенных сотрудников - " + std::to_string(deactivated));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  info("Количество сотрудников c ошибками - " + std::to_string(dismissed.size() - deactivated));

  auto list_record = [&](std::string_view title, const StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", ErrorList(report));
  report.end = log.env().Now();
  return report;
}

}  // namespace jss::app
