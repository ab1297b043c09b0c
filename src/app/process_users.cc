#include "app/process_users.h"

#include <algorithm>
#include <vector>

#include "app/employee_pool.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

// Logs a failed step and notes it; nothing for a success.
bool Failed(const std::optional<Error>& result, const StaffInfo& staff, std::string_view step,
            std::string_view group, tools::logger::Logger& log, std::vector<FailedStep>& out) {
  if (!result) return false;
  log.LogOutput(result->text, kPrefix, true);
  out.push_back({std::string(staff.AdLogin), std::string(step), std::string(group), result->text});
  return true;
}

}  // namespace

std::vector<FailedStep> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                       tools::logger::Logger& log, StaffOperations& ops) {
  std::vector<FailedStep> failed;
  const bool created =
      !Failed(ops.CreateUserWithNotification(staff, g), staff, "create", "", log, failed);
  if (created && g.SendEmail.SendEmailToNew) {
    Failed(ops.SendEmail(g, staff), staff, "email", "", log, failed);
  }
  Failed(ops.AddUserToGroup(staff.AdLogin, staff.Department, g), staff, "group", staff.Department,
         log, failed);
  Failed(ops.AddUserToGroup(staff.AdLogin, g.ProcessUsers.DefaultGroups, g), staff, "group",
         g.ProcessUsers.DefaultGroups, log, failed);
  return failed;
}

std::vector<FailedStep> HandleDismissal(const StaffInfo& staff, const config::GlobalConf& g,
                                        tools::logger::Logger& log, StaffOperations& ops) {
  std::vector<FailedStep> failed;
  Failed(ops.UpdateUser(staff, g), staff, "deactivate", "", log, failed);
  return failed;
}

RunReport processUsers(
    const config::GlobalConf& g, tools::logger::RunLog& log, StaffOperations& ops,
    const std::function<std::unique_ptr<StaffOperations>(tools::logger::Logger&)>* workers) {
  RunReport report;
  report.start = log.env().Now();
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

  report.lists = tools::csv::ParseUsersList(g, log);
  tools::csv::StaffLists& lists = report.lists;
  // Every failed step puts its employee on the error list once more.
  auto note = [&](const StaffInfo& staff, std::vector<FailedStep> failed) {
    for (FailedStep& f : failed) {
      lists.StaffError.push_back(staff);
      report.failures.push_back(std::move(f));
    }
  };

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const tools::csv::StaffList& newcomers =
      p.CreateAll ? lists.StaffWorking : lists.StaffGoWorkToday;
  report.newcomers = newcomers.size();
  // The pool is made only when there is work for it.
  std::unique_ptr<EmployeePool> pool;
  const bool parallel = workers && g.Parallel > 1 && !g.DryRun;
  auto run_phase = [&](const tools::csv::StaffList& list, const EmployeeSteps& steps,
                       const std::function<void(const StaffInfo&, std::vector<FailedStep>)>& done) {
    if (g.DryRun) return;
    if (!parallel) {
      for (const StaffInfo& staff : list) done(staff, steps(staff, log, ops));
      return;
    }
    if (list.empty()) return;
    if (!pool) {
      pool = std::make_unique<EmployeePool>(static_cast<int>(std::min<int64_t>(g.Parallel, 256)),
                                            *workers, log);
    }
    pool->Run(list, steps, done);
  };
  run_phase(
      newcomers,
      [&](const StaffInfo& staff, tools::logger::Logger& l, StaffOperations& o) {
        return HandleNewcomer(staff, g, l, o);
      },
      note);
  const std::string count = std::to_string(newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - обработаны"
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - обработаны");

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const tools::csv::StaffList& dismissed =
      p.DisableAll ? lists.StaffNotWorking : lists.StaffNotWorkingToday;
  report.dismissed = dismissed.size();
  run_phase(
      dismissed,
      [&](const StaffInfo& staff, tools::logger::Logger& l, StaffOperations& o) {
        return HandleDismissal(staff, g, l, o);
      },
      [&](const StaffInfo& staff, std::vector<FailedStep> failed) {
        if (failed.empty()) ++report.deactivated;
        note(staff, std::move(failed));
      });
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - обработаны");

  info("Количество отключенных сотрудников - " + std::to_string(report.deactivated));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  info("Количество сотрудников c ошибками - " +
       std::to_string(dismissed.size() - report.deactivated));

  auto list_record = [&](std::string_view title, const tools::csv::StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", lists.StaffError);
  report.end = log.env().Now();
  return report;
}

}  // namespace jss::app
