/*
 * Reads the groups' member lists in two rounds and merges them into one map of accounts. The first
 * round asks for page one of each group and learns the totals; the second asks for the pages those
 * totals call for. Workers draw pages from a shared counter and write the picture under one mutex,
 * and the calling thread works along with them. The first failure ends both rounds.
 */
#include "app/reconcile/jira_picture.h"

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

}  // namespace

JiraPicture ReadPicture(const std::vector<std::string>& groups, int workers,
                        const ServicesFactory& make, tools::logger::Logger& log,
                        tools::system::StopToken& stop) {
  JiraPicture picture;
  size_t listed = 0;
  std::string missing;
  LockedLog locked(log);
  std::mutex mutex;
  // At least one worker, since the calling thread uses services[0] without asking.
  workers = std::max(workers, 1);
  std::vector<std::unique_ptr<StaffServices>> services;
  for (int i = 0; i < workers; ++i) services.push_back(make(locked));

  // Runs `pages` on the workers; returns the totals of the first pages.
  auto run = [&](const std::vector<Page>& pages) {
    std::unordered_map<std::string, int64_t> totals;
    std::atomic<size_t> next{0};
    auto work = [&](StaffServices& s) {
      for (size_t i; (i = next++) < pages.size();) {
        if (stop.stop_requested()) return;
        {
          // The lock covers the check and the count but not the request, or the workers would wait
          // for each other's answers.
          std::lock_guard<std::mutex> lock(mutex);
          if (!picture.refused.empty()) return;
          ++picture.requests;
        }
        const Page& p = pages[i];
        atlassian::GroupPage page =
            s.directory().ListGroupMembers(p.group, p.start_at, kMemberPageSize);
        std::lock_guard<std::mutex> lock(mutex);
        if (!page.ok() && page.status == 404) {
          // A group this Jira does not have has no members; a Jira without
          // member lists answers 404 for every group.
          if (missing.empty()) missing = page.error->text;
          continue;
        }
        if (!page.ok()) {
          // The first failure's text is kept. Other workers finish the request they are in and
          // stop at their next look at `refused`; accounts merged by then stay in the picture, so
          // a caller must look at `refused` first.
          if (picture.refused.empty()) picture.refused = page.error->text;
          return;
        }
        ++listed;
        if (p.start_at == 0) totals[p.group] = page.total;
        for (atlassian::Account& a : page.accounts) {
          atlassian::Account& kept = picture.accounts[tools::text::ToLower(a.name)];
          // An empty name marks an entry that operator[] has just made. Its groups are cleared so
          // that only lists read here are named.
          if (kept.name.empty()) {
            kept = std::move(a);
            kept.groups.clear();
          }
          kept.groups.push_back(p.group);
        }
      }
    };
    std::vector<std::thread> threads;
    // The calling thread is worker 0: 8 workers and 3 pages start 2 threads.
    for (size_t w = 1; w < services.size() && w < pages.size(); ++w) {
      threads.emplace_back(work, std::ref(*services[w]));
    }
    work(*services[0]);
    for (std::thread& t : threads) t.join();
    return totals;
  };

  std::vector<Page> first;
  for (const std::string& g : groups) first.push_back({g, 0});
  const auto totals = run(first);
  std::vector<Page> rest;
  for (const auto& [group, total] : totals) {
    // A total of 120 adds the pages at 50 and 100; a total of 50 adds none.
    for (int64_t at = kMemberPageSize; at < total; at += kMemberPageSize) rest.push_back({group, at});
  }
  if (picture.refused.empty()) run(rest);
  // A single page answered, even an empty one, shows that this Jira has member lists, and the 404s
  // then mean missing groups.
  if (picture.refused.empty() && listed == 0 && !missing.empty()) picture.refused = missing;
  if (stop.stop_requested() && picture.refused.empty()) picture.refused = "запуск остановлен";
  return picture;
}

}  // namespace jss::app
