// The report to the administrator by e-mail after a run with errors (or
// after every run with ReportAlways), and after a fatal end that the mail
// server did not cause: the totals, each failed step with its reason, and
// the log folder, as plain text and a small HTML table.
#pragma once

#include <optional>
#include <string>

#include "app/report/outcome.h"
#include "config/config.h"
#include "tools/email/send_email.h"
#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::app {

struct AdminReport {
  std::string subject;
  std::string text;  // plain text, lines ended by "\n"
  std::string html;
};

// `report` is null after a fatal end, whose cause is `fatal`.
AdminReport ComposeAdminReport(const RunReport* report, const std::string& fatal,
                               const std::string& log_folder, const tools::system::LocalTime& end);

// Whether the run's end calls for a report by g's settings: ReportTo set,
// and errors, a fatal end, or ReportAlways.
bool WantsAdminReport(const config::GlobalConf& g, const RunReport* report);

// Sends `report` to each address of g.ReportTo (separated by ","), from
// g.SendEmail.From through the mail server of g.SendEmail, one session per
// address. The error names what failed; the run logs it and goes on.
std::optional<tools::system::Error> SendAdminReport(const config::GlobalConf& g,
                                                    const AdminReport& report,
                                                    tools::system::Env& env,
                                                    const tools::email::SendOptions& options = {});

}  // namespace jss::app
