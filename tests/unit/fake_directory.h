// An in-memory Jira directory and mail server for the run's tests: accounts
// and memberships kept in memory, every call recorded, failures and delays
// scripted per call. One FakeJira is shared by all workers of a run; each
// worker gets its own FakeServices, which log as the live operations do.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/run/staff_services.h"
#include "tools/system/stop_token.h"

namespace jss::testing {

class FakeJira {
 public:
  // Calls read "create <login>", "email <address>", "group <login>
  // <groups>", "update <login>", "read <login>", "search <address>",
  // "switch <login> on|off", "rename <login>" and "ungroup <login> <group>". Logins are
  // found without letter case, as Jira finds them.
  //
  // The failure of a call, if any: an error with this text (and status 400).
  // By default the calls in `failing` fail with "сбой: <call>".
  std::function<std::optional<std::string>(const std::string& call)> fail;
  std::set<std::string> failing;
  // A welcome letter to this login ends the process (throws Fatal).
  std::string fatal_mail_for;
  // How long the steps of a login take.
  std::function<std::chrono::milliseconds(std::string_view login)> delay;
  // Write the records the live operations write ("Создаём пользователя ...").
  bool log_like_jira = false;
  // Answers a change of the active flag as done and keeps the flag, as
  // Jira before 8.3 does.
  bool ignores_active = false;
  // A halt on this token lets no call through, as the live transport and
  // mailer do after one: the call is not made (nor recorded) and fails.
  const tools::system::StopToken* halt = nullptr;
  // Changes a page of a member list before it is answered (pages that do
  // not add up).
  std::function<void(std::string_view group, int64_t start_at, atlassian::GroupPage& page)>
      edit_page;

  // Jira Software's seats (unlimited unless set); a read of them is no
  // call of calls(), but counted apart. `seats_fail`: the status of a
  // refused read (403, 404, 401).
  atlassian::Seats seats{0, 0, true};
  int seats_fail = 0;
  int seats_reads() const { return seats_reads_; }

  // Every call so far, in the order made.
  std::vector<std::string> calls() const;
  // Logins whose creation was asked.
  std::set<std::string> created() const;
  // The account of a login, as the directory holds it now.
  std::optional<atlassian::Account> account(const std::string& login) const;
  void AddAccount(atlassian::Account account);
  // The most employees that were in a step at the same time.
  int most_at_once() const { return most_; }
  // Whether two steps of one login ever ran at the same time.
  bool login_overlapped() const { return overlapped_; }

  // Services for the run's workers, all over this directory.
  app::ServicesFactory Factory();

 private:
  friend class FakeServices;
  std::optional<std::string> Call(const std::string& call);
  static std::string Key(std::string_view login);
  void Busy(std::string_view login);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, atlassian::Account> accounts_;
  std::atomic<int> running_{0};
  std::map<std::string, int, std::less<>> running_logins_;
  std::atomic<bool> overlapped_{false};
  std::atomic<int> most_{0};
  std::atomic<int> seats_reads_{0};
};

}  // namespace jss::testing
