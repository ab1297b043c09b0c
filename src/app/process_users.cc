#include "app/process_users.h"

#include <algorithm>
#include <memory>

#include "app/employee_pool.h"
#include "tools/csv/staff_list.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
constexpr int64_t kMostWorkers = 256;

// The outcome of one step; a failure is logged as it happens.
Outcome Judge(const StaffInfo& staff, Step step, std::string_view group, std::optional<Error> error,
              int status, tools::logger::Logger& log) {
  if (error) log.LogOutput(error->text, kPrefix, true);
  return {
      staff, step, error ? Result::kFailed : Result::kDone, std::string(group), std::move(error),
      status};
}

}  // namespace

std::vector<Outcome> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                    tools::logger::Logger& log, StaffServices& services) {
  atlassian::Directory& directory = services.directory();
  std::vector<Outcome> outcomes;
  atlassian::DirectoryResult created = directory.CreateAccount(staff);
  outcomes.push_back(
      Judge(staff, Step::kCreate, "", std::move(created.error), created.status, log));
  if (outcomes.back().result == Result::kDone && g.SendEmail.SendEmailToNew) {
    outcomes.push_back(
        Judge(staff, Step::kEmail, "", services.mailer().SendWelcome(staff), 0, log));
  }
  for (const std::string_view groups :
       {staff.Department, std::string_view(g.ProcessUsers.DefaultGroups)}) {
    atlassian::DirectoryResult added = directory.AddToGroups(staff.AdLogin, groups);
    outcomes.push_back(
        Judge(staff, Step::kGroup, groups, std::move(added.error), added.status, log));
  }
  return outcomes;
}

std::vector<Outcome> HandleDismissal(const StaffInfo& staff, const config::GlobalConf&,
                                     tools::logger::Logger& log, StaffServices& services) {
  atlassian::DirectoryResult off = services.directory().Deactivate(staff);
  return {Judge(staff, Step::kDeactivate, "", std::move(off.error), off.status, log)};
}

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
  info("Парсим файл " + g.DataFile + " и создаём пользователей с дополнительной общей группой " +
       p.DefaultGroups);

  report.work = tools::csv::ReadStaffWork(g, log, 0);
  const tools::csv::StaffLists& lists = report.work.lists;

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
