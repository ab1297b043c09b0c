#include "app/run/process_users_command.h"

#include <unistd.h>

#include <filesystem>

#include <optional>

#include "app/cli/cli.h"
#include "app/cli/load_conf.h"
#include "app/run/process_users.h"
#include "app/run/run_trace.h"
#include "app/state/run_state.h"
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
  auto taken = tools::files::RunLock::Acquire(env, kRunLockFile, Holder(env));
  if (auto* lock = std::get_if<tools::files::RunLock>(&taken)) return std::move(*lock);
  if (auto* error = std::get_if<tools::system::Error>(&taken)) {
    throw tools::logger::Fatal(error->text);
  }
  const std::string& holder = std::get<tools::files::RunLock::Taken>(taken).holder;
  throw tools::logger::Fatal("в этой папке уже идёт другой запуск (" +
                             (holder.empty() ? std::string("только что начат") : holder) +
                             ", файл " + kRunLockFile + "): этот запуск остановлен");
}

// What the last runs left owed; read under the lock only, as it is
// written.
std::optional<RunMemory> LoadMemory() {
  if (!Reconciling(CLI)) return std::nullopt;
  auto loaded = LoadState(kStateFile);
  if (auto* error = std::get_if<tools::system::Error>(&loaded)) {
    throw tools::logger::Fatal(error->text);
  }
  return RunMemory{std::get<RunState>(std::move(loaded)), CLI.DryRun ? "" : kStateFile};
}

// The run's end, when it ends as a fatal report: what stopped it itself,
// else the mail server's failure after the Jira work.
std::optional<tools::logger::Fatal> FatalEnd(const RunReport& report) {
  if (report.halted) return tools::logger::Fatal(*report.halted);
  if (!report.mail_failure) return std::nullopt;
  // The Jira work is done; the run ends as a failed letter always ended it,
  // with every letter left owed for the next run.
  return report.mail_failure_server ? tools::logger::Fatal::MailServer(*report.mail_failure)
                                    : tools::logger::Fatal(*report.mail_failure);
}

}  // namespace

int RunProcessUsers(tools::logger::RunLog& log, const RunServicesFactory& make_services,
                    tools::system::StopSignals* signals) {
  const tools::system::LocalTime start = log.env().Now();
  // Two runs at once would race on the same accounts; a dry run sends
  // nothing and may run beside another. A run refused here did nothing: it
  // leaves the metrics, the state and the administrator's mailbox to the run
  // that holds the lock.
  std::optional<tools::files::RunLock> lock;
  if (!CLI.DryRun) lock.emplace(TakeRunLock(log.env()));
  RunShared shared;
  // From here on a record that cannot be written stops the run before its
  // next change: no change to Jira may go unrecorded.
  log.StopOnFailure([&shared](const tools::system::Error&) { shared.stop.RequestHalt(); });
  struct Restore {
    tools::logger::RunLog& log;
    ~Restore() { log.StopOnFailureEnds(); }
  } restore{log};
  RunReport report;
  int signal = 0;
  try {
    // Each request would be refused, one error per person: none is made.
    if (Reconciling(CLI) && CLI.Token.empty()) {
      throw tools::logger::Fatal(MissingTokenText(CLI, log.env()));
    }
    const std::optional<RunMemory> memory = LoadMemory();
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
    signal = signals ? signals->signal() : 0;
  } catch (const tools::logger::Fatal& fatal) {
    LeaveFatalTrace(CLI, fatal.what(), fatal.mail_server(), start, log);
    throw;
  }
  if (auto broken = log.broken()) {
    report.halted = "Журнал запуска не записан: " + broken->text +
                    "; запуск остановлен до следующего изменения в Jira";
  }
  if (signal && !report.halted) {
    log.LogOutput(std::string("Запуск остановлен по сигналу ") +
                      tools::system::SignalName(signal) +
                      ": новые сотрудники не начаты, начатые доведены до конца",
                  kPrefix, true);
  }
  // A signal's stop is the run's end, unless the run had stopped itself.
  const std::optional<tools::logger::Fatal> fatal =
      signal && !report.halted ? std::nullopt : FatalEnd(report);
  const int status = LeaveTrace(CLI, report, fatal ? fatal->what() : "",
                                fatal && fatal->mail_server(), signal, log);
  if (fatal) throw *fatal;
  return status;
}

}  // namespace jss::app
