#include "atlassian/directory/jira_directory.h"

#include "atlassian/groups/groups.h"
#include "atlassian/users/users.h"

namespace jss::atlassian {
namespace {

// The status stays; the body, which may be large, is dropped here.
DirectoryResult Judged(JiraResult result) {
  return {std::move(result.error), result.answer ? result.answer->status() : 0};
}

}  // namespace

AccountLookup JiraDirectory::FindAccount(std::string_view login) {
  users::UserRead read = users::GetUser(login, settings_, log_, link_);
  AccountLookup lookup;
  static_cast<DirectoryResult&>(lookup) = Judged(std::move(read.result));
  lookup.account = std::move(read.account);
  return lookup;
}

DirectoryResult JiraDirectory::CreateAccount(const tools::csv::StaffInfo& staff) {
  return Judged(users::CreateUserWithNotification(staff, settings_, log_, link_));
}

DirectoryResult JiraDirectory::AddToGroups(std::string_view login, std::string_view groups) {
  groups::GroupsResult result = groups::AddUserToGroup(login, groups, settings_, log_, link_);
  return {std::move(result.error), result.status};
}

DirectoryResult JiraDirectory::Deactivate(const tools::csv::StaffInfo& staff) {
  tools::csv::StaffInfo off = staff;
  off.Active = false;
  return Judged(users::UpdateUser(off, settings_, log_, link_));
}

}  // namespace jss::atlassian
