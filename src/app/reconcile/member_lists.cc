/*
 * Reads the groups' member lists side by side and gives them out only if each list is complete.
 * PageReading fetches the first pages, whose totals and page sizes tell ReadMemberLists which
 * pages to ask for in a second run. While merging the accounts, it notes what each page claimed
 * and held, and CheckPages then compares these notes group by group. Any refusal empties the
 * accounts, so a caller gets whole lists or a reason.
 */
#include "app/reconcile/member_lists.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "tools/text/utf8.h"

namespace jss::app {
namespace {

// The workers write through one lock: their records are few (waits asked
// by Jira) and need no order.
class LockedLog final : public tools::logger::Logger {
 public:
  explicit LockedLog(tools::logger::Logger& target) : target_(target) {}
  void LogOutput(std::string_view text, std::string_view prefix, bool isError) override {
    std::lock_guard<std::mutex> lock(mutex_);
    target_.LogOutput(text, prefix, isError);
  }
  tools::system::Env& env() override { return target_.env(); }

 private:
  tools::logger::Logger& target_;
  std::mutex mutex_;
};

struct Page {
  std::string group;
  int64_t start_at;
};

// Every page of one group, as answered.
struct GroupPages {
  // The size asked for, until the first page tells the size Jira really uses; the later offsets
  // and CheckPages go by it.
  int64_t size = kMemberPageSize;
  std::map<int64_t, MemberPageSeen> pages;
};

std::string At(int64_t start) {
  return "startAt=" + std::to_string(start);
}

// The pages of a reading, taken by the workers side by side.
class PageReading {
 public:
  explicit PageReading(tools::system::StopToken& stop) : stop_(stop) {}

  // Reads `pages`, each worker with its own services, until all are read,
  // one fails, or a stop comes.
  void Run(const std::vector<Page>& pages, std::vector<std::unique_ptr<StaffServices>>& services) {
    std::atomic<size_t> next{0};
    auto work = [&](StaffServices& s) {
      for (size_t i; (i = next++) < pages.size();) {
        if (stop_.stop_requested() || !Read(pages[i], s)) return;
      }
    };
    std::vector<std::thread> threads;
    // The calling thread takes services[0], so the threads start from 1, and no more are started
    // than there are pages to share.
    for (size_t w = 1; w < services.size() && w < pages.size(); ++w) {
      threads.emplace_back(work, std::ref(*services[w]));
    }
    work(*services[0]);
    for (std::thread& t : threads) t.join();
  }

  // Written under `mutex_` while Run works; ReadMemberLists reads them without it, which holds
  // because Run joins its threads before it returns.
  MemberLists lists;
  std::unordered_map<std::string, GroupPages> by_group;
  size_t listed = 0;
  std::string missing;  // why a group was answered 404

 private:
  // Whether the reading goes on.
  bool Read(const Page& p, StaffServices& s) {
    int64_t size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!lists.refused.empty()) return false;
      ++lists.requests;
      // by_group is shared and must be looked up under the lock. A first page has no known size
      // yet and asks for the default.
      size = p.start_at == 0 ? kMemberPageSize : by_group[p.group].size;
    }
    atlassian::GroupPage page = s.directory().ListGroupMembers(p.group, p.start_at, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!page.ok() && page.status == 404) {
      // A group this Jira does not have has no members; a Jira without
      // member lists answers 404 for every group.
      if (missing.empty()) missing = page.error->text;
      // The group gets no entry in by_group, so it has no further pages and is not checked.
      return true;
    }
    if (!page.ok()) {
      if (lists.refused.empty()) lists.refused = page.error->text;
      return false;
    }
    // Counts answered pages, empty ones too: one is enough to show that this Jira has member
    // lists.
    ++listed;
    Take(p, std::move(page));
    return true;
  }

  void Take(const Page& p, atlassian::GroupPage page) {
    GroupPages& group = by_group[p.group];
    // Jira may page by fewer than were asked: its own size decides.
    if (p.start_at == 0 && page.max_results > 0) group.size = page.max_results;
    MemberPageSeen& seen = group.pages[p.start_at];
    seen.is_last = page.is_last;
    seen.total = page.total;
    seen.members = static_cast<int64_t>(page.accounts.size());
    for (atlassian::Account& a : page.accounts) {
      atlassian::Account& kept = lists.accounts[tools::text::ToLower(a.name)];
      // An empty name means that operator[] has just made the entry; the account's own groups give
      // way to the lists it is found in.
      if (kept.name.empty()) {
        kept = std::move(a);
        kept.groups.clear();
      } else if (std::find(kept.groups.begin(), kept.groups.end(), p.group) != kept.groups.end()) {
        // The group already stands on the account, so an earlier page or this one had the member.
        // For this reason `groups` must name a group once: a second reading of its first page
        // would look like repetition.
        if (seen.repeated.empty()) seen.repeated = a.name;
        continue;
      }
      kept.groups.push_back(p.group);
    }
  }

  tools::system::StopToken& stop_;
  std::mutex mutex_;
};

}  // namespace

// `size` must be above zero, as it divides the total. The first fault found is the one told, in
// order of startAt.
std::string CheckPages(const std::map<int64_t, MemberPageSeen>& pages, int64_t size) {
  auto first = pages.find(0);
  if (first == pages.end()) return "нет первой страницы";
  const int64_t total = first->second.total;
  const std::string of_total = "total=" + std::to_string(total);
  // Rounded up: a total of 45 by 20 gives 3 pages, and 40 gives 2. An empty group still has one
  // page, which must hold nobody.
  const int64_t count = total <= 0 ? 1 : (total + size - 1) / size;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t start = i * size;
    auto it = pages.find(start);
    if (it == pages.end()) return "нет страницы " + At(start);
    const MemberPageSeen& page = it->second;
    const bool last = i == count - 1;
    // Another total means that the list changed between the requests, and the offsets no longer
    // fit together.
    if (page.total != total) {
      return "на странице " + At(start) + " total=" + std::to_string(page.total) +
             ", а на первой " + of_total;
    }
    // For 45 by 20 the pages at 0 and 20 must hold 20 each and the one at 40 the remaining 5.
    const int64_t want = last ? std::max<int64_t>(total - start, 0) : size;
    const int64_t got = page.members;
    if (got != want && !last) {
      return (got == 0 ? "пустая страница " + At(start) + " до последней"
                       : "короткая страница " + At(start) + " до последней: участников " +
                             std::to_string(got) + " из " + std::to_string(want));
    }
    if (got != want) {
      return "на последней странице " + At(start) + " участников " + std::to_string(got) +
             ", а по " + of_total + " должно быть " + std::to_string(want);
    }
    if (page.is_last != last) {
      return std::string("isLast=") + (page.is_last ? "true" : "false") + " на странице " +
             At(start) + ", а по " + of_total + " страниц " + std::to_string(count);
    }
    if (!page.repeated.empty()) {
      return "страница " + At(start) + " повторяет участника " + page.repeated;
    }
  }
  return "";
}

MemberLists ReadMemberLists(const std::vector<std::string>& groups, int workers,
                            const ServicesFactory& make, tools::logger::Logger& log,
                            tools::system::StopToken& stop) {
  LockedLog locked(log);
  std::vector<std::unique_ptr<StaffServices>> services;
  for (int i = 0; i < std::max(workers, 1); ++i) services.push_back(make(locked));
  PageReading reading(stop);
  std::vector<Page> first;
  for (const std::string& g : groups) first.push_back({g, 0});
  reading.Run(first, services);
  std::vector<Page> rest;
  for (const auto& [group, pages] : reading.by_group) {
    // at(0) cannot throw: the first run asks only for pages at 0, and a group enters by_group only
    // when such a page was answered.
    const int64_t total = pages.pages.at(0).total;
    // Steps by Jira's own size: if it answers 20 of the 50 asked and the total is 45, the pages at
    // 20 and 40 follow. Steps of 50 would ask for nothing more and lose 25 members.
    for (int64_t at = pages.size; at < total; at += pages.size) rest.push_back({group, at});
  }
  MemberLists& lists = reading.lists;
  if (lists.refused.empty()) reading.Run(rest, services);
  // Goes by `groups`, not by the unordered map, so that the group named in the refusal is the
  // first wrong one in the caller's order.
  for (const std::string& g : groups) {
    auto it = reading.by_group.find(g);
    if (!lists.refused.empty() || it == reading.by_group.end()) continue;
    if (std::string wrong = CheckPages(it->second.pages, it->second.size); !wrong.empty()) {
      lists.refused = "список группы " + g + " не сходится: " + wrong;
    }
  }
  if (lists.refused.empty() && reading.listed == 0 && !reading.missing.empty()) {
    lists.refused = reading.missing;
  }
  if (stop.stop_requested() && lists.refused.empty()) lists.refused = "запуск остановлен";
  // Must follow every check that can set `refused`, so that no partial list gets out.
  if (!lists.refused.empty()) lists.accounts.clear();
  // `lists` is a reference into `reading`, so without std::move the whole map would be copied.
  return std::move(lists);
}

}  // namespace jss::app
