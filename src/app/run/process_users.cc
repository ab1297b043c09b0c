#include "app/run/process_users.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "app/reconcile/catch_up.h"
#include "app/run/employee_pool.h"
#include "app/reconcile/guards.h"
#include "app/reconcile/jira_picture.h"
#include "config/maping.h"
#include "tools/text/quote.h"
#include "tools/text/split.h"
#include "app/state/letters.h"
#include "app/reconcile/people.h"
#include "app/reconcile/person_steps.h"
#include "app/rows/staff_steps.h"
#include "tools/csv/staff_list.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
constexpr int64_t kMostWorkers = 256;
// Letters sent are remembered this long: past the widest window, so that no
// rerun can send one twice.
constexpr int kKeepSentDays = 2 * kMostWindowDays;

// The groups a run manages: the department table's, the default groups and
// the group Jira Software puts its users in.
std::vector<std::string> ManagedGroups(const config::GlobalConf& g) {
  std::set<std::string> groups = {"jira-software-users"};
  for (const auto& [guid, group] : config::DepartmentsJira) groups.insert(group);
  for (std::string_view piece : tools::text::SplitAt(g.ProcessUsers.DefaultGroups, ',')) {
    if (!piece.empty()) groups.emplace(piece);
  }
  return {groups.begin(), groups.end()};
}

// After a stop the closing record says how far the phase got.
std::string HandledText(size_t handled, size_t total) {
  return handled < total ? "обработаны " + std::to_string(handled) + " из " + std::to_string(total)
                         : std::string("обработаны");
}

}  // namespace

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services) {
  tools::system::StopToken never;
  return processUsers(g, log, services, never);
}

RunReport processUsers(const config::GlobalConf& g, tools::logger::RunLog& log,
                       const ServicesFactory& services, tools::system::StopToken& stop,
                       const RunMemory* memory) {
  RunReport report;
  report.start = log.env().Now();
  report.dry_run = g.DryRun;
  const config::ProcessUsers& p = g.ProcessUsers;
  auto info = [&](std::string_view text) { log.LogOutput(text, kPrefix); };
  auto error = [&](std::string_view text) { log.LogOutput(text, kPrefix, true); };

  const bool config_exists = tools::files::PathExist(g.ConfigFile).exists;
  if ((p.DefaultGroups.empty() || g.DataFile.empty() || g.Token.empty()) && !config_exists) {
    error(
        "Для создания пользователей, должны быть заполнены параметры --default-groups, "
        "--data-file, --token, либо существовать файл настроек");
  }
  if (g.DryRun) info("Пробный запуск: в Jira ничего не меняется, письма не отправляются");
  info("Парсим файл " + g.DataFile + " и создаём пользователей с дополнительной общей группой " +
       p.DefaultGroups);

  const bool reconciling = Reconciling(g);
  const RunState remembered = memory ? memory->state : RunState{};
  CatchUpWindow window;
  report.work = tools::csv::ReadStaffWork(
      g, log,
      [&](const tools::csv::Date& today) {
        window = ChooseWindow(g.CatchUpDays, reconciling ? remembered.watermark : std::nullopt,
                              today);
        return window.days;
      },
      reconciling);
  const tools::csv::StaffLists& lists = report.work.lists;
  const tools::csv::Date today = report.work.rules.today;
  StateBook book(memory && !g.DryRun ? memory->path : "", remembered, today);
  MailGate mail;
  Letters letters{book, mail};

  // A reconciling run works on people: each login once, as its latest
  // record says, and those with a problem still open whatever their dates;
  // the staff file's errors are those of newcomers only.
  People people;
  std::unordered_map<std::string, const Person*> person_of;
  StaffList people_newcomers, people_dismissed;
  if (reconciling) {
    report.work.lists.StaffError = NewcomerErrors(report.work);
    std::vector<std::string> open;
    for (const OpenProblem& problem : remembered.problems) open.push_back(problem.login);
    people = GatherPeople(report.work, open);
    report.work.days = {};
    for (const auto* phase : {&people.newcomers, &people.dismissed}) {
      for (const Person& person : *phase) {
        person_of[LoginKey(person.deciding().staff.AdLogin)] = &person;
      }
    }
    people_newcomers = DecidingList(people.newcomers);
    people_dismissed = DecidingList(people.dismissed);
    // A person who left the staff file has no problem any more.
    for (const OpenProblem& problem : remembered.problems) {
      if (!person_of.contains(LoginKey(problem.login))) book.ClearProblem(problem.login);
    }
  }
  DecideRules rules = RulesOf(g);
  // Reads made already (the member lists, the guard's count), used instead
  // of a read of one's own.
  std::mutex reads_mutex;
  std::unordered_map<std::string, PersonRead> read_of;
  auto read_for = [&](const Person& person, tools::logger::Logger& l, StaffServices& s) {
    const std::string key = LoginKey(person.deciding().staff.AdLogin);
    {
      std::lock_guard<std::mutex> lock(reads_mutex);
      if (auto it = read_of.find(key); it != read_of.end()) return it->second;
    }
    PersonRead read = ReadPerson(person, l, s.directory());
    std::lock_guard<std::mutex> lock(reads_mutex);
    read_of.emplace(key, read);
    return read;
  };
  const EmployeeSteps person_steps = [&](const StaffInfo& staff, tools::logger::Logger& l,
                                         StaffServices& s) {
    const Person& person = *person_of.at(LoginKey(staff.AdLogin));
    const PersonRead read = read_for(person, l, s);
    return HandlePerson(person, rules, memory ? &letters : nullptr, l, s, &read);
  };
  // A dry run that reads: what a real run would do, person by person.
  std::mutex plan_mutex;
  std::unordered_map<std::string, PlanEntry> plan_of;
  const EmployeeSteps plan_steps = [&](const StaffInfo& staff, tools::logger::Logger& l,
                                       StaffServices& s) -> std::vector<Outcome> {
    const Person& person = *person_of.at(LoginKey(staff.AdLogin));
    PersonRead read = read_for(person, l, s);
    std::vector<Outcome> outcomes = {read.read};
    PlanEntry entry;
    if (!read.seen) {
      entry = {std::string(staff.AdLogin), "error", false, {}, {}, read.read.error->text};
    } else {
      const Decision d = Decide(person, *read.seen, rules);
      entry = PlanOf(person, *read.seen, d);
      l.LogOutput(PlanLine(entry), kPrefix, entry.action == "error");
      if (d.verdict == Verdict::kError) {
        outcomes.push_back({staff, d.step, Result::kFailed, "", Error{d.text}, 0});
      }
    }
    std::lock_guard<std::mutex> lock(plan_mutex);
    plan_of[LoginKey(staff.AdLogin)] = std::move(entry);
    return outcomes;
  };

  if (window.days > 0) {
    const tools::csv::Date yesterday = tools::csv::AddDays(today, -1);
    info("Догоняем пропущенные дни (" + std::to_string(window.days) +
         "): обрабатываем принятых на работу с " +
         tools::csv::FormatDate(tools::csv::AddDays(today, -window.days)) + " по " +
         tools::csv::FormatDate(today) + " и уволенных с " +
         tools::csv::FormatDate(tools::csv::AddDays(yesterday, -window.days)) + " по " +
         tools::csv::FormatDate(yesterday) + " (" + window.why + ")");
  }
  if (window.uncovered) {
    const std::string text =
        "Пропущенные запуски с " + tools::csv::FormatDate(window.uncovered->first) + " по " +
        tools::csv::FormatDate(window.uncovered->second) + " старше " +
        std::to_string(kMostWindowDays) +
        " дней и не обработаны: запустите один раз с reconcile: true, createAll: true и "
        "disableAll: true";
    error(text);
    report.run_errors.push_back(text);
  }
  if (reconciling && !g.DryRun) {
    info("Сверяемся с Jira: делаем только то, чего в Jira ещё нет");
  }
  if (reconciling && g.DryRun) {
    info("План: читаем Jira и показываем, что сделал бы настоящий запуск");
  }
  const bool allowed = MassChangesAllowed(g, today);
  if (reconciling && !g.DryRun && !allowed) {
    if (auto refused = StaffFileRefused(g, static_cast<int64_t>(lists.StaffWorking.size()),
                                        remembered.staff_at_work, log.env().Now(), today)) {
      throw tools::logger::Fatal(*refused);
    }
  }

  // The pool is made only when there is work for it.
  std::unique_ptr<EmployeePool> pool;
  auto ensure_pool = [&] {
    if (!pool) {
      const int workers = static_cast<int>(std::clamp<int64_t>(g.Parallel, 1, kMostWorkers));
      pool = std::make_unique<EmployeePool>(workers, services, log, stop);
    }
  };
  // A full reconciliation reads the managed groups' member lists first:
  // everyone found there needs no read of their own.
  if (reconciling && (p.CreateAll || p.DisableAll) && !person_of.empty()) {
    const std::vector<std::string> managed = ManagedGroups(g);
    const JiraPicture picture =
        ReadPicture(managed, static_cast<int>(std::clamp<int64_t>(g.Parallel, 1, kMostWorkers)),
                    services, log, stop);
    if (!picture.refused.empty()) {
      info("Списки участников групп не прочитаны, читаем учётные записи по одной: " +
           tools::text::ShownText(picture.refused));
    } else {
      std::unordered_set<std::string> in_file;
      for (const StaffList* list : {&lists.StaffWorking, &lists.StaffNotWorking, &lists.StaffError}) {
        for (const StaffInfo& s : *list) in_file.insert(LoginKey(s.AdLogin));
      }
      for (const auto& [key, account] : picture.accounts) {
        if (!in_file.contains(key)) report.unknown_accounts.push_back(account.name);
      }
      std::sort(report.unknown_accounts.begin(), report.unknown_accounts.end());
      for (const auto& [key, person] : person_of) {
        auto found = picture.accounts.find(key);
        if (found == picture.accounts.end()) continue;
        const StaffInfo& staff = person->deciding().staff;
        read_of[key] = {Seen{found->second, {}},
                        {staff, Step::kRead, Result::kDone, "", std::nullopt, 200}};
      }
      info("Прочитаны списки участников групп (" + std::to_string(managed.size()) +
           "): учётных записей " + std::to_string(picture.accounts.size()) + ", запросов " +
           std::to_string(picture.requests));
      if (!report.unknown_accounts.empty()) {
        std::string names;
        for (const std::string& n : report.unknown_accounts) names += (names.empty() ? "" : ", ") + n;
        info("Учётные записи в управляемых группах, которых нет в файле сотрудников (" +
             std::to_string(report.unknown_accounts.size()) + "), не меняем: " + names);
      }
    }
  }
  // The guard against mass changes counts what the run would take away; the
  // count needs reads, made only when the people could be too many.
  if (reconciling && !g.DryRun && !allowed && g.MaxSwitchOffs > 0 &&
      TooManyRemovals(g, people.dismissed.size() +
                             (g.MoveDepartments ? people.newcomers.size() : 0))) {
    std::atomic<size_t> removals{0};
    auto count = [&](const Person& person, const PersonRead& read) {
      if (!read.seen) return;
      const Decision d = Decide(person, *read.seen, rules);
      removals += d.leave.size() + (d.verdict == Verdict::kSwitchOff ? 1 : 0);
    };
    // Those read already (the member lists) are counted here; the others
    // are read on the workers.
    StaffList unread;
    for (const StaffList* phase : {&people_newcomers, &people_dismissed}) {
      for (const StaffInfo& staff : *phase) {
        const std::string key = LoginKey(staff.AdLogin);
        if (auto it = read_of.find(key); it != read_of.end()) {
          count(*person_of.at(key), it->second);
        } else {
          unread.push_back(staff);
        }
      }
    }
    if (!unread.empty()) {
      ensure_pool();
      pool->Run(
          unread,
          [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
            const Person& person = *person_of.at(LoginKey(staff.AdLogin));
            count(person, read_for(person, l, s));
            return std::vector<Outcome>{};
          },
          [](const StaffInfo&, std::vector<Outcome>) {});
    }
    if (TooManyRemovals(g, removals)) {
      rules.hold_removals = true;
      report.guard_tripped = true;
      const std::string text = MassChangeText(removals, g.MaxSwitchOffs, today);
      error(text);
      report.run_errors.push_back(text);
    }
  }
  // How many of each phase's list were handled: all, unless a stop came.
  // Whether every person of `list` was read already and needs no request:
  // a full reconciliation of a company in step. Such a phase runs here, in
  // order, without waking the workers for each person.
  auto in_step = [&](const StaffList& list) {
    if (!reconciling || g.DryRun || (memory && g.SendEmail.SendEmailToNew)) return false;
    for (const StaffInfo& staff : list) {
      const std::string key = LoginKey(staff.AdLogin);
      auto read = read_of.find(key);
      if (read == read_of.end() || !read->second.seen) return false;
      const Person& person = *person_of.at(key);
      const PlanEntry plan = PlanOf(person, *read->second.seen,
                                    Decide(person, *read->second.seen, rules));
      if (plan.action != "nothing" && plan.action != "error") return false;
    }
    return true;
  };
  std::unique_ptr<StaffServices> own_services;
  auto run_phase = [&](const StaffList& list, Step first_step,
                       const EmployeeSteps& steps) -> size_t {
    if (list.empty() || (g.DryRun && !reconciling)) return list.size();
    size_t handled = 0;
    auto done = [&](const StaffInfo& staff, std::vector<Outcome> outcomes) {
      if (reconciling && memory) KeepProblems(staff, outcomes, book);
      for (Outcome& o : outcomes) report.outcomes.push_back(std::move(o));
    };
    if (!stop.stop_requested() && in_step(list)) {
      if (!own_services) own_services = services(log);
      for (const StaffInfo& staff : list) {
        if (stop.stop_requested()) break;
        done(staff, steps(staff, log, *own_services));
        ++handled;
      }
    } else if (!stop.stop_requested()) {
      ensure_pool();
      handled = pool->Run(list, steps, done);
    }
    if (handled < list.size()) report.stopped = true;
    for (size_t i = handled; i < list.size(); ++i) {
      report.outcomes.push_back({list[i], first_step, Result::kNotStarted, "", std::nullopt, 0});
    }
    return handled;
  };

  info(p.CreateAll ? "Обрабатываем всех сотрудников"
                   : "Обрабатываем сотрудников, выходящих на работу сегодня");
  const StaffList& newcomers = reconciling ? people_newcomers : report.work.newcomers();
  const size_t newcomers_handled =
      run_phase(newcomers, Step::kCreate,
                reconciling ? (g.DryRun ? plan_steps : person_steps)
                            : EmployeeSteps([&](const StaffInfo& staff, tools::logger::Logger& l,
                                                StaffServices& s) {
                                return HandleNewcomer(staff, g, l, s);
                              }));
  const std::string count = std::to_string(newcomers.size());
  const std::string newcomers_done = HandledText(newcomers_handled, newcomers.size());
  info(p.CreateAll ? "Все сотрудники (" + count + ") - " + newcomers_done
                   : "Все сотрудники (" + count + "), выходящие на работу сегодня - " +
                         newcomers_done);

  info(p.DisableAll ? "Обрабатываем всех уволенных сотрудников"
                    : "Обрабатываем сотрудников, уволенных сегодня");
  const StaffList& dismissed = reconciling ? people_dismissed : report.work.dismissed();
  const size_t dismissed_handled =
      run_phase(dismissed, Step::kDeactivate,
                reconciling ? (g.DryRun ? plan_steps : person_steps)
                            : EmployeeSteps([&](const StaffInfo& staff, tools::logger::Logger& l,
                                                StaffServices& s) {
                                return HandleDismissal(staff, g, l, s);
                              }));
  info("Все уволенные сотрудники (" + std::to_string(dismissed.size()) + ") - " +
       HandledText(dismissed_handled, dismissed.size()));

  if (reconciling && g.DryRun) {
    for (const StaffList* phase : {&people_newcomers, &people_dismissed}) {
      for (const StaffInfo& s : *phase) {
        auto it = plan_of.find(LoginKey(s.AdLogin));
        if (it != plan_of.end()) report.plan.push_back(it->second);
      }
    }
    info(PlanTotals(report.plan));
  }

  // Letters owed that no person of this run took care of.
  if (memory && reconciling && !g.DryRun) {
    // The outcomes point into these letters: they live as long as the report.
    auto owed = std::make_shared<std::vector<OwedLetter>>();
    const RunState now = book.Snapshot();
    for (const OwedLetter& letter : now.letters) {
      if (!person_of.contains(LoginKey(letter.login))) owed->push_back(letter);
    }
    report.letter_storage = owed;
    StaffList owed_list;
    std::unordered_map<std::string, const OwedLetter*> letter_of;
    for (const OwedLetter& l : *owed) {
      owed_list.push_back({l.department, l.full_name, l.name, l.login, l.email, true});
      letter_of[LoginKey(l.login)] = &l;
    }
    if (!owed_list.empty() && !g.DryRun) info("Отправляем письма, которые положены с прошлых запусков");
    run_phase(owed_list, Step::kEmail,
              [&](const StaffInfo& staff, tools::logger::Logger& l, StaffServices& s) {
                return HandleOwedLetter(*letter_of.at(LoginKey(staff.AdLogin)), staff,
                                        g.LetterDays, letters, l, s);
              });
  }

  const size_t deactivated = Deactivated(report);
  info("Количество отключенных сотрудников - " + std::to_string(deactivated));
  // The "c" in "c ошибками" is the Latin letter, as the log readers expect it.
  // A reconciling run counts the people with an error, whatever their phase;
  // "already so" is none.
  info("Количество сотрудников c ошибками - " +
       std::to_string(reconciling ? ErrorCount(report) : dismissed.size() - deactivated));

  auto list_record = [&](std::string_view title, const StaffList& list) {
    std::string text(title);
    tools::csv::AppendText(text, list);
    info(text);
  };
  list_record("Список сотрудников, выходящих на работу сегодня:\n", lists.StaffGoWorkToday);
  list_record("Список сотрудников, уволенных сегодня:\n", lists.StaffNotWorkingToday);
  list_record("Список сотрудников, которых нужно отключить:\n", lists.StaffNotWorking);
  list_record("Список сотрудников с ошибками:\n", ErrorList(report));

  if (auto failure = mail.failure()) {
    report.mail_failure = failure->what();
    report.mail_failure_server = failure->mail_server();
  }
  // The morning is done once every person was handled; a stopped run
  // leaves its days to the next one.
  if (memory && reconciling && !g.DryRun && !report.stopped) {
    if (auto failed = book.FinishMorning(kKeepSentDays,
                                         static_cast<int64_t>(lists.StaffWorking.size()))) {
      error(failed->text);
    }
  }
  const RunState after = book.Snapshot();
  report.letters_owed = after.letters;
  report.open_problems = after.problems;
  if (memory && !after.letters.empty()) {
    info("Писем положено, но ещё не отправлено - " + std::to_string(after.letters.size()));
  }
  if (memory && !after.problems.empty()) {
    info("Открытых проблем - " + std::to_string(after.problems.size()));
  }
  report.end = log.env().Now();
  return report;
}

void KeepProblems(const StaffInfo& staff, const std::vector<Outcome>& outcomes, StateBook& book) {
  for (const Outcome& o : outcomes) {
    // A letter left owed is tracked as a letter, not as a problem.
    if (o.result != Result::kFailed || o.step == Step::kEmail) continue;
    // Should the state write fail, the step's own error record stands.
    book.SetProblem(staff, o.step, o.error ? o.error->text : "");
    return;
  }
  for (const Outcome& o : outcomes) {
    if (o.result == Result::kNotStarted) return;
  }
  book.ClearProblem(staff.AdLogin);
}

}  // namespace jss::app
