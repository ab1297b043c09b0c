// The whole company's accounts in a few hundred requests: the paged member
// lists of the groups a run manages (the department table's, the default
// groups and Jira Software's), read side by side, instead of one read per
// person. Only people found in no list are read one by one afterwards.
//
// A list is believed only when its pages add up: every page but the last
// full, the last holding the rest of Jira's `total`, `isLast` on the last
// page alone, and no member twice. Otherwise members could be missing
// without a word, and the run would add memberships that are there.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/run/staff_services.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

inline constexpr int64_t kMemberPageSize = 50;  // Jira Data Center's page

struct MemberLists {
  // By login without letter case; each account's groups are those of the
  // lists it was found in.
  std::unordered_map<std::string, atlassian::Account> accounts;
  size_t requests = 0;
  // Why the lists cannot be used (a Jira without them, a right the token
  // lacks, pages that do not add up): then the run reads people one by
  // one. Empty on success.
  std::string refused;
};

// One page as Jira answered it, for CheckPages.
struct MemberPageSeen {
  int64_t members = 0;
  bool is_last = true;
  int64_t total = 0;
  std::string repeated;  // a member that an earlier page (or this one) had already
};

// What is wrong with one group's pages (by their startAt, each of
// `page_size` asked), in the record's words; empty when they add up.
std::string CheckPages(const std::map<int64_t, MemberPageSeen>& pages, int64_t page_size);

// Reads every page of each group in `groups` with up to `workers` workers,
// each with services from `make`. A group Jira answers 404 for has no
// members, unless every group is answered so (a Jira without member
// lists); any other failure, or a group whose pages do not add up, ends
// the reading with `refused` set. Logs through `log` (the workers' records
// are kept to the run's failures and waits).
MemberLists ReadMemberLists(const std::vector<std::string>& groups, int workers,
                            const ServicesFactory& make, tools::logger::Logger& log,
                            tools::system::StopToken& stop);

}  // namespace jss::app
