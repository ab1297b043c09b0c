#!/usr/bin/env python3
"""Puts one-line faults into a copy of the tree, one at a time, and tells
which of them the test suite catches.

Each fault names a file, a line's text (its first occurrence, or the one
given), what it becomes, and the tests most likely to catch it. Those run
first; a fault they miss is tried against the whole suite before it is
called a survivor. A fault whose text is no longer in its file is reported
as stale, so that the list keeps up with the code.

usage: bench/mutants.py [--build DIR] [--only SUBSTRING] [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (name, file, text, replacement, occurrence (1 = first), ctest regex)
FAULTS = [
    ("lock follows a planted link", "src/tools/system/env.cc",
     "O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW",
     "O_RDWR | O_CREAT | O_CLOEXEC", 1, "RunLockTest"),
    ("lock released at once", "src/app/run/process_users_command.cc",
     "if (!CLI.DryRun) lock.emplace(TakeRunLock(log.env()));",
     "if (!CLI.DryRun) TakeRunLock(log.env());", 1, "ProcessUsersCommandTest"),
    ("a dry run mails its errors", "src/app/report/admin_report.cc",
     "if (g.ReportTo.empty() || g.DryRun) return false;", "if (g.ReportTo.empty()) return false;",
     1, "AdminReportTest"),
    ("report subject swaps created and switched off", "src/app/report/admin_report.cc",
     '": создано " + made + ", отключено " + off', '": создано " + off + ", отключено " + made',
     1, "AdminReportTest|report_e2e"),
    ("blank piece of reportTo not skipped", "src/app/report/admin_report.cc",
     "if (address.find_first_not_of(' ') == std::string::npos) continue;", "", 1,
     "report_e2e"),
    ("reportAlways ignored", "src/app/report/admin_report.cc",
     "if (!report || g.ReportAlways) return true;", "if (!report) return true;", 1,
     "AdminReportTest|report_e2e"),
    ("refused mail login not blamed on the server", "src/tools/email/send_email.cc",
     'throw logger::Fatal::MailServer("Не удалось создать почтовый клиент: " + *error);',
     'throw logger::Fatal("Не удалось создать почтовый клиент: " + *error);', 2, "SmtpTest"),
    ("duration as start minus end", "src/app/report/metrics.cc",
     "UnixTime(end) - UnixTime(start)", "UnixTime(start) - UnixTime(end)", 1, "MetricsTest"),
    ("zone offset added", "src/app/report/metrics.cc",
     "- t.utc_offset_seconds;", "+ t.utc_offset_seconds;", 1, "MetricsTest|report_e2e"),
    ("own files may overwrite the settings file", "src/app/run/run_trace.cc",
     "SummaryTargetConflict(path, {g.ConfigFile, g.DataFile}, log.folder())",
     "SummaryTargetConflict(path, {g.DataFile}, log.folder())", 1,
     "SummaryTest|ProcessUsersCommandTest"),
    ("files written with mode 0600", "src/tools/files/files.h",
     "const std::string& text, mode_t mode = 0644);",
     "const std::string& text, mode_t mode = 0600);", 1, "WriteFileAtomically|report_e2e"),
    ("switched off counts creations", "src/app/report/metrics.cc",
     "static_cast<int64_t>(Deactivated(*report))", "static_cast<int64_t>(Created(*report))", 1,
     "MetricsTest|report_e2e"),
    ("empty CREDENTIALS_DIRECTORY taken as /", "src/app/cli/load_conf.cc",
     "credentials && *credentials && !name.starts_with('/')",
     "credentials && !name.starts_with('/')", 1, "LoadConfTest"),
    ("exit status from failed steps only", "src/app/run/run_trace.cc",
     "if ((!g.DryRun || Reconciling(g)) && HasErrors(report)) {",
     "if ((!g.DryRun || Reconciling(g)) && !Failures(report).empty()) {", 1, "SummaryTest"),
    ("first stop wakes nobody", "src/tools/system/stop_token.cc",
     "if (stop_.exchange(true, std::memory_order_acq_rel)) return;",
     "if (stop_.exchange(true, std::memory_order_acq_rel) || true) return;", 1, "StopTokenTest"),
    ("atomic write without fsync", "src/tools/system/env.cc",
     "    if (::fsync(fd_) != 0) return PathError(\"sync\", path_, errno);\n",
     "", 1, "report_e2e"),
    ("pool does not drain on its error path", "src/app/run/employee_pool.cc",
     "s.changed.wait(lock, [&] { return s.busy == 0; });", "", 1, "EmployeePoolTest"),
    # People, not rows.
    ("logins grouped with letter case", "src/app/reconcile/people.cc",
     "return tools::text::ToLower(login);", "return std::string(login);", 1,
     "PeopleTest|people_e2e"),
    ("two e-mails under one login taken for one person", "src/app/reconcile/people.cc",
     "if (tools::text::ToLower(rows[i].staff.Email) != tools::text::ToLower(rows[0].staff.Email))",
     "if (false)", 1, "PeopleTest|ApplyTest|people_e2e"),
    ("the first record decides, not the latest", "src/app/reconcile/people.cc",
     "if (!decides || r.day >= rows[*decides].day) decides = i;",
     "if (!decides) decides = i;", 1, "PeopleTest"),
    ("records not yet in effect decide", "src/app/reconcile/people.cc",
     "if (r.day != tools::csv::kNoDay && r.day > today - (r.at_work ? 0 : 1)) continue;", "", 1,
     "PeopleTest"),
    ("a dismissal does not check whose account it is", "src/app/reconcile/decide.cc",
     "const bool own = seen.account && SameEmail(seen.account->email, staff.Email);",
     "const bool own = seen.account.has_value();", 1, "ApplyTest|people_e2e"),
    ("a second account for a known e-mail", "src/app/reconcile/decide.cc",
     "if (LoginKey(other.name) == LoginKey(login)) continue;", "continue;", 1,
     "ApplyTest|people_e2e"),
    ("the switch-off rewrites the e-mail", "src/atlassian/users/users.cc",
     'JsonObjectWriter().Bool("active", active).Finish()',
     'JsonObjectWriter().Text("emailAddress", "x", false).Bool("active", active).Finish()', 1,
     "JiraDirectoryTest|people_e2e"),
    ("a switch that Jira ignored believed", "src/app/reconcile/apply.cc",
     "if (result.active_after != active) {", "if (false) {", 1, "ApplyTest|people_e2e"),
    ("no account to switch off is an error", "src/app/reconcile/decide.cc",
     ": \"Учётной записи \" + login + \" в Jira нет: отключать нечего\";\n  }",
     ": \"Учётной записи \" + login + \" в Jira нет: отключать нечего\";\n    out.verdict = Verdict::kError;\n  }", 1, "ApplyTest|people_e2e"),
    ("unknown departments of staff long at work are errors", "src/app/reconcile/morning.cc",
     "report.work.lists.StaffError.clear();", "", 1, "people_e2e"),
    ("groups asked for after a refused creation", "src/app/reconcile/apply.cc",
     "if (!created.ok()) {", "if (!created.ok() && false) {", 1,
     "ApplyTest|people_e2e"),
    ("Jira's reason left out", "src/app/reconcile/apply.cc",
     '(created.reason.empty() ? "" : ": " + created.reason)', 'std::string("")', 1,
     "ApplyTest|people_e2e"),
    ("moves without moveDepartments", "src/app/reconcile/decide.cc",
     "if (!rules.move_departments || !rules.table_groups) return leave;",
     "if (!rules.table_groups) return leave;", 1, "ApplyTest"),
    ("a move takes a default group away", "src/app/reconcile/decide.cc",
     "if (std::find(defaults.begin(), defaults.end(), g) != defaults.end()) continue;", "", 1,
     "ApplyTest"),
    ("rehires switched on without reactivateRehired", "src/app/reconcile/decide.cc",
     "if (!rules.reactivate_rehired) {", "if (false) {", 1, "ApplyTest"),
    ("the pool compares logins with letter case", "src/app/run/employee_pool.cc",
     "!s.running.contains(tools::text::ToLower((*s.list)[s.next_to_start].AdLogin))",
     "!s.running.contains(std::string((*s.list)[s.next_to_start].AdLogin))", 1,
     "EmployeePoolTest"),
    ("error total counts rows, not people", "src/app/run/process_users.cc",
     "std::to_string(reconciling ? ErrorCount(report)",
     "std::to_string(false ? ErrorCount(report)", 1, "ProcessUsersTest|people_e2e"),
    ("a stopped phase says all were handled", "src/app/run/workers.cc",
     "return handled < total", "return false", 1, "ProcessUsersTest"),
    # Nothing owed is forgotten.
    ("no letter promised before the creation", "src/app/reconcile/apply.cc",
     "if (letters && d.letter) {", "if (false) {", 1, "state_e2e|month_sim"),
    ("a letter sent is not marked so", "src/app/state/letters.cc",
     "if (auto failed = letters.book.MarkSent(login, email)) {",
     "if (std::optional<Error> failed = std::nullopt) {", 1, "LettersTest|state_e2e"),
    ("a letter handed over by a killed run is sent again", "src/app/state/letters.cc",
     "if (letters.book.SendInterrupted(login, email)) {", "if (false) {", 1, "LettersTest"),
    ("letters tried after the server failed", "src/app/state/letters.cc",
     "if (letters.gate.down()) return", "if (false) return", 1, "LettersTest"),
    ("the window ignores the last finished morning", "src/app/reconcile/catch_up.cc",
     "if (missed > w.days) {", "if (false) {", 1, "CatchUpTest|state_e2e"),
    ("days beyond the window not reported", "src/app/reconcile/catch_up.cc",
     "if (missed > kMostWindowDays) {", "if (false) {", 1, "CatchUpTest|state_e2e"),
    ("a broken state file taken as empty", "src/app/state/run_state.cc",
     'if (auto* error = std::get_if<Error>(&decoded)) return Error{"state file " + path + ": " + error->text};',
     "if (std::get_if<Error>(&decoded)) return RunState{};", 1, "state_e2e"),
    ("a problem's first day forgotten", "src/app/state/state_book.cc",
     "      // Still open: the day it opened stays.\n", "      p.since = today_;\n", 1,
     "RunStateTest"),
    ("open problems not read again", "src/app/reconcile/morning.cc",
     "for (const OpenProblem& problem : remembered.problems) open.push_back(problem.login);", "",
     1, "reconcile_e2e"),
    ("the watermark moves after a stopped run", "src/app/reconcile/morning.cc",
     "if (keeps && !report.stopped) {", "if (keeps) {", 1, "ProcessUsersTest"),
    ("a mail failure exits 0 after the Jira work", "src/app/run/run_trace.cc",
     "  if (report.mail_failure) return 1;\n",
     "", 1, "state_e2e"),
    ("the fatal report not in the log folder", "src/app/cli/entry.cc",
     'log.RecordInFilesOnly(fatal.what(), "[USERS]");', "", 1, "state_e2e"),
    ("a dry run writes the metrics", "src/app/run/run_trace.cc",
     "if (!g.MetricsFile.empty() && !g.DryRun) {",
     "if (!g.MetricsFile.empty()) {", 1, "state_e2e"),
    # The plan and the guards.
    ("the plan carries the changes out", "src/app/reconcile/phases.cc",
     "        if (c.g.DryRun) {\n", "        if (false) {\n", 1, "plan_e2e"),
    ("the plan lists groups the account has", "src/app/reconcile/plan.cc",
     "if (!Has(known, piece) && !Has(e.join, piece)) e.join.emplace_back(piece);",
     "e.join.emplace_back(piece);", 1, "plan_e2e"),
    ("a plan with errors exits 0", "src/app/run/run_trace.cc",
     "if ((!g.DryRun || Reconciling(g)) && HasErrors(report)) {",
     "if (!g.DryRun && HasErrors(report)) {", 1, "plan_e2e"),
    ("the mass-change guard never trips", "src/app/reconcile/guards.cc",
     "if (!TooManyRemovals(g, removals)) return std::nullopt;", "return std::nullopt;", 1,
     "GuardsTest|plan_e2e"),
    ("a tripped guard still switches off", "src/app/reconcile/apply.cc",
     "if (rules.hold_removals && HoldRemovals(staff, d, log, outcomes)) return;", "", 1,
     "plan_e2e"),
    ("any date lets mass changes through", "src/app/reconcile/guards.cc",
     "return g.AllowMassChangesOn == tools::csv::FormatDate(today);",
     "return !g.AllowMassChangesOn.empty();", 1, "GuardsTest|plan_e2e"),
    ("the share refuses a file exactly at it", "src/app/reconcile/guards.cc",
     "static_cast<double>(at_work) < share * static_cast<double>(*last_at_work)",
     "static_cast<double>(at_work) <= share * static_cast<double>(*last_at_work)", 1,
     "GuardsTest"),
    ("an old staff file accepted", "src/app/reconcile/guards.cc",
     "if (hours > g.StaffFileMaxAgeHours) {", "if (false) {", 1, "plan_e2e"),
    # The whole company in a few hundred requests.
    ("a group Jira lacks refuses every list", "src/app/reconcile/member_lists.cc",
     "if (!page.ok() && page.status == 404) {", "if (false) {", 1, "reconcile_e2e|bulk_e2e"),
    ("only the first page of each group", "src/app/reconcile/member_lists.cc",
     "for (int64_t at = pages.size; at < total; at += pages.size) rest.push_back({group, at});",
     "", 1, "MemberListsTest|bulk_e2e"),
    ("the lists read but not used", "src/app/reconcile/read.cc",
     "if (found == lists.accounts.end()) continue;", "continue;", 1, "bulk_e2e|reconcile_e2e"),
    ("accounts unknown to the staff file not listed", "src/app/reconcile/read.cc",
     "if (!in_file.contains(key)) reads.unknown_accounts.push_back(account.name);", "", 1,
     "bulk_e2e"),
    # One plan, one run.
    ("a repeated page trusted", "src/app/reconcile/member_lists.cc",
     "if (seen.repeated.empty()) seen.repeated = a.name;", "", 1, "MemberListsTest|bulk_e2e"),
    ("an empty page before the last trusted", "src/app/reconcile/member_lists.cc",
     "if (got != want && !last) {", "if (got != want && !last && got != 0) {", 1,
     "MemberListsTest|bulk_e2e"),
    ("isLast not checked against the total", "src/app/reconcile/member_lists.cc",
     "if (page.is_last != last) {", "if (false) {", 1, "MemberListsTest|bulk_e2e"),
    ("pages that do not add up used all the same", "src/app/reconcile/member_lists.cc",
     "lists.refused = \"список группы \" + g + \" не сходится: \" + wrong;", "", 1,
     "MemberListsTest|bulk_e2e"),
    ("the guard judges only a real run", "src/app/reconcile/morning.cc",
     "if (auto text = JudgeRemovals(plan, g, today)) {",
     "if (auto text = g.DryRun ? std::nullopt : JudgeRemovals(plan, g, today)) {", 1,
     "plan_e2e"),
    ("the file guards judge only a real run", "src/app/reconcile/morning.cc",
     "  if (!MassChangesAllowed(g, today)) {\n", "  if (!g.DryRun && !MassChangesAllowed(g, today)) {\n",
     1, "plan_e2e"),
    ("the guard does not count moves", "src/app/reconcile/guards.cc",
     "removals += p.decision.leave.size() + p.decision.switch_off.size();",
     "removals += p.decision.switch_off.size();", 1, "GuardsTest"),
    ("a held move is not an error", "src/app/reconcile/guards.cc",
     "e.errors.push_back(HeldLeaveText(e.login, group));", "", 1, "GuardsTest"),
    ("no fresh read before a removal", "src/app/reconcile/apply.cc",
     "if (TakesAway(d) && !rules.hold_removals) {", "if (false) {", 1, "ApplyTest|plan_e2e"),
    ("a changed account not decided again", "src/app/reconcile/apply.cc",
     "      d = std::move(again);\n", "", 1, "ApplyTest|plan_e2e"),
    ("newcomers of unknown departments left out of the plan", "src/app/reconcile/people.cc",
     "} else if (d.known_department || work.rules.create_all || work.HiredInWindow(d.day)) {",
     "} else if (d.known_department) {", 1, "PeopleTest|plan_e2e"),
    ("the run's own errors counted as employees", "src/app/report/outcome.cc",
     "return report.work.lists.StaffError.size() + failed.size();",
     "return report.work.lists.StaffError.size() + failed.size() + report.run_errors.size();", 1,
     "OutcomeTest|plan_e2e"),
    ("the run's own errors leave the exit status alone", "src/app/report/outcome.cc",
     "return ErrorCount(report) > 0 || RunErrorCount(report) > 0;",
     "return ErrorCount(report) > 0;", 1, "state_e2e|OutcomeTest"),
    ("the plan's totals count memberships", "src/app/report/outcome.cc",
     "t.join += e.action != \"create\" && !e.join.empty();",
     "t.join += e.action != \"create\" ? e.join.size() : 0;", 1, "plan_e2e|bulk_e2e"),
    ("the plan forgets a letter owed with an account", "src/app/reconcile/plan.cc",
     "    plan.kind = Kind::kSend;\n", "    plan.kind = Kind::kWait;\n", 1,
     "PlanTest|state_e2e"),
    ("a dismissal searches only when the login has no account", "src/app/reconcile/decide.cc",
     "  return true;\n}", "  return !seen.account;\n}", 1, "ApplyTest|accounts_e2e"),
    ("a dismissal leaves the other accounts with the e-mail on", "src/app/reconcile/decide.cc",
     "    out.switch_off.push_back(other.name);\n", "", 1, "ApplyTest|accounts_e2e"),
    ("a colleague's account switched off for a dismissal", "src/app/reconcile/decide.cc",
     "if (rules.at_work && rules.at_work->logins.contains(LoginKey(other.name))) {",
     "if (false) {", 1, "ApplyTest|accounts_e2e"),
    ("a rehire under a new login loses the account", "src/app/reconcile/decide.cc",
     "  HoldForWorker(staff, rules, out);\n", "", 1, "ApplyTest|month_sim"),
    ("an e-mail shared with somebody at work not noted", "src/app/reconcile/people.cc",
     "        note_email(list[i], key);\n", "", 1, "PeopleTest"),
    ("the lists' other accounts not in the plan", "src/app/reconcile/read.cc",
     "    if (reads.people[i].seen) reads.people[i].seen->same_email.push_back(std::move(account));\n",
     "", 1, "accounts_e2e"),
    ("names sent without updateNames", "src/app/reconcile/decide.cc",
     "if (rules.update_names && seen.account->display_name != staff.StaffFullName) {",
     "if (seen.account->display_name != staff.StaffFullName) {", 1, "ApplyTest|accounts_e2e"),
    ("a rename sends more than the name", "src/atlassian/users/users.cc",
     'JsonObjectWriter().Text("displayName", name, false).Finish()',
     'JsonObjectWriter().Text("displayName", name, false).Bool("active", true).Finish()', 1,
     "JiraDirectoryTest|accounts_e2e"),
    ("a letter owed to a dismissed person still goes", "src/app/reconcile/plan.cc",
     '    drop("сотрудник уволен");\n', "", 1, "PlanTest|accounts_e2e"),
    ("a letter owed to a switched-off account still goes", "src/app/reconcile/plan.cc",
     "  if (!account->active) {", "  if (false) {", 1, "PlanTest"),
    ("a letter not given up while its person has an error", "src/app/reconcile/plan.cc",
     "  if (LetterOverdue(owed_days, letter_days)) {",
     "  if (LetterOverdue(owed_days, letter_days) && !sight.person) {", 1,
     "PlanTest|accounts_e2e"),
    ("an owed letter to an address that had one", "src/app/reconcile/plan.cc",
     "  } else if (book.LetterSentTo(letter.email)) {", "  } else if (false) {", 1, "PlanTest"),
    ("a new account's letter to an address that had one", "src/app/reconcile/plan.cc",
     "if (plan.decision.letter && book && book->LetterSentTo(staff.Email)) {", "if (false) {", 1,
     "accounts_e2e|month_sim"),
    ("a waiting letter closes its person's problem", "src/app/reconcile/phases.cc",
     "if (c.book && people) KeepProblems", "if (c.book) KeepProblems", 1, "accounts_e2e"),
    ("switched-off people counted by account", "src/app/report/outcome.cc",
     "people.insert(tools::text::ToLower(o.staff.AdLogin));",
     "people.insert(o.group + tools::text::ToLower(o.staff.AdLogin));", 1, "OutcomeTest"),
    # Round two: what slipped through, the guards, the letters, the problems.
    ("a tripped guard still removes memberships", "src/app/reconcile/apply.cc",
     "  d.leave.clear();\n  for (const std::string& login : d.switch_off) {",
     "  for (const std::string& login : d.switch_off) {", 1, "ApplyTest|GuardsTest|plan_e2e"),
    ("the guard counts switch-offs only", "src/app/reconcile/guards.cc",
     "removals += p.decision.leave.size() + p.decision.switch_off.size();",
     "removals += p.decision.switch_off.size();", 1, "GuardsTest|plan_e2e"),
    ("the plan holds back switch-offs only", "src/app/reconcile/guards.cc",
     "if (!p.read.seen || (p.decision.switch_off.empty() && p.decision.leave.empty())) continue;",
     "if (!p.read.seen || p.decision.switch_off.empty()) continue;", 1, "GuardsTest|plan_e2e"),
    ("the age guard refuses every file by default", "src/app/reconcile/guards.cc",
     "if (g.StaffFileMaxAgeHours > 0) {", "if (g.StaffFileMaxAgeHours >= 0) {", 1,
     "GuardsTest|plan_e2e"),
    ("an owed letter given up a day early", "src/app/reconcile/plan.cc",
     "return owed_days > letter_days;", "return owed_days >= letter_days;", 1,
     "PlanTest|state_e2e"),
    ("an owed letter's address compared with letter case", "src/app/reconcile/plan.cc",
     "LoginKey(account->email) != LoginKey(letter.email)", "account->email != letter.email", 1,
     "PlanTest|state_e2e"),
    ("an open problem of a mixed-case login closed", "src/app/reconcile/morning.cc",
     "if (!keys.contains(LoginKey(problem.login))) book.ClearProblem(problem.login);",
     "if (!keys.contains(problem.login)) book.ClearProblem(problem.login);", 1,
     "ProcessUsersTest|state_e2e"),
    ("an open problem of a mixed-case login not read again", "src/app/reconcile/people.cc",
     "for (const std::string& login : also) wanted.insert(LoginKey(login));",
     "for (const std::string& login : also) wanted.insert(login);", 1,
     "PeopleTest|ProcessUsersTest|state_e2e"),
    ("a sent letter's address compared with letter case", "src/app/state/state_book.cc",
     "[&](const SentLetter& l) { return Same(l.email, email); });",
     "[&](const SentLetter& l) { return l.email == email; });", 1, "RunStateTest|accounts_e2e"),
    # Round two: the disk.
    ("a record that cannot be written is passed over", "src/tools/logger/logger.cc",
     "    if (stopping_on_failure()) Break(*error);\n    return false;",
     "    return false;", 1, "RunLogFailureTest|FilesThatFailTest|disk_e2e"),
    ("a state that cannot be written lets the run go on", "src/app/reconcile/morning.cc",
     "    stop_.RequestHalt();\n", "", 1, "FilesThatFailTest"),
    ("a summary that cannot be written is no error of the run", "src/app/run/run_trace.cc",
     "      report.run_errors.push_back(\"не удалось записать сводку запуска в файл \"",
     "      if (false) report.run_errors.push_back(\"не удалось записать сводку запуска в файл \"",
     1, "FilesThatFailTest|SummaryTest"),
    # Round two: seats, the token, departments, the journal, advice.
    ("creations beyond the seats", "src/app/reconcile/seats.cc",
     "if (taken < seats->remaining) {", "if (taken <= seats->remaining) {", 1, "admin_e2e"),
    ("switch-ons take no seat", "src/app/reconcile/seats.cc",
     "(v != Verdict::kCreate && v != Verdict::kSwitchOn)", "v != Verdict::kCreate", 1,
     "admin_e2e|PlanTest"),
    ("the seats left count no creation", "src/app/report/outcome.cc",
     "return std::max<int64_t>(report.seats->remaining - taken, 0);",
     "return report.seats->remaining;", 1, "admin_e2e|MetricsTest"),
    ("a refused token is an error per person", "src/app/reconcile/seats.cc",
     "if (read.status == 401) {", "if (read.status == 4010) {", 1, "admin_e2e|plan_e2e"),
    ("an empty token goes to Jira", "src/app/run/process_users_command.cc",
     "if (Reconciling(CLI) && CLI.Token.empty()) {", "if (false) {", 1, "admin_e2e"),
    ("the settings' departments under the built-in ones", "src/config/maping.cc",
     "table[guid] = group;", "table.emplace(guid, group);", 1,
     "DepartmentsOfTest|admin_e2e"),
    ("a department GUID of the wrong shape accepted", "src/config/config.cc",
     "    if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;\n", "",
     1, "GetAllConfTest|admin_e2e"),
    ("a department GUID kept in its own letter case", "src/config/config.cc",
     "      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));\n",
     "", 1, "GetAllConfTest|admin_e2e"),
    ("an error twice on the journal", "src/tools/logger/logger.cc",
     "  if (!journal_) WriteConsole(text, true);", "  WriteConsole(text, true);", 1,
     "RunLogTest|admin_e2e"),
    ("a line of a record without its priority", "src/tools/logger/logger.cc",
     "    if (c == '\\n') out += priority;\n", "", 1, "RunLogTest|admin_e2e"),
    ("the journal taken for any stream", "src/tools/system/env.cc",
     "    return static_cast<unsigned long long>(st.st_dev) == dev &&",
     "    return true ||\n           static_cast<unsigned long long>(st.st_dev) == dev &&", 1,
     "admin_e2e"),
    ("a request's error without what to do", "src/app/reconcile/advice.cc",
     "  if (error) error->text += \"\\n\" + RequestAdvice(step, status);", "", 1,
     "AdviceTest|ApplyTest"),
    ("standard error without its priority on the journal", "src/app/cli/entry.cc",
     "  if (!env.OnJournal(2)) return line;", "  return line;", 1, "RunMainTest"),
    ("the report says nothing of the seats", "src/app/report/admin_report.cc",
     "(seats.empty() ? \"\" : \"Свободных мест в лицензии Jira Software: \" + seats + \"\\n\") +",
     "", 1, "AdminReportTest"),
    ("a move never takes a settings department's group", "src/app/reconcile/decide.cc",
     "config::DepartmentsOf(g)) table_groups", "config::DepartmentsJira) table_groups", 1,
     "ApplyTest"),
    ("the settings' departments not among the managed groups", "src/app/reconcile/read.cc",
     "config::DepartmentsOf(g)) groups.insert", "config::DepartmentsJira) groups.insert", 1,
     "MemberListsTest"),
    ("a department's group with blanks at its ends accepted", "src/config/config.cc",
     "               std::isspace(static_cast<unsigned char>(group.front())) ||",
     "               false ||", 1, "GetAllConfTest"),
    ("the people owed a letter lose their read before it is planned",
     "src/app/reconcile/morning.cc", "      if (owed_to.contains(key)) {", "      if (false) {", 1,
     "state_e2e|accounts_e2e"),
    ("a run that stopped itself is not reported", "src/app/report/admin_report.cc",
     " || report->halted.has_value();", ";", 1, "AdminReportTest|admin_e2e"),
]

def run(cmd, cwd, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=out).returncode


def failing_tests(build, regex):
    """The names of the failing ctest entries (all when regex is None)."""
    cmd = ["ctest", "--test-dir", build, "-j", str(os.cpu_count() or 2), "--timeout", "900"]
    if regex:
        cmd += ["-R", regex]
    else:
        # The package tests need the copy's release build and root's
        # machine; a fault they "catch" would be their own failure.
        cmd += ["-E", "^package_"]
    p = subprocess.run(cmd, capture_output=True, text=True)
    failed = []
    for line in p.stdout.splitlines():
        line = line.strip()
        # "1 - unit_tests.X (Failed)" in the closing list
        if line and line[0].isdigit() and " - " in line and line.endswith(")"):
            failed.append(line.split(" - ", 1)[1].rsplit(" (", 1)[0])
    if p.returncode != 0 and not failed:
        failed.append("(ctest failed: " + p.stdout.strip().splitlines()[-1] + ")")
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", help="a folder for the copy (kept between runs)")
    parser.add_argument("--only", default="",
                        help="faults whose name holds this text (several separated by |)")
    parser.add_argument("--keep", action="store_true", help="keep the copy")
    args = parser.parse_args()

    work = args.build or tempfile.mkdtemp(prefix="jss-mutants-")
    tree = os.path.join(work, "tree")
    build = os.path.join(work, "build")
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=ROOT, capture_output=True, check=True).stdout.split(b"\0")
    for name in filter(None, (f.decode() for f in files)):
        source = os.path.join(ROOT, name)
        target = os.path.join(tree, name)
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(source, "rb") as f:
            data = f.read()
        # Unchanged files keep their time, so that the build stays incremental.
        if not os.path.exists(target) or open(target, "rb").read() != data:
            with open(target, "wb") as f:
                f.write(data)
    # Plain Debug build: faster than the sanitizers, and each fault here is
    # caught by what a test asserts, not by a sanitizer's report.
    if run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Debug"], work) != 0 or \
            run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)], work, False) != 0:
        print("the unchanged tree does not build", file=sys.stderr)
        return 2

    caught = survived = stale = 0
    for name, path, text, replacement, occurrence, regex in FAULTS:
        if args.only and not any(part in name for part in args.only.split("|")):
            continue
        target = os.path.join(tree, path)
        with open(target, encoding="utf-8") as f:
            original = f.read()
        at = -1
        for _ in range(occurrence):
            at = original.find(text, at + 1)
            if at < 0:
                break
        if at < 0:
            print(f"STALE     {name}: text not in {path}")
            stale += 1
            continue
        start = time.monotonic()
        with open(target, "w", encoding="utf-8") as f:
            f.write(original[:at] + replacement + original[at + len(text):])
        try:
            if run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)], work) != 0:
                verdict, failed = "caught", ["(does not build)"]
            else:
                failed = failing_tests(build, regex)
                if not failed:
                    failed = failing_tests(build, None)
                verdict = "caught" if failed else "survived"
        finally:
            with open(target, "w", encoding="utf-8") as f:
                f.write(original)
        if verdict == "caught":
            caught += 1
        else:
            survived += 1
        shown = ", ".join(failed[:4]) + (" …" if len(failed) > 4 else "")
        print(f"{verdict.upper():9} {name} ({time.monotonic() - start:.0f} s){': ' + shown if shown else ''}",
              flush=True)
    # Back to the unchanged tree's binaries.
    run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)], work)
    print(f"caught {caught}, survived {survived}, stale {stale}")
    if not args.keep and not args.build:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if survived == 0 and stale == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
