#include "app/run/run_trace.h"

#include <filesystem>

#include "app/report/admin_report.h"
#include "app/report/metrics.h"
#include "app/report/summary.h"
#include "app/run/process_users.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

// An error record that may not be writable either: the console has it then.
void Record(tools::logger::RunLog& log, const std::string& text) {
  try {
    log.LogOutput(text, kPrefix, true);
  } catch (const tools::logger::Fatal&) {
  }
}

// `text` to `path` whole, unless `path` is a file the run reads or lies in
// its log folder. The error's text, if any.
std::optional<std::string> WriteOwnFile(const config::GlobalConf& g, const std::string& path,
                                        const std::string& text, tools::logger::RunLog& log) {
  if (auto conflict = SummaryTargetConflict(path, {g.ConfigFile, g.DataFile}, log.folder())) {
    return "not written there: " + *conflict;
  }
  if (auto error = tools::files::WriteFileAtomically(log.env(), path, text)) return error->text;
  return std::nullopt;
}

std::string AbsoluteFolder(const tools::logger::RunLog& log) {
  // "./logs/…" means nothing in a mailbox: the folder as the machine knows it.
  std::error_code ignored;
  std::string folder =
      std::filesystem::absolute(log.folder(), ignored).lexically_normal().string();
  return folder.empty() ? log.folder() : folder;
}

struct Traces {
  bool summary = false, metrics = false;  // written
};

Traces WriteFiles(const config::GlobalConf& g, RunReport& report, int status,
                  tools::logger::RunLog& log) {
  Traces written;
  if (!g.SummaryFile.empty()) {
    if (auto error = WriteOwnFile(g, g.SummaryFile, SummaryJson(report, g), log)) {
      report.run_errors.push_back("не удалось записать сводку запуска в файл " + g.SummaryFile +
                                  "\nОшибка: " + *error);
      Record(log, report.run_errors.back());
    } else {
      written.summary = true;
    }
  }
  // Monitoring shows real runs: a dry run changes nothing to show.
  if (!g.MetricsFile.empty() && !g.DryRun) {
    const std::string text = MetricsText(&report, report.start, log.env().Now(), status);
    if (auto error = WriteOwnFile(g, g.MetricsFile, text, log)) {
      report.run_errors.push_back("не удалось записать метрики в файл " + g.MetricsFile +
                                  "\nОшибка: " + *error);
      Record(log, report.run_errors.back());
    } else {
      written.metrics = true;
    }
  }
  return written;
}

}  // namespace

int ExitStatusOf(const config::GlobalConf& g, const RunReport& report, int signal) {
  if (report.halted) return 1;
  if (signal) return 128 + signal;
  if (report.mail_failure) return 1;
  // A timer or cron job learns of trouble only through the exit status; so
  // does the administrator testing with a plan (a dry run that reads).
  if ((!g.DryRun || Reconciling(g)) && HasErrors(report)) {
    return static_cast<int>(g.ErrorExitCode & 0xFF);
  }
  return 0;
}

int LeaveTrace(const config::GlobalConf& g, RunReport& report, const std::string& fatal,
               bool mail_server_failed, int signal, tools::logger::RunLog& log) {
  const size_t errors_before = report.run_errors.size();
  Traces written = WriteFiles(g, report, ExitStatusOf(g, report, signal), log);
  if (!mail_server_failed && WantsAdminReport(g, &report)) {
    const AdminReport mail = ComposeAdminReport(&report, fatal, AbsoluteFolder(log), log.env().Now());
    if (auto error = SendAdminReport(g, mail, log.env())) {
      report.run_errors.push_back("не удалось отправить отчёт администратору на " + g.ReportTo +
                                  "\nОшибка: " + error->text);
      Record(log, report.run_errors.back());
    }
  }
  const int status = ExitStatusOf(g, report, signal);
  if (report.run_errors.size() > errors_before && (written.summary || written.metrics)) {
    // Those that could be written name the failures of the others.
    config::GlobalConf again = g;
    if (!written.summary) again.SummaryFile.clear();
    if (!written.metrics) again.MetricsFile.clear();
    const size_t named = report.run_errors.size();
    WriteFiles(again, report, status, log);
    report.run_errors.resize(named);
  }
  return status;
}

void LeaveFatalTrace(const config::GlobalConf& g, const std::string& fatal,
                     bool mail_server_failed, const tools::system::LocalTime& start,
                     tools::logger::RunLog& log) {
  const tools::system::LocalTime end = log.env().Now();
  if (!g.MetricsFile.empty() && !g.DryRun) {
    if (auto error = WriteOwnFile(g, g.MetricsFile, MetricsText(nullptr, start, end, 1), log)) {
      Record(log, "не удалось записать метрики в файл " + g.MetricsFile + "\nОшибка: " + *error);
    }
  }
  if (mail_server_failed || !WantsAdminReport(g, nullptr)) return;
  const AdminReport mail = ComposeAdminReport(nullptr, fatal, AbsoluteFolder(log), end);
  if (auto error = SendAdminReport(g, mail, log.env())) {
    Record(log, "не удалось отправить отчёт администратору на " + g.ReportTo +
                    "\nОшибка: " + error->text);
  }
}

}  // namespace jss::app
