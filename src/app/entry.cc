/*
 * Takes one invocation from its raw arguments to the exit status. RunMain prepares the log files,
 * parses the command line, lets loadConf bring in the settings file, and only then acts on the
 * command, so the later steps read the global CLI in its final state. For process-users it holds
 * the run lock and watches the stop signals while processUsers works, then writes the summary and
 * picks the status. A Fatal thrown along the way unwinds through the signal guard and the lock to
 * RunMain's catch, which returns 1.
 */
#include "app/entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/cli.h"
#include "app/help.h"
#include "app/load_conf.h"
#include "app/process_users.h"
#include "app/summary.h"
#include "tools/files/files.h"
#include "tools/files/run_lock.h"

namespace jss::app {
namespace {

constexpr const char* kInitPrefix = "[Инициализация логов]";
// The path is relative, so the lock covers one working folder: runs started in different folders
// do not exclude each other.
constexpr const char* kRunLockFile = "./jira-staff-sync.lock";

const config::SectionSpec* FindCommand(const std::string& name) {
  for (const config::SectionSpec& s : config::Sections()) {
    if (CommandName(s) == name) return &s;
  }
  // Null tells RunMain to print the help of the whole program instead of that of one command.
  return nullptr;
}

// "PID <n>, начат YYYY/MM/DD HH:MM:SS": who holds the lock, for the run
// that finds it taken.
std::string Holder(tools::system::Env& env) {
  const tools::system::LocalTime t = env.Now();
  char stamp[64];
  // Zero padding keeps the width fixed: 2024, 3, 5, 7, 4, 9 gives "2024/03/05 07:04:09".
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return "PID " + std::to_string(::getpid()) + ", начат " + stamp;
}

tools::files::RunLock TakeRunLock(tools::system::Env& env) {
  auto taken = tools::files::RunLock::Acquire(kRunLockFile, Holder(env));
  // The lock is moved out to the caller, whose object then decides how long it is held.
  if (auto* lock = std::get_if<tools::files::RunLock>(&taken)) return std::move(*lock);
  if (auto* error = std::get_if<tools::system::Error>(&taken)) {
    throw tools::logger::Fatal(error->text);
  }
  // With the lock and the error ruled out, Taken is what remains. Its holder text may be empty,
  // and the message then says that the other run has only just begun.
  const std::string& holder = std::get<tools::files::RunLock::Taken>(taken).holder;
  throw tools::logger::Fatal("в этой папке уже идёт другой запуск (" +
                             (holder.empty() ? std::string("только что начат") : holder) +
                             ", файл " + kRunLockFile + "): этот запуск остановлен");
}

}  // namespace

void initLogFiles(tools::logger::RunLog& log) {
  if (auto error = tools::files::MkdirAll(log.folder(), 0777)) {
    // The record cannot reach a folder that is not there; the report names
    // the real cause (a logs/ made by root: permission denied), not the
    // missing file that follows from it.
    try {
      log.LogOutput(error->text, kInitPrefix, true);
    } catch (const tools::logger::Fatal&) {
      throw tools::logger::Fatal(error->text);
    }
  }
  for (const std::string& path : {log.OutputPath(), log.ErrorPath()}) {
    // Opening with O_CREAT makes sure the file exists, and without O_TRUNC the records of earlier
    // runs stay. A failure is logged and the loop still tries the other path.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      log.LogOutput(tools::system::PathError("open", path, errno).text, kInitPrefix, true);
      continue;
    }
    ::close(fd);
  }
  log.env().WriteStdout("Логирую работу в файл ./" + log.folder() + "/output.log, ошибки в ./" +
                        log.folder() + "/error.log");
}

int RunMain(int argc, const char* const* argv, tools::system::Env& env, const std::string& folder,
            const RunServicesFactory& make_services, tools::system::StopSignals* signals) {
  tools::logger::RunLog log(env, folder);
  try {
    initLogFiles(log);

    const std::string program = ProgramName(argc > 0 ? argv[0] : "jira-staff-sync");
    // The program name is skipped only if there is one: argc 3 gives two arguments, argc 0 an
    // empty list.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = ParseCommandLine(args, CLI);
    switch (line.outcome) {
      case CommandLine::Outcome::kError:
        env.WriteStderr(ErrorLine(program, line.message));
        return 1;
      case CommandLine::Outcome::kHelp: {
        int width = env.TerminalWidth();
        if (width <= 0) width = kDefaultHelpWidth;
        const config::SectionSpec* command = FindCommand(line.command);
        env.WriteStdout(command ? CommandHelp(program, *command, width)
                                : ProgramHelp(program, width));
        return 0;
      }
      case CommandLine::Outcome::kRun:
        break;
    }

    // Comes after the switch, so that help and a faulty command line end without reading the
    // settings file. DryRun, SummaryFile and ErrorExitCode below are read only after this call,
    // which may replace them.
    loadConf(CLI, log);

    if (line.command == "process-users") {
      // Two runs at once would race on the same accounts; a dry run sends
      // nothing and may run beside another.
      std::optional<tools::files::RunLock> lock;
      if (!CLI.DryRun) lock.emplace(TakeRunLock(env));
      // The factory and the signal watch refer to this object, so it has to outlive the run. The
      // lock is declared before it and is therefore released last.
      RunShared shared;
      const ServicesFactory services = [&](tools::logger::Logger& worker_log) {
        return make_services(CLI, worker_log, shared);
      };
      // Before the run starts any thread, which inherits the blocked signals.
      struct Watching {
        tools::system::StopSignals* signals;
        // Covers the path on which processUsers throws. On the normal path Unwatch has already
        // been called by then, so a second call must do no harm.
        ~Watching() {
          if (signals) signals->Unwatch();
        }
      } watching{signals};
      if (signals) signals->Watch(shared.stop);
      const RunReport report = processUsers(CLI, log, services, shared.stop);
      if (signals) signals->Unwatch();
      if (!CLI.SummaryFile.empty()) {
        std::optional<tools::system::Error> error;
        // The target is checked against the settings file, the staff file and the log folder
        // before the write, which would otherwise replace a file the run depends on.
        if (auto conflict = SummaryTargetConflict(CLI.SummaryFile, {CLI.ConfigFile, CLI.DataFile},
                                                  log.folder())) {
          error = tools::system::Error{"not written there: " + *conflict};
        } else {
          error = WriteFileAtomically(CLI.SummaryFile, SummaryJson(report, CLI));
        }
        if (error) {
          log.LogOutput("не удалось записать сводку запуска в файл " + CLI.SummaryFile +
                            "\nОшибка: " + error->text,
                        "[USERS]", true);
        }
      }
      // Read after Unwatch, so the number has to outlive the watch. Zero means that no signal came
      // or none was watched.
      if (const int signal = signals ? signals->signal() : 0) {
        log.LogOutput(std::string("Запуск остановлен по сигналу ") +
                          tools::system::SignalName(signal) +
                          ": новые сотрудники не начаты, начатые доведены до конца",
                      "[USERS]", true);
        // The shell's convention: SIGTERM, 15, gives 143. This return precedes the error check, so
        // a stopped run reports the signal even if some steps failed.
        return 128 + signal;
      }
      // A timer or cron job learns of trouble only through the exit status.
      if (!CLI.DryRun && !ErrorList(report).empty()) {
        // A process status carries eight bits, so a setting of 300 ends as 44.
        return static_cast<int>(CLI.ErrorExitCode & 0xFF);
      }
    } else if (line.command == "send-email") {
      log.LogOutput("Отправка сообщений на почту ведётся через создание пользователей",
                    "[Отправка почты]", true);
    }
    return 0;
  } catch (const tools::logger::Fatal& fatal) {
    // A Fatal without a report ends the program with the same status, only without text on stderr.
    if (fatal.has_report()) env.WriteStderr(tools::logger::FatalReport(env.Now(), fatal.what()));
    return 1;
  }
}

}  // namespace jss::app
