/*
 * Takes one run from start to exit status: log files, command line, settings file, dispatch. The
 * log files come first so that later steps have somewhere to record to, and a wrong command line
 * or a help request returns before the settings file is read. The parsed settings live in the
 * global CLI, which loadConf may then replace. A Fatal thrown by any of these steps ends in
 * RunMain's single handler, which turns it into a report and status 1.
 */
#include "app/cli/entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/help.h"
#include "app/cli/load_conf.h"
#include "app/run/process_users_command.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr const char* kInitPrefix = "[Инициализация логов]";

// Returns null for a name that matches no section, including the empty one; RunMain then shows the
// program's help.
const config::SectionSpec* FindCommand(const std::string& name) {
  for (const config::SectionSpec& s : config::Sections()) {
    if (CommandName(s) == name) return &s;
  }
  return nullptr;
}

// An error line for standard error, with the error priority when that is
// the journal's stream.
std::string ForStderr(tools::system::Env& env, std::string line) {
  if (!env.OnJournal(2)) return line;
  // The final line feed is taken off before JournalLines formats the text and put back afterwards,
  // and a line that came without one is not given one here.
  const bool ends = line.ends_with('\n');
  if (ends) line.pop_back();
  return tools::logger::JournalLines(line, true) + (ends ? "\n" : "");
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
    std::optional<tools::system::Error> error;
    if (!log.env().OpenAppend(path, 0666, &error)) log.LogOutput(error->text, kInitPrefix, true);
  }
  log.Notice("Логирую работу в файл ./" + log.folder() + "/output.log, ошибки в ./" +
             log.folder() + "/error.log");
}

int RunMain(int argc, const char* const* argv, tools::system::Env& env, const std::string& folder,
            const RunServicesFactory& make_services, tools::system::StopSignals* signals) {
  // Built outside the try block because the handler below still needs the log to record the cause.
  tools::logger::RunLog log(env, folder);
  try {
    initLogFiles(log);

    const std::string program = ProgramName(argc > 0 ? argv[0] : "jira-staff-sync");
    // With argc 0 both ends of the range are argv, giving an empty list; skipping a program name
    // that is not there would put the start past the end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = ParseCommandLine(args, CLI);
    switch (line.outcome) {
      case CommandLine::Outcome::kError:
        env.WriteStderr(ForStderr(env, ErrorLine(program, line.message)));
        return 1;
      case CommandLine::Outcome::kHelp: {
        int width = env.TerminalWidth();
        // A width that is not positive means there is no usable terminal width.
        if (width <= 0) width = kDefaultHelpWidth;
        const config::SectionSpec* command = FindCommand(line.command);
        env.WriteStdout(command ? CommandHelp(program, *command, width)
                                : ProgramHelp(program, width));
        return 0;
      }
      case CommandLine::Outcome::kRun:
        break;
    }

    loadConf(CLI, log);

    if (line.command == "process-users") {
      return RunProcessUsers(log, make_services, signals);
    } else if (line.command == "send-email") {
      log.LogOutput("Отправка сообщений на почту ведётся через создание пользователей",
                    "[Отправка почты]", true);
    }
    return 0;
  } catch (const tools::logger::Fatal& fatal) {
    // A Fatal without a report ends the run with status 1 and writes nothing here.
    if (fatal.has_report()) {
      env.WriteStderr(ForStderr(env, tools::logger::FatalReport(env.Now(), fatal.what())));
      // The run's folder holds the cause too: a timer's run is read there.
      if (!fatal.recorded() && tools::files::PathExist(log.folder()).exists) {
        log.RecordInFilesOnly(fatal.what(), "[USERS]");
      }
    }
    return 1;
  }
}

}  // namespace jss::app
