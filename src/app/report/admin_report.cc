#include "app/report/admin_report.h"

#include <cstdio>
#include <cstring>

#include "tools/email/mailbox.h"
#include "tools/email/mime.h"
#include "tools/email/smtp.h"
#include "tools/text/quote.h"
#include "tools/text/split.h"

namespace jss::app {
namespace {

std::string Stamp(const tools::system::LocalTime& t, bool with_time) {
  char buffer[64];
  if (with_time) {
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", t.day, t.month, t.year);
  }
  return buffer;
}

std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Row(std::string_view name, std::string_view value) {
  return "<tr><td>" + Html(name) + "</td><td>" + Html(value) + "</td></tr>\n";
}

// A mailbox is read by people: the steps in their words.
std::string_view StepNameRu(Step step) {
  switch (step) {
    case Step::kRead:
      return "чтение";
    case Step::kCreate:
      return "создание";
    case Step::kEmail:
      return "письмо";
    case Step::kGroup:
      return "группа";
    case Step::kDeactivate:
      return "отключение";
    case Step::kUngroup:
      return "удаление из группы";
    case Step::kActivate:
      return "включение";
  }
  return "";
}

}  // namespace

bool WantsAdminReport(const config::GlobalConf& g, const RunReport* report) {
  if (g.ReportTo.empty()) return false;
  if (!report || g.ReportAlways) return true;
  return !g.DryRun && (ErrorCount(*report) > 0 || report->mail_failure.has_value());
}

AdminReport ComposeAdminReport(const RunReport* report, const std::string& fatal,
                               const std::string& log_folder, const tools::system::LocalTime& end) {
  AdminReport out;
  const std::string day = Stamp(end, false);
  if (!report) {
    out.subject = "jira-staff-sync " + day + ": запуск прерван";
    out.text = "Запуск jira-staff-sync прерван " + Stamp(end, true) + "\n" +
               "Причина: " + tools::text::ShownText(fatal) + "\n" + "Папка логов: " + log_folder +
               "\n";
    out.html = "<html><body>\n<p>Запуск jira-staff-sync прерван " + Html(Stamp(end, true)) +
               "</p>\n<table>\n" + Row("Причина", tools::text::ShownText(fatal)) +
               Row("Папка логов", log_folder) + "</table>\n</body></html>\n";
    return out;
  }
  const std::string made = std::to_string(Created(*report));
  const std::string off = std::to_string(Deactivated(*report));
  const std::string errors = std::to_string(ErrorCount(*report));
  out.subject =
      "jira-staff-sync " + day + ": создано " + made + ", отключено " + off + ", ошибок " + errors;
  std::string lines, rows;
  for (const std::string& e : report->run_errors) {
    lines += "- " + e + "\n";
    rows += "<tr><td></td><td></td><td>" + Html(e) + "</td></tr>\n";
  }
  for (const StaffInfo& s : report->work.lists.StaffError) {
    const std::string what = "отдел " + std::string(s.Department) + " не найден в таблице отделов";
    lines += "- " + std::string(s.AdLogin) + ": " + what + "\n";
    rows += "<tr><td>" + Html(s.AdLogin) + "</td><td></td><td>" + Html(what) + "</td></tr>\n";
  }
  for (const Outcome* f : Failures(*report)) {
    std::string step(StepNameRu(f->step));
    if (!f->group.empty()) step += " " + f->group;
    const std::string reason = f->error ? f->error->text : "";
    lines += "- " + std::string(f->staff.AdLogin) + " (" + step + "): " + reason + "\n";
    rows += "<tr><td>" + Html(f->staff.AdLogin) + "</td><td>" + Html(step) + "</td><td>" +
            Html(reason) + "</td></tr>\n";
  }
  // What is still owed, with the day it became so: read on every report
  // until it is done.
  std::string owed, owed_rows, problems, problem_rows;
  for (const OwedLetter& l : report->letters_owed) {
    const std::string since = tools::csv::FormatDate(l.since);
    owed += "- " + l.login + " (" + l.email + "), положено с " + since + "\n";
    owed_rows += "<tr><td>" + Html(l.login) + "</td><td>" + Html(l.email) + "</td><td>" +
                 Html(since) + "</td></tr>\n";
  }
  for (const OpenProblem& p : report->open_problems) {
    const std::string since = tools::csv::FormatDate(p.since);
    problems += "- " + p.login + " (" + p.step + "): " + p.text + ", открыта с " + since + "\n";
    problem_rows += "<tr><td>" + Html(p.login) + "</td><td>" + Html(p.step) + "</td><td>" +
                    Html(p.text) + "</td><td>" + Html(since) + "</td></tr>\n";
  }
  std::string unknown;
  for (const std::string& name : report->unknown_accounts) unknown += "- " + name + "\n";
  const std::string mail_failure =
      fatal.empty() ? "" : "Почта: " + tools::text::ShownText(fatal) + "\n";
  out.text = "Запуск jira-staff-sync " + Stamp(end, true) +
             (report->stopped ? " (остановлен)" : "") + "\nСоздано учётных записей: " + made +
             "\nОтключено учётных записей: " + off + "\nОшибок: " + errors + "\n" +
             mail_failure + (lines.empty() ? "" : "\nОшибки:\n" + lines) +
             (owed.empty() ? "" : "\nПисьма, которые ещё не отправлены:\n" + owed) +
             (problems.empty() ? "" : "\nОткрытые проблемы:\n" + problems) +
             (unknown.empty()
                  ? ""
                  : "\nУчётные записи в управляемых группах, которых нет в файле сотрудников "
                    "(не меняются):\n" +
                        unknown) +
             "\nПапка логов: " + log_folder + "\n";
  out.html = "<html><body>\n<p>Запуск jira-staff-sync " + Html(Stamp(end, true)) +
             "</p>\n<table>\n" + Row("Создано учётных записей", made) +
             Row("Отключено учётных записей", off) + Row("Ошибок", errors) +
             Row("Папка логов", log_folder) + "</table>\n" +
             (fatal.empty() ? "" : "<p>Почта: " + Html(tools::text::ShownText(fatal)) + "</p>\n") +
             (rows.empty() ? ""
                           : "<table>\n<tr><th>Логин</th><th>Шаг</th><th>Причина</th></tr>\n" +
                                 rows + "</table>\n") +
             (owed_rows.empty()
                  ? ""
                  : "<p>Письма, которые ещё не отправлены</p>\n<table>\n<tr><th>Логин</th>"
                    "<th>Адрес</th><th>Положено с</th></tr>\n" +
                        owed_rows + "</table>\n") +
             (problem_rows.empty()
                  ? ""
                  : "<p>Открытые проблемы</p>\n<table>\n<tr><th>Логин</th><th>Шаг</th>"
                    "<th>Причина</th><th>Открыта с</th></tr>\n" +
                        problem_rows + "</table>\n") +
             "</body></html>\n";
  return out;
}

std::optional<tools::system::Error> SendAdminReport(const config::GlobalConf& g,
                                                    const AdminReport& report,
                                                    tools::system::Env& env,
                                                    const tools::email::SendOptions& options) {
  using namespace tools::email;
  const config::SendEmail& e = g.SendEmail;
  auto from = ParseMailbox(e.From);
  if (auto* error = std::get_if<MailboxError>(&from)) {
    return tools::system::Error{"From: " + error->text};
  }
  const std::string boundary = options.boundary ? options.boundary() : RandomBoundary();
  for (const std::string_view piece : tools::text::SplitAt(g.ReportTo, ',')) {
    const std::string address(piece);
    if (address.find_first_not_of(' ') == std::string::npos) continue;
    auto to = ParseMailbox(address);
    if (auto* error = std::get_if<MailboxError>(&to)) {
      return tools::system::Error{"To: " + error->text + " (" + address + ")"};
    }
    std::string message = "MIME-Version: 1.0\r\n";
    message += "From: " + FoldHeaderValue(FormatMailbox(std::get<Mailbox>(from), 6), 6) + "\r\n";
    message += "To: " + FoldHeaderValue(FormatMailbox(std::get<Mailbox>(to), 4), 4) + "\r\n";
    message += "Subject: " + EncodeHeaderValue(report.subject, 9) + "\r\n";
    message += "Date: " + DateHeader(env.Now()) + "\r\n";
    message += "Content-Type: multipart/alternative;\r\n boundary=" + boundary + "\r\n\r\n";
    for (const auto& [type, body] :
         {std::pair<const char*, const std::string&>{"text/plain", report.text},
          {"text/html", report.html}}) {
      message += "--" + boundary + "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
      message += std::string("Content-Type: ") + type + "; charset=UTF-8\r\n\r\n";
      message += QuotedPrintable(body) + "\r\n";
    }
    message += "--" + boundary + "--\r\n";

    SmtpConnection smtp(options.limits, options.resolve);
    std::optional<std::string> error = smtp.Connect(e.SmtpHost, e.SmtpPort);
    if (!error) error = smtp.Authenticate(e.Username.empty() ? e.From : e.Username, e.Password);
    if (!error) {
      error = smtp.Send(std::get<Mailbox>(from).address, std::get<Mailbox>(to).address, message);
    }
    if (error) return tools::system::Error{*error};
  }
  return std::nullopt;
}

}  // namespace jss::app
