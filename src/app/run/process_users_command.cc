#include "app/run/process_users_command.h"

#include <unistd.h>

#include <filesystem>

#include <optional>

#include "app/report/admin_report.h"
#include "app/cli/cli.h"
#include "app/report/metrics.h"
#include "app/run/process_users.h"
#include "app/state/run_state.h"
#include "app/report/summary.h"
#include "tools/files/files.h"
#include "tools/files/run_lock.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
constexpr const char* kRunLockFile = "./jira-staff-sync.lock";

// "PID <n>, начат YYYY/MM/DD HH:MM:SS": who holds the lock, for the run
// that finds it taken.
std::string Holder(tools::system::Env& env) {
  return "PID " + std::to_string(::getpid()) + ", начат " + tools::logger::Stamp(env.Now());
}

tools::files::RunLock TakeRunLock(tools::system::Env& env) {
  auto taken = tools::files::RunLock::Acquire(kRunLockFile, Holder(env));
  if (auto* lock = std::get_if<tools::files::RunLock>(&taken)) return std::move(*lock);
  if (auto* error = std::get_if<tools::system::Error>(&taken)) {
    throw tools::logger::Fatal(error->text);
  }
  const std::string& holder = std::get<tools::files::RunLock::Taken>(taken).holder;
  throw tools::logger::Fatal("в этой папке уже идёт другой запуск (" +
                             (holder.empty() ? std::string("только что начат") : holder) +
                             ", файл " + kRunLockFile + "): этот запуск остановлен");
}

void WriteSummary(const RunReport& report, tools::logger::RunLog& log) {
  if (CLI.SummaryFile.empty()) return;
  std::optional<tools::system::Error> error;
  if (auto conflict =
          SummaryTargetConflict(CLI.SummaryFile, {CLI.ConfigFile, CLI.DataFile}, log.folder())) {
    error = tools::system::Error{"not written there: " + *conflict};
  } else {
    error = tools::files::WriteFileAtomically(CLI.SummaryFile, SummaryJson(report, CLI));
  }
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
    try {
      log.LogOutput(text, kPrefix, true);
    } catch (const tools::logger::Fatal&) {
    }
  };
  // Monitoring shows real runs: a dry run changes nothing to show.
  if (!CLI.MetricsFile.empty() && !CLI.DryRun) {
    if (auto conflict =
            SummaryTargetConflict(CLI.MetricsFile, {CLI.ConfigFile, CLI.DataFile}, log.folder())) {
      record("не удалось записать метрики в файл " + CLI.MetricsFile +
             "\nОшибка: not written there: " + *conflict);
    } else if (auto error = tools::files::WriteFileAtomically(
                   CLI.MetricsFile, MetricsText(report, start, end, status))) {
      record("не удалось записать метрики в файл " + CLI.MetricsFile + "\nОшибка: " + error->text);
    }
  }
  if (mail_server_failed || !WantsAdminReport(CLI, report)) return;
  // "./logs/…" means nothing in a mailbox: the folder as the machine knows it.
  std::error_code ignored;
  std::string folder = std::filesystem::absolute(log.folder(), ignored).lexically_normal().string();
  if (folder.empty()) folder = log.folder();
  const AdminReport mail = ComposeAdminReport(report, fatal, folder, end);
  if (auto error = SendAdminReport(CLI, mail, log.env())) {
    record("не удалось отправить отчёт администратору на " + CLI.ReportTo +
           "\nОшибка: " + error->text);
  }
}

}  // namespace

int RunProcessUsers(tools::logger::RunLog& log, const RunServicesFactory& make_services,
                    tools::system::StopSignals* signals) {
  const tools::system::LocalTime start = log.env().Now();
  std::optional<RunReport> report;
  int status = 0;
  // Two runs at once would race on the same accounts; a dry run sends
  // nothing and may run beside another. A run refused here did nothing: it
  // leaves the metrics, the state and the administrator's mailbox to the run
  // that holds the lock.
  std::optional<tools::files::RunLock> lock;
  if (!CLI.DryRun) lock.emplace(TakeRunLock(log.env()));
  std::optional<tools::logger::Fatal> deferred;
  try {
    // What the last runs left owed; read under the lock only, as it is
    // written.
    std::optional<RunMemory> memory;
    if (Reconciling(CLI)) {
      auto loaded = LoadState(kStateFile);
      if (auto* error = std::get_if<tools::system::Error>(&loaded)) {
        throw tools::logger::Fatal(error->text);
      }
      memory = RunMemory{std::get<RunState>(std::move(loaded)), CLI.DryRun ? "" : kStateFile};
    }
    RunShared shared;
    const ServicesFactory services = [&](tools::logger::Logger& worker_log) {
      return make_services(CLI, worker_log, shared);
    };
    // Before the run starts any thread, which inherits the blocked signals.
    struct Watching {
      tools::system::StopSignals* signals;
      ~Watching() {
        if (signals) signals->Unwatch();
      }
    } watching{signals};
    if (signals) signals->Watch(shared.stop);
    report = processUsers(CLI, log, services, shared.stop, memory ? &*memory : nullptr);
    if (signals) signals->Unwatch();
    WriteSummary(*report, log);
    if (const int signal = signals ? signals->signal() : 0) {
      log.LogOutput(std::string("Запуск остановлен по сигналу ") +
                        tools::system::SignalName(signal) +
                        ": новые сотрудники не начаты, начатые доведены до конца",
                    kPrefix, true);
      status = 128 + signal;
    } else if (report->mail_failure) {
      // The Jira work is done; the run ends as a failed letter always ended
      // it, with every letter left owed for the next run.
      status = 1;
      deferred.emplace(report->mail_failure_server
                           ? tools::logger::Fatal::MailServer(*report->mail_failure)
                           : tools::logger::Fatal(*report->mail_failure));
    } else if ((!CLI.DryRun || Reconciling(CLI)) && HasErrors(*report)) {
      // A timer or cron job learns of trouble only through the exit status;
      // so does the administrator testing with a plan (a dry run that reads).
      status = static_cast<int>(CLI.ErrorExitCode & 0xFF);
    }
  } catch (const tools::logger::Fatal& fatal) {
    LeaveTrace(nullptr, fatal.what(), fatal.mail_server(), start, 1, log);
    throw;
  }
  if (deferred) {
    LeaveTrace(&*report, deferred->what(), deferred->mail_server(), start, status, log);
    throw *deferred;
  }
  LeaveTrace(&*report, "", false, start, status, log);
  return status;
}

}  // namespace jss::app
