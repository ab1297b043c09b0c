/*
 * Surrounds one staff run with the lock, the signal watch, the summary, the exit status and a
 * trace for monitoring and the administrator. RunProcessUsers passes the report to WriteSummary
 * and, once the status is settled, to LeaveTrace, which also runs, without a report, when a Fatal
 * cuts the run short. Settings are read from the global CLI, which must be complete before the
 * call. The lock and the watch belong to the try block, so both have ended before LeaveTrace
 * starts, on either path.
 */
#include "app/process_users_command.h"

#include <unistd.h>

#include <optional>

#include "app/admin_report.h"
#include "app/cli.h"
#include "app/metrics.h"
#include "app/process_users.h"
#include "app/summary.h"
#include "tools/files/files.h"
#include "tools/files/run_lock.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
// The same path as in entry.cc, so that runs started through either one exclude each other; the
// two have to change together.
constexpr const char* kRunLockFile = "./jira-staff-sync.lock";

// "PID <n>, начат YYYY/MM/DD HH:MM:SS": who holds the lock, for the run
// that finds it taken.
std::string Holder(tools::system::Env& env) {
  return "PID " + std::to_string(::getpid()) + ", начат " + tools::logger::Stamp(env.Now());
}

tools::files::RunLock TakeRunLock(tools::system::Env& env) {
  auto taken = tools::files::RunLock::Acquire(kRunLockFile, Holder(env));
  // Returning the lock by move keeps it held for as long as the caller's object lives.
  if (auto* lock = std::get_if<tools::files::RunLock>(&taken)) return std::move(*lock);
  if (auto* error = std::get_if<tools::system::Error>(&taken)) {
    throw tools::logger::Fatal(error->text);
  }
  // Only Taken is left at this point. An empty holder text is replaced in the message by words for
  // a run just begun.
  const std::string& holder = std::get<tools::files::RunLock::Taken>(taken).holder;
  throw tools::logger::Fatal("в этой папке уже идёт другой запуск (" +
                             (holder.empty() ? std::string("только что начат") : holder) +
                             ", файл " + kRunLockFile + "): этот запуск остановлен");
}

void WriteSummary(const RunReport& report, tools::logger::RunLog& log) {
  if (CLI.SummaryFile.empty()) return;
  std::optional<tools::system::Error> error;
  // A clash with the settings file, the staff file or the log folder becomes an ordinary error,
  // reported by the same record as a failed write.
  if (auto conflict =
          SummaryTargetConflict(CLI.SummaryFile, {CLI.ConfigFile, CLI.DataFile}, log.folder())) {
    error = tools::system::Error{"not written there: " + *conflict};
  } else {
    error = tools::files::WriteFileAtomically(CLI.SummaryFile, SummaryJson(report, CLI));
  }
  // A lost summary is only logged; the exit status does not depend on it.
  if (error) {
    log.LogOutput(
        "не удалось записать сводку запуска в файл " + CLI.SummaryFile + "\nОшибка: " + error->text,
        kPrefix, true);
  }
}

// The metrics file and the administrator's report. After a fatal end the
// log may be what failed: their own failures then go nowhere.
void LeaveTrace(const RunReport* report, const std::string& fatal, bool mail_server_failed,
                const tools::system::LocalTime& start, int status, tools::logger::RunLog& log) {
  const tools::system::LocalTime end = log.env().Now();
  auto record = [&](const std::string& text) {
    // LeaveTrace is also called from a catch block that then rethrows. A Fatal escaping from here
    // would take the place of the one that ended the run.
    try {
      log.LogOutput(text, kPrefix, true);
    } catch (const tools::logger::Fatal&) {
    }
  };
  // Written before the mail checks below, so the metrics do not depend on whether a report is
  // sent. After a fatal end report is null, and the times and the status are still passed on.
  if (!CLI.MetricsFile.empty()) {
    if (auto conflict =
            SummaryTargetConflict(CLI.MetricsFile, {CLI.ConfigFile, CLI.DataFile}, log.folder())) {
      record("не удалось записать метрики в файл " + CLI.MetricsFile +
             "\nОшибка: not written there: " + *conflict);
    } else if (auto error = tools::files::WriteFileAtomically(
                   CLI.MetricsFile, MetricsText(report, start, end, status))) {
      record("не удалось записать метрики в файл " + CLI.MetricsFile + "\nОшибка: " + error->text);
    }
  }
  // When the run ended because the mail server failed, a report by mail is not attempted.
  if (mail_server_failed || !WantsAdminReport(CLI, report)) return;
  const AdminReport mail = ComposeAdminReport(report, fatal, log.folder(), end);
  if (auto error = SendAdminReport(CLI, mail, log.env())) {
    record("не удалось отправить отчёт администратору на " + CLI.ReportTo +
           "\nОшибка: " + error->text);
  }
}

}  // namespace

int RunProcessUsers(tools::logger::RunLog& log, const RunServicesFactory& make_services,
                    tools::system::StopSignals* signals) {
  // Taken before the lock is tried, so a run that finds it held by another still has a start time
  // for its metrics.
  const tools::system::LocalTime start = log.env().Now();
  // Declared outside the try block, because LeaveTrace needs the report after that block has
  // ended.
  std::optional<RunReport> report;
  int status = 0;
  try {
    // Two runs at once would race on the same accounts; a dry run sends
    // nothing and may run beside another.
    std::optional<tools::files::RunLock> lock;
    if (!CLI.DryRun) lock.emplace(TakeRunLock(log.env()));
    RunShared shared;
    const ServicesFactory services = [&](tools::logger::Logger& worker_log) {
      return make_services(CLI, worker_log, shared);
    };
    // Before the run starts any thread, which inherits the blocked signals.
    struct Watching {
      tools::system::StopSignals* signals;
      ~Watching() {
        // Serves the path on which a Fatal leaves processUsers; after a normal run it repeats the
        // call made below.
        if (signals) signals->Unwatch();
      }
    } watching{signals};
    if (signals) signals->Watch(shared.stop);
    report = processUsers(CLI, log, services, shared.stop);
    if (signals) signals->Unwatch();
    WriteSummary(*report, log);
    // The signal is asked for after the watch has ended, and a null signals counts as no signal.
    if (const int signal = signals ? signals->signal() : 0) {
      log.LogOutput(std::string("Запуск остановлен по сигналу ") +
                        tools::system::SignalName(signal) +
                        ": новые сотрудники не начаты, начатые доведены до конца",
                    kPrefix, true);
      // SIGINT, 2, gives 130. The signal takes precedence over failed steps, whose status is set
      // only in the other branch.
      status = 128 + signal;
    } else if (!CLI.DryRun && !ErrorList(*report).empty()) {
      // A timer or cron job learns of trouble only through the exit status.
      status = static_cast<int>(CLI.ErrorExitCode & 0xFF);
    }
  } catch (const tools::logger::Fatal& fatal) {
    // The trace is left first, with status 1, and the same Fatal then goes on to the caller, so
    // this function returns a status only for runs that were not cut short.
    LeaveTrace(nullptr, fatal.what(), fatal.mail_server(), start, 1, log);
    throw;
  }
  // The report is present here, since the try block ends normally only after processUsers has
  // returned one.
  LeaveTrace(&*report, "", false, start, status, log);
  return status;
}

}  // namespace jss::app
