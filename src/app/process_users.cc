#include "app/process_users.h"

#include <vector>

#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

}  // namespace

void processUsers(const config::GlobalConf& g, tools::logger::RunLog& log, StaffOperations& ops) {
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

  tools::csv::StaffLists lists = tools::csv::ParseUsersList(g, log);

  auto failed = [&](const std::optional<Error>& result, const StaffInfo& staff) {
    if (!result) return false;
    error(result->text);
    lists.StaffError.push_back(staff);
    return true;
  };

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const tools::csv::StaffList& newcomers =
      p.CreateAll ? lists.StaffWorking : lists.StaffGoWorkToday;
  for (const StaffInfo& staff : newcomers) {
    if (g.DryRun) continue;
    const bool created = !failed(ops.CreateUserWithNotification(staff, g), staff);
    if (created && g.SendEmail.SendEmailToNew) failed(ops.SendEmail(g, staff), staff);
    failed(ops.AddUserToGroup(staff.AdLogin, staff.Department, g), staff);
    failed(ops.AddUserToGroup(staff.AdLogin, p.DefaultGroups, g), staff);
  }
  const std::string count = std::to_string(newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - обработаны"
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - обработаны");

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const tools::csv::StaffList& dismissed =
      p.DisableAll ? lists.StaffNotWorking : lists.StaffNotWorkingToday;
  size_t countSuccess = 0;
  for (const StaffInfo& staff : dismissed) {
    if (g.DryRun) continue;
    if (!failed(ops.UpdateUser(staff, g), staff)) ++countSuccess;
  }
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - обработаны");

  info("Количество отключенных сотрудников - " + std::to_string(countSuccess));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  info("Количество сотрудников c ошибками - " + std::to_string(dismissed.size() - countSuccess));

  auto list_record = [&](std::string_view title, const tools::csv::StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", lists.StaffError);
}

}  // namespace jss::app
