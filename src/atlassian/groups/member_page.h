// One page of a group's member list, read from Jira's answer as it is
// parsed, without building the whole JSON value first: a full
// reconciliation of a large company reads thousands of these pages, and a
// value tree costs a few thousand allocations per page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atlassian/client/json_reader.h"
#include "atlassian/directory/directory.h"

namespace jss::atlassian::groups {

struct MemberPageValues {
  std::vector<Account> accounts;  // their groups left empty
  bool is_last = true;            // when the answer does not say
  int64_t total = 0;
  int64_t max_results = 0;
};

// Reads the first JSON value of `body` as Jira Data Center's page of group
// members ({"maxResults", "startAt", "total", "isLast", "values": [{"name",
// "emailAddress", "displayName", "active", ...}]}); members it does not know
// are passed over. Returns the reason when the value is no such page: the
// parser's, "json: cannot unmarshal <type> into a member page", "json:
// member page without values", "json: member without a name or an active
// flag", or that of `limits`.
std::optional<std::string> ReadMemberPage(std::string_view body, MemberPageValues& out,
                                          const JsonLimits& limits = {});

}  // namespace jss::atlassian::groups
