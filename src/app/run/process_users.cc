/*
 * Frames one process-users run: start records, the run itself, then the closing totals and lists,
 * with the clock read at both ends. The settings choose between a reconciling morning and a
 * row-by-row run; both work through the same Workers and fill the same RunReport. The closing
 * records read that report, so they can come only after the chosen path has returned, and an
 * exception thrown on the way leaves without them.
 */
#include "app/run/process_users.h"

#include "app/rows/row_run.h"
#include "app/run/workers.h"
#include "tools/csv/staff_list.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

void StartRecords(const config::GlobalConf& g, tools::logger::RunLog& log) {
  const config::ProcessUsers& p = g.ProcessUsers;
  const bool config_exists = tools::files::PathExist(g.ConfigFile).exists;
  // The settings file stands in for all three settings at once: an empty token gives no record
  // here as long as that file exists.
  if ((p.DefaultGroups.empty() || g.DataFile.empty() || g.Token.empty()) && !config_exists) {
    log.LogOutput(
        "Для создания пользователей, должны быть заполнены параметры --default-groups, "
        "--data-file, --token, либо существовать файл настроек",
        kPrefix, true);
  }
  if (g.DryRun) {
    log.LogOutput("Пробный запуск: в Jira ничего не меняется, письма не отправляются", kPrefix);
  }
  log.LogOutput("Парсим файл " + g.DataFile +
                    " и создаём пользователей с дополнительной общей группой " + p.DefaultGroups,
                kPrefix);
}

// The totals and the four lists, as every run ends; a reconciling run adds
// its own errors and what it still owes.
void ClosingRecords(const config::GlobalConf& g, const RunReport& report, bool with_state,
                    tools::logger::RunLog& log) {
  auto info = [&](const std::string& text) { log.LogOutput(text, kPrefix); };
  const bool reconciling = Reconciling(g);
  // Also subtracted below: in a run that does not reconcile, 5 dismissed with 3 deactivated give 2
  // with errors. It must not exceed the dismissed list, since the unsigned difference would wrap
  // round.
  const size_t deactivated = Deactivated(report);
  info("Количество отключенных сотрудников - " + std::to_string(deactivated));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  // A reconciling run counts the people with an error, whatever their phase;
  // "already so" is none.
  info("Количество сотрудников c ошибками - " +
       std::to_string(reconciling ? ErrorCount(report)
                                  : report.work.dismissed().size() - deactivated));
  if (RunErrorCount(report) > 0) {
    info("Ошибок самого запуска (не сотрудников) - " + std::to_string(RunErrorCount(report)));
  }
  const tools::csv::StaffLists& lists = report.work.lists;
  // Each title ends with a newline and the list is appended to the same string, so title and
  // people form one record.
  auto list_record = [&](std::string_view title, const StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", ErrorList(report));
  if (!with_state) return;
  const std::string letters = std::to_string(report.letters_owed.size());
  const std::string problems = std::to_string(report.open_problems.size());
  // With 0 letters and 2 problems a dry run writes one record holding both numbers, while a real
  // run writes only the one about problems.
  if (g.DryRun) {
    // Not this run's doing: what the next real run takes up.
    if (!report.letters_owed.empty() || !report.open_problems.empty()) {
      info("С прошлых запусков положено писем - " + letters + ", открытых проблем - " +
           problems + ": что с ними сделает настоящий запуск, сказано в плане");
    }
    return;
  }
  if (!report.letters_owed.empty()) info("Писем положено, но ещё не отправлено - " + letters);
  if (!report.open_problems.empty()) info("Открытых проблем - " + problems);
}

}  // namespace

bool Reconciling(const config::GlobalConf& g) {
  // Catch-up days alone are enough, even with Reconcile off; zero or fewer do not count.
  return g.Reconcile || g.CatchUpDays > 0;
}

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services) {
  // No one outside this call can reach the token. No memory is passed either, so the closing
  // records leave out letters and problems even when reconciling.
  tools::system::StopToken never;
  return processUsers(g, log, services, never);
}

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop,
                       const RunMemory* memory) {
  RunReport report;
  report.start = log.env().Now();
  report.dry_run = g.DryRun;
  StartRecords(g, log);
  // Keeps references to the services, the log and the token, so all three must outlive it.
  Workers workers(g.Parallel, services, log, stop);
  if (Reconciling(g)) {
    ReconcileMorning(g, workers, memory, report);
  } else {
    RunRows(g, workers, report);
  }
  // Memory given to a row-by-row run is not used: neither RunRows nor these records see it.
  ClosingRecords(g, report, memory && Reconciling(g), log);
  report.end = log.env().Now();
  return report;
}

}  // namespace jss::app
