// The whole company's accounts in a few hundred requests: the paged member
// lists of the groups a run manages (the department table's, the default
// groups and Jira Software's), read side by side, instead of one read per
// person. Only people found in no list are read one by one afterwards.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "app/run/staff_services.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

inline constexpr int64_t kMemberPageSize = 50;  // Jira Data Center's page

struct JiraPicture {
  // By login without letter case; each account's groups are those of the
  // lists it was found in.
  std::unordered_map<std::string, atlassian::Account> accounts;
  size_t requests = 0;
  // Why the lists could not be read (a Jira without them, or a right the
  // token lacks): then the run reads people one by one. Empty on success.
  std::string refused;
};

// Reads every page of each group in `groups` with up to `workers` workers,
// each with services from `make`. A group Jira answers 404 for has no
// members, unless every group is answered so (a Jira without member
// lists); any other failure ends the reading with `refused` set. Logs through `log` (the workers' records are kept to the
// run's failures and waits).
JiraPicture ReadPicture(const std::vector<std::string>& groups, int workers,
                        const ServicesFactory& make, tools::logger::Logger& log,
                        tools::system::StopToken& stop);

}  // namespace jss::app
