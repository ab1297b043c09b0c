// Jira group membership: adding a user to one or more groups, with the
// server's explanation in the error of a refusal.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "atlassian/client/client.h"
#include "atlassian/client/connect.h"
#include "atlassian/directory/directory.h"
#include "tools/logger/logger.h"

namespace jss::atlassian::groups {

// Adds `username` to each group of `groupName` (names separated by ",",
// nothing trimmed, empty pieces kept), in order, with a request each; the
// first refusal ends the operation. Logs with the prefix "[GROUP]"; the
// returned error reads "ошибка добавления пользователя <user> в группу
// <group>\nОшибка: <DescribeJiraFailure>".
struct GroupsResult {
  std::optional<Error> error;
  int status = 0;  // of Jira's last answer; 0 when none arrived
};
GroupsResult AddUserToGroup(std::string_view username, std::string_view groupName,
                            const JiraSettings& settings, tools::logger::Logger& log,
                            const JiraLink& link);

// DELETE /rest/api/2/group/user?groupname=<group>&username=<username>: one
// membership less. Logs "Удаляем пользователя <user> из группы <group>" and,
// on success, "Пользователь <user> удалён из группы <group>" with the prefix
// "[GROUP]"; the error reads "ошибка удаления пользователя <user> из группы
// <group>\nОшибка: <DescribeJiraFailure>".
GroupsResult RemoveUserFromGroup(std::string_view username, std::string_view group,
                                 const JiraSettings& settings, tools::logger::Logger& log,
                                 const JiraLink& link);

// GET /rest/api/2/group/member?groupname=<group>&includeInactiveUsers=true&
// startAt=<n>&maxResults=<m>: one page of the group's members, as Jira Data
// Center pages them ({"values": [...], "isLast": ..., "total": ...}). Logs
// nothing but Jira's waits; the error reads "ошибка обработки GET запроса по адресу
// <address>\nОшибка: <cause>".
struct MemberPage {
  JiraResult result;
  std::vector<Account> accounts;
  bool is_last = true;
  int64_t total = 0;
  int64_t max_results = 0;
};
MemberPage GetGroupMembers(std::string_view group, int64_t start_at, int64_t max_results,
                           const JiraSettings& settings, tools::logger::Logger& log,
                           const JiraLink& link);

// POST /rest/api/2/group/user?groupname=<group> with {"name": <username>};
// success is a 2xx answer whose body is one JSON object. `status`, when
// given, receives the status of Jira's answer (0 when none arrived).
std::optional<Error> AddGroupMember(const JiraClient& client, std::string_view group,
                                    std::string_view username, int* status = nullptr);

// The text of a failed membership request: the server's first error message
// (or field error, or status and body for non-JSON answers) and the lower
// error's text.
std::string DescribeJiraFailure(JiraAnswer* answer, const std::string& lower);

}  // namespace jss::atlassian::groups
