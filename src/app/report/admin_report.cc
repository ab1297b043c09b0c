/*
 * Decides whether a run's end is worth a mail, composes the mail and sends it. WantsAdminReport
 * answers from the settings and the report; ComposeAdminReport builds a subject and two bodies
 * with the same findings, one in plain text and one in HTML; SendAdminReport wraps both bodies in
 * one MIME message per recipient. The list builders in between each return a Block, whose halves
 * are joined in a fixed order. Text is escaped at the moment it enters HTML, in Html, Row or
 * Table, so the builders pass plain strings.
 */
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

// Works byte by byte: the bytes of a multi-byte UTF-8 letter match no case and pass unchanged. For
// example, "a<b" followed by a line break gives "a&lt;b<br>".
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

// Both cells are escaped here, so pass plain text: an already escaped "&lt;" would become
// "&amp;lt;" and show as typed.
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
    case Step::kRename:
      return "изменение имени";
  }
  // Reached only by a value outside the listed steps; a step added to the enum needs its own case
  // above, or its name in the mail is empty.
  return "";
}

// A step as the state file names it ("create"), in the mailbox's words; an
// unknown name as it stands.
std::string StepNameRu(std::string_view name) {
  // Finds the step by comparing with StepName, so the two directions cannot drift apart. The list
  // is written out by hand: a step missing from it would show its English name in the mail.
  for (Step step : {Step::kRead, Step::kCreate, Step::kEmail, Step::kGroup, Step::kDeactivate,
                    Step::kUngroup, Step::kActivate, Step::kRename}) {
    if (StepName(step) == name) return std::string(StepNameRu(step));
  }
  return std::string(name);
}

// One list of the report, in the plain text and in the HTML.
struct Block {
  // `text` goes into the mail as it is; `html` is finished markup, already escaped, and must not
  // pass through Html again.
  std::string text, html;
};

// A table of `columns` with `rows`, under `title`; nothing when empty.
std::string Table(const std::string& title, const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
  // No rows means no title and no header either, so a list with nothing to say disappears from the
  // mail. The number of cells in a row is not checked against `columns`; callers keep them equal.
  if (rows.empty()) return "";
  std::string html = title.empty() ? "" : "<p>" + Html(title) + "</p>\n";
  html += "<table>\n<tr>";
  for (const std::string& c : columns) html += "<th>" + Html(c) + "</th>";
  html += "</tr>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const std::string& cell : row) html += "<td>" + Html(cell) + "</td>";
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

// The leading line break separates the list from whatever stands above it. One entry "x" under
// title "T" gives an empty line, "T:" and "- x".
std::string Lines(const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string text = "\n" + title + ":\n";
  for (const std::string& l : lines) text += "- " + l + "\n";
  return text;
}

// Errors of the run itself, apart from the employees'.
Block RunErrors(const RunReport& r) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& e : r.run_errors) rows.push_back({e});
  return {Lines("Ошибки самого запуска", r.run_errors),
          Table("Ошибки самого запуска", {"Причина"}, rows)};
}

// Each failed step with its reason; the staff file's errors first.
Block StepErrors(const RunReport& r) {
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
  // These people failed on their department, before any step, so the step cell stays empty while
  // the row keeps its three cells.
  for (const StaffInfo& s : r.work.lists.StaffError) {
    const std::string what = "отдел " + std::string(s.Department) + " не найден в таблице отделов";
    lines.push_back(std::string(s.AdLogin) + ": " + what);
    rows.push_back({std::string(s.AdLogin), "", what});
  }
  // The pointers lead into `r.outcomes`, which stays unchanged while the lists are built.
  for (const Outcome* f : Failures(r)) {
    std::string step(StepNameRu(f->step));
    // The group tells apart several failures of one person at the same kind of step: the cell
    // reads "группа" followed by the group's name.
    if (!f->group.empty()) step += " " + f->group;
    const std::string reason = f->error ? f->error->text : "";
    lines.push_back(std::string(f->staff.AdLogin) + " (" + step + "): " + reason);
    rows.push_back({std::string(f->staff.AdLogin), step, reason});
  }
  return {Lines("Ошибки", lines), Table("", {"Логин", "Шаг", "Причина"}, rows)};
}

// What is still owed, with the day it became so: on every report until it
// is done.
Block LettersOwed(const RunReport& r) {
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
  for (const OwedLetter& l : r.letters_owed) {
    const std::string since = tools::csv::FormatDate(l.since);
    lines.push_back(l.login + " (" + l.email + "), положено с " + since);
    rows.push_back({l.login, l.email, since});
  }
  return {Lines("Письма, которые ещё не отправлены", lines),
          Table("Письма, которые ещё не отправлены", {"Логин", "Адрес", "Положено с"}, rows)};
}

// Unlike the rows of StepErrors, each row carries the day the problem was opened, which shows how
// long it has been waiting.
Block OpenProblems(const RunReport& r) {
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
  for (const OpenProblem& p : r.open_problems) {
    const std::string since = tools::csv::FormatDate(p.since);
    const std::string step(StepNameRu(p.step));
    lines.push_back(p.login + " (" + step + "): " + p.text + ", открыта с " + since);
    rows.push_back({p.login, step, p.text, since});
  }
  return {Lines("Открытые проблемы", lines),
          Table("Открытые проблемы", {"Логин", "Шаг", "Причина", "Открыта с"}, rows)};
}

// The title serves both halves, and tells the reader that the run leaves these accounts alone.
Block UnknownAccounts(const RunReport& r) {
  const std::string title =
      "Учётные записи в управляемых группах, которых нет в файле сотрудников (не меняются)";
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : r.unknown_accounts) rows.push_back({name});
  return {Lines(title, r.unknown_accounts), Table(title, {"Логин"}, rows)};
}

}  // namespace

bool WantsAdminReport(const config::GlobalConf& g, const RunReport* report) {
  // A dry run is read by whoever started it, at the terminal.
  if (g.ReportTo.empty() || g.DryRun) return false;
  // A null report means a fatal end, which is reported whatever ReportAlways says. The test also
  // guards the dereferences on the next line.
  if (!report || g.ReportAlways) return true;
  // A mail failure or a halt counts even with no error on any employee. Letters owed and open
  // problems do not by themselves cause a mail; they appear in one sent for another reason.
  return HasErrors(*report) || report->mail_failure.has_value() || report->halted.has_value();
}

AdminReport ComposeAdminReport(const RunReport* report, const std::string& fatal,
                               const std::string& log_folder, const tools::system::LocalTime& end) {
  AdminReport out;
  const std::string day = Stamp(end, false);
  // Without a report there are no totals to show: the mail holds only the time, the cause and the
  // log folder, and everything below may dereference `report`.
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
  // Kept as a number, not text like its neighbours, because zero leaves the figure out of the
  // subject and both bodies.
  const size_t run_errors = RunErrorCount(*report);
  out.subject = "jira-staff-sync " + day + ": создано " + made + ", отключено " + off +
                ", сотрудников с ошибками " + errors +
                (run_errors ? ", ошибок запуска " + std::to_string(run_errors) : "");
  Block body;
  // The order here is the reading order of the mail, the run's own errors first. Both halves grow
  // in the same pass, so text and HTML list things alike.
  for (const Block& b : {RunErrors(*report), StepErrors(*report), LettersOwed(*report),
                         OpenProblems(*report), UnknownAccounts(*report)}) {
    body.text += b.text;
    body.html += b.html;
  }
  // The run's own stop, or else the mail server's failure after the work.
  const std::string fatal_label = report->halted ? "Запуск остановлен" : "Почта";
  // Despite its name this holds the halt's text too, under the label chosen above. An empty
  // `fatal` leaves the line out.
  const std::string mail_failure =
      fatal.empty() ? "" : fatal_label + ": " + tools::text::ShownText(fatal) + "\n";
  // Seats left after this run's own creations and switch-ons: 10 free at the start, 2 created and
  // 1 switched on give 7. A value here implies `report->seats` is set, so the total can be read
  // beside it.
  const std::optional<int64_t> seats_left = SeatsLeft(*report);
  const std::string seats =
      seats_left ? std::to_string(*seats_left) + " из " + std::to_string(report->seats->total)
                 : "";
  out.text = "Запуск jira-staff-sync " + Stamp(end, true) +
             (report->stopped ? " (остановлен)" : "") + "\nСоздано учётных записей: " + made +
             "\nОтключено учётных записей: " + off + "\nСотрудников с ошибками: " + errors +
             "\n" +
             (run_errors ? "Ошибок самого запуска: " + std::to_string(run_errors) + "\n" : "") +
             (seats.empty() ? "" : "Свободных мест в лицензии Jira Software: " + seats + "\n") +
             mail_failure + body.text + "\nПапка логов: " + log_folder + "\n";
  // `body.html` is appended raw because its cells are already escaped; `fatal` comes as plain text
  // and is escaped on the spot.
  out.html = "<html><body>\n<p>Запуск jira-staff-sync " + Html(Stamp(end, true)) +
             "</p>\n<table>\n" + Row("Создано учётных записей", made) +
             Row("Отключено учётных записей", off) + Row("Сотрудников с ошибками", errors) +
             (run_errors ? Row("Ошибок самого запуска", std::to_string(run_errors)) : "") +
             (seats.empty() ? "" : Row("Свободных мест в лицензии Jira Software", seats)) +
             Row("Папка логов", log_folder) + "</table>\n" +
             (fatal.empty() ? ""
                            : "<p>" + fatal_label + ": " + Html(tools::text::ShownText(fatal)) +
                                  "</p>\n") +
             body.html + "</body></html>\n";
  return out;
}

std::optional<tools::system::Error> SendAdminReport(const config::GlobalConf& g,
                                                    const AdminReport& report,
                                                    tools::system::Env& env,
                                                    const tools::email::SendOptions& options) {
  using namespace tools::email;
  const config::SendEmail& e = g.SendEmail;
  // The sender is parsed once, ahead of the loop, so a bad From ends the call before any
  // connection is opened.
  auto from = ParseMailbox(e.From);
  if (auto* error = std::get_if<MailboxError>(&from)) {
    return tools::system::Error{"From: " + error->text};
  }
  const std::string boundary = options.boundary ? options.boundary() : RandomBoundary();
  for (const std::string_view piece : tools::text::SplitAt(g.ReportTo, ',')) {
    const std::string address(piece);
    // Skips the empty pieces that a trailing or doubled comma leaves; ParseMailbox would otherwise
    // be asked to read a blank address.
    if (address.find_first_not_of(' ') == std::string::npos) continue;
    auto to = ParseMailbox(address);
    if (auto* error = std::get_if<MailboxError>(&to)) {
      // The first failure ends the whole call, here and after the session below: recipients
      // earlier in the list have their mail by then, later ones are not tried.
      return tools::system::Error{"To: " + error->text + " (" + address + ")"};
    }
    std::string message = "MIME-Version: 1.0\r\n";
    // The number passed is the length of the header's name with its colon and space: 6 for "From:
    // ", 4 for "To: ", 9 for "Subject: ". Change it together with the name.
    message += "From: " + FoldHeaderValue(FormatMailbox(std::get<Mailbox>(from), 6), 6) + "\r\n";
    message += "To: " + FoldHeaderValue(FormatMailbox(std::get<Mailbox>(to), 4), 4) + "\r\n";
    message += "Subject: " + EncodeHeaderValue(report.subject, 9) + "\r\n";
    message += "Date: " + DateHeader(env.Now()) + "\r\n";
    // The space before "boundary" makes that line a continuation of the header, and the empty line
    // after it ends the headers.
    message += "Content-Type: multipart/alternative;\r\n boundary=" + boundary + "\r\n\r\n";
    // The order matters in multipart/alternative: a mail reader shows the last part it can handle,
    // so HTML comes after the plain text.
    for (const auto& [type, body] :
         {std::pair<const char*, const std::string&>{"text/plain", report.text},
          {"text/html", report.html}}) {
      message += "--" + boundary + "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
      message += std::string("Content-Type: ") + type + "; charset=UTF-8\r\n\r\n";
      message += QuotedPrintable(body) + "\r\n";
    }
    // The two trailing dashes mark the end of the last part; without them the message has no
    // closing boundary.
    message += "--" + boundary + "--\r\n";

    SmtpConnection smtp(options.limits, options.resolve);
    std::optional<std::string> error = smtp.Connect(e.SmtpHost, e.SmtpPort);
    // Each step runs only if the one before gave no error, so `error` keeps the first cause. With
    // no Username set, the From setting serves as the login.
    if (!error) error = smtp.Authenticate(e.Username.empty() ? e.From : e.Username, e.Password);
    if (!error) {
      // The envelope takes the bare addresses, while the headers above carry the formatted
      // mailboxes.
      error = smtp.Send(std::get<Mailbox>(from).address, std::get<Mailbox>(to).address, message);
    }
    if (error) return tools::system::Error{*error};
  }
  return std::nullopt;
}

}  // namespace jss::app
