/*
 * Answers directory and mail requests from accounts held in a FakeJira. Most FakeServices
 * operations follow one path: an optional log record, then FakeJira::Call, which records the
 * request and decides whether it fails, then a read or change of accounts_ under mutex_. Busy adds
 * the scripted delay to some of them and measures how many run at once. The factory and the
 * services it makes hold only a pointer or references, so the FakeJira and the loggers must
 * outlive them.
 */
#include "fake_directory.h"

#include <thread>

#include "tools/logger/logger.h"
#include "tools/text/split.h"
#include "tools/text/utf8.h"

namespace jss::testing {

using atlassian::AccountLookup;
using atlassian::AccountSearch;
using atlassian::DirectoryResult;
using atlassian::SwitchResult;
using tools::csv::StaffInfo;

class FakeServices final : public app::StaffServices,
                           public atlassian::Directory,
                           public tools::email::Mailer {
 public:
  FakeServices(FakeJira& jira, tools::logger::Logger& log) : jira_(jira), log_(log) {}

  // One object plays all three roles, so both references are to this object and end with it.
  atlassian::Directory& directory() override { return *this; }
  tools::email::Mailer& mailer() override { return *this; }

  AccountLookup FindAccount(std::string_view login) override {
    AccountLookup lookup;
    // Assigns only the base part of the lookup; account is filled in below, once the call has
    // succeeded.
    static_cast<DirectoryResult&>(lookup) = Result(jira_.Call("read " + std::string(login)));
    if (!lookup.ok()) return lookup;
    if (auto account = jira_.account(std::string(login))) {
      lookup.account = std::move(account);
    } else {
      // The call itself went through, so its success is overwritten here. Callers can tell an
      // unknown login (404) from a scripted failure (400).
      lookup.error = tools::system::Error{"нет пользователя " + std::string(login)};
      lookup.status = 404;
    }
    return lookup;
  }

  DirectoryResult CreateAccount(const StaffInfo& s) override {
    // The delay passes before the call is recorded, so calls() shows creations in the order their
    // delays ended.
    jira_.Busy(s.AdLogin);
    Log("Создаём пользователя " + std::string(s.AdLogin), "[USER]");
    DirectoryResult result = Result(jira_.Call("create " + std::string(s.AdLogin)));
    if (result.ok()) {
      jira_.AddAccount({std::string(s.AdLogin),
                        std::string(s.Email),
                        std::string(s.StaffFullName),
                        s.Active,
                        {}});
    }
    return result;
  }

  DirectoryResult AddToGroups(std::string_view login, std::string_view groups) override {
    Log("Добавляем пользователя " + std::string(login) + " в группу " + std::string(groups),
        "[GROUP]");
    DirectoryResult result =
        Result(jira_.Call("group " + std::string(login) + " " + std::string(groups)));
    if (result.ok()) {
      // Locked only after Call has returned: Call takes the same mutex, which is not recursive, so
      // holding it earlier would deadlock.
      std::lock_guard<std::mutex> lock(jira_.mutex_);
      auto it = jira_.accounts_.find(FakeJira::Key(login));
      // The text is stored whole, so "a,b" becomes one entry, which ListGroupMembers later splits
      // at the commas. An unknown login changes nothing and the result is still a success.
      if (it != jira_.accounts_.end()) it->second.groups.emplace_back(groups);
    }
    return result;
  }

  AccountSearch FindAccountsByEmail(std::string_view email) override {
    AccountSearch search;
    static_cast<DirectoryResult&>(search) = Result(jira_.Call("search " + std::string(email)));
    if (!search.ok()) return search;
    std::lock_guard<std::mutex> lock(jira_.mutex_);
    for (const auto& [key, account] : jira_.accounts_) {
      // Both sides are lowered, so letter case does not matter. Several accounts may share an
      // address and all are returned, ordered by lowered login; no match gives an empty list and
      // no error.
      if (tools::text::ToLower(account.email) == tools::text::ToLower(email)) {
        search.accounts.push_back(account);
      }
    }
    return search;
  }

  SwitchResult SetActive(std::string_view login, bool active) override {
    jira_.Busy(login);
    Log(std::string(active ? "Включаем" : "Отключаем") + " пользователя " + std::string(login),
        "[USER]");
    SwitchResult result;
    static_cast<DirectoryResult&>(result) = Result(
        jira_.Call("switch " + std::string(login) + (active ? " on" : " off")));
    if (!result.ok()) return result;
    std::lock_guard<std::mutex> lock(jira_.mutex_);
    auto it = jira_.accounts_.find(FakeJira::Key(login));
    if (it == jira_.accounts_.end()) {
      result.error = tools::system::Error{"нет пользователя " + std::string(login)};
      result.status = 404;
      return result;
    }
    // Jira before 8.3 answers as if it had, and keeps the flag.
    if (!jira_.ignores_active) it->second.active = active;
    // Read back from the stored account and not copied from the request. With ignores_active set,
    // switching on an inactive account succeeds but reports false here.
    result.active_after = it->second.active;
    return result;
  }

  atlassian::RenameResult SetDisplayName(std::string_view login, std::string_view name) override {
    Log("Меняем имя пользователя " + std::string(login) + " на " + std::string(name), "[USER]");
    atlassian::RenameResult result;
    static_cast<DirectoryResult&>(result) = Result(jira_.Call("rename " + std::string(login)));
    if (!result.ok()) return result;
    std::lock_guard<std::mutex> lock(jira_.mutex_);
    auto it = jira_.accounts_.find(FakeJira::Key(login));
    if (it == jira_.accounts_.end()) {
      result.error = tools::system::Error{"нет пользователя " + std::string(login)};
      result.status = 404;
      return result;
    }
    it->second.display_name = std::string(name);
    result.name_after = it->second.display_name;
    return result;
  }

  DirectoryResult RemoveFromGroup(std::string_view login, std::string_view group) override {
    Log("Удаляем пользователя " + std::string(login) + " из группы " + std::string(group),
        "[GROUP]");
    DirectoryResult result =
        Result(jira_.Call("ungroup " + std::string(login) + " " + std::string(group)));
    if (result.ok()) {
      std::lock_guard<std::mutex> lock(jira_.mutex_);
      auto it = jira_.accounts_.find(FakeJira::Key(login));
      // Removes each entry equal to the whole text, duplicates included. If none is equal, the
      // groups stay as they are and the call still succeeds.
      if (it != jira_.accounts_.end()) std::erase(it->second.groups, std::string(group));
    }
    return result;
  }

  DirectoryResult Deactivate(const StaffInfo& s) override {
    jira_.Busy(s.AdLogin);
    Log("Модифицируем пользователя " + std::string(s.AdLogin), "[USER]");
    DirectoryResult result = Result(jira_.Call("update " + std::string(s.AdLogin)));
    if (!result.ok()) {
      // The live operation shows Jira's explanation on the console.
      if (jira_.log_like_jira) {
        log_.env().WriteStdoutLine("{\"errorMessages\":[\"no " + std::string(s.AdLogin) + "\"]}");
      }
      return result;
    }
    std::lock_guard<std::mutex> lock(jira_.mutex_);
    auto it = jira_.accounts_.find(FakeJira::Key(s.AdLogin));
    if (it != jira_.accounts_.end()) it->second.active = false;
    return result;
  }

  // Does not go through Call, so halt, fail and failing have no effect on it; only seats_fail
  // refuses a read. Refused reads are counted too.
  atlassian::SeatsLookup ReadSeats() override {
    ++jira_.seats_reads_;
    atlassian::SeatsLookup out;
    if (jira_.seats_fail) {
      out.error = tools::system::Error{"ответ " + std::to_string(jira_.seats_fail)};
      out.status = jira_.seats_fail;
      return out;
    }
    out.status = 200;
    std::lock_guard<std::mutex> lock(jira_.mutex_);
    out.seats = jira_.seats;
    return out;
  }

  atlassian::GroupPage ListGroupMembers(std::string_view group, int64_t start_at,
                                       int64_t max_results) override {
    atlassian::GroupPage page;
    static_cast<DirectoryResult&>(page) = Result(jira_.Call(
        "members " + std::string(group) + " " + std::to_string(start_at)));
    if (!page.ok()) return page;
    std::vector<atlassian::Account> members;
    {
      // The lock ends with this block, so edit_page below runs without it and may call locking
      // methods such as account().
      std::lock_guard<std::mutex> lock(jira_.mutex_);
      for (const auto& [key, account] : jira_.accounts_) {
        for (const std::string& g : account.groups) {
          // Group texts of several names stand for each of them.
          for (std::string_view piece : tools::text::SplitAt(g, ',')) {
            if (piece == group) members.push_back({account.name, account.email,
                                                   account.display_name, account.active, {}});
          }
        }
      }
    }
    page.total = static_cast<int64_t>(members.size());
    // With 5 members and pages of 2, start 2 gives members 2 and 3 and is not last (4 < 5), while
    // start 4 gives member 4 and is last (6 >= 5). A start past the end gives an empty last page.
    // start_at must not be negative, as it is used as an index.
    for (int64_t i = start_at; i < page.total && i < start_at + max_results; ++i) {
      page.accounts.push_back(members[static_cast<size_t>(i)]);
    }
    page.is_last = start_at + max_results >= page.total;
    if (jira_.edit_page) jira_.edit_page(group, start_at, page);
    return page;
  }

  std::optional<tools::system::Error> SendWelcome(const StaffInfo& s) override {
    // Checked before Call, so a letter that ends the process does not appear in calls(). The login
    // must match exactly, letter case included.
    if (s.AdLogin == jira_.fatal_mail_for)
      throw tools::logger::Fatal("failed to send email: 550 no");
    if (auto error = jira_.Call("email " + std::string(s.Email))) {
      return tools::system::Error{*error};
    }
    return std::nullopt;
  }

 private:
  // Turns Call's answer into a result: no error becomes 201, for reads as well, and an error
  // becomes 400 with a longer explanation. For example, "сбой: read x" is explained as "причина:
  // сбой: read x".
  static DirectoryResult Result(std::optional<std::string> error) {
    if (!error) return {std::nullopt, 201, ""};
    return {tools::system::Error{*error}, 400, "причина: " + *error};
  }
  void Log(const std::string& text, std::string_view prefix) {
    if (jira_.log_like_jira) log_.LogOutput(text, prefix);
  }

  FakeJira& jira_;
  tools::logger::Logger& log_;
};

std::vector<std::string> FakeJira::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::set<std::string> FakeJira::created() const {
  // Failed creations are included, because Call records a request before deciding its failure.
  // substr(7) drops "create "; the login keeps the letter case it was sent with.
  std::set<std::string> logins;
  for (const std::string& call : calls()) {
    if (call.starts_with("create ")) logins.insert(call.substr(7));
  }
  return logins;
}

std::optional<atlassian::Account> FakeJira::account(const std::string& login) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = accounts_.find(Key(login));
  if (it == accounts_.end()) return std::nullopt;
  // Returns a copy, so later changes to the directory do not reach the caller.
  return it->second;
}

void FakeJira::AddAccount(atlassian::Account account) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an account whose login differs only in letter case, along with its groups.
  accounts_[Key(account.name)] = std::move(account);
}

std::string FakeJira::Key(std::string_view login) {
  return tools::text::ToLower(login);
}

std::optional<std::string> FakeJira::Call(const std::string& call) {
  // Comes before the recording, so a call stopped by the halt leaves no trace in calls().
  if (halt && halt->halt_requested()) return "not sent: the run was stopped";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // When fail is set it decides alone and failing is not consulted. It runs after the lock is
  // released, so it may call calls() or account().
  if (fail) return fail(call);
  if (failing.count(call)) return "сбой: " + call;
  return std::nullopt;
}

// Stands for the time a step takes. Only CreateAccount, SetActive and Deactivate use it, so
// most_at_once() and login_overlapped() tell nothing about the other operations.
void FakeJira::Busy(std::string_view login) {
  const int now = ++running_;
  // Raises most_ to now without a lock. A failed exchange reloads most: with now 4 and most 2, if
  // another thread has stored 3, the loop tries again and stores 4; if it has stored 5, the loop
  // ends.
  for (int most = most_; now > most && !most_.compare_exchange_weak(most, now);) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old count is tested: the first step of a login sees 0, and a second one entering before
    // it ends sees 1 and sets the flag, which then stays set.
    if (running_logins_[Key(login)]++ > 0) overlapped_ = true;
  }
  // Sleeps without the lock; otherwise steps would wait for each other and no overlap could be
  // seen.
  if (delay) std::this_thread::sleep_for(delay(login));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_logins_[Key(login)];
  }
  --running_;
}

app::ServicesFactory FakeJira::Factory() {
  return [this](tools::logger::Logger& log) { return std::make_unique<FakeServices>(*this, log); };
}

}  // namespace jss::testing
