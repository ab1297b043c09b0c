/*
 * Hands the directory's operations to the functions of users, groups and license, passing the
 * settings, log and link the object holds, and turns what comes back into the result types of
 * Directory. Where that is a JiraResult, Judged reduces it to error, status and reason, and the
 * data read from the answer is put beside it. Adding to and removing from a group bring a status
 * of their own and skip Judged.
 */
#include "atlassian/directory/jira_directory.h"

#include "atlassian/groups/groups.h"
#include "atlassian/license/seats.h"
#include "atlassian/users/users.h"

namespace jss::atlassian {
namespace {

// The status stays, and of a refusal's body Jira's own words; the body,
// which may be large, is dropped here.
DirectoryResult Judged(JiraResult result) {
  // Status 0 together with an error is what makes no_answer() true, so it stays 0 when no answer
  // arrived.
  DirectoryResult out{std::move(result.error), result.answer ? result.answer->status() : 0, ""};
  // The body is read for failures only; an error of that reading is not passed on, and the reason
  // comes from the data alone.
  if (out.error && result.answer) {
    BodyRead body = result.answer->ReadBody();
    out.reason = users::JiraReasons(body.data);
  }
  return out;
}

}  // namespace

AccountLookup JiraDirectory::FindAccount(std::string_view login) {
  users::UserRead read = users::GetUser(login, settings_, log_, link_);
  AccountLookup lookup;
  // The cast assigns the base part alone. After a 404 it holds an error and status 404, which
  // makes not_found() true.
  static_cast<DirectoryResult&>(lookup) = Judged(std::move(read.result));
  lookup.account = std::move(read.account);
  return lookup;
}

DirectoryResult JiraDirectory::CreateAccount(const tools::csv::StaffInfo& staff) {
  return Judged(users::CreateUserWithNotification(staff, settings_, log_, link_));
}

DirectoryResult JiraDirectory::AddToGroups(std::string_view login, std::string_view groups) {
  groups::GroupsResult result = groups::AddUserToGroup(login, groups, settings_, log_, link_);
  // The reason stays empty because the error text already carries Jira's answer, put there by
  // DescribeJiraFailure.
  return {std::move(result.error), result.status, ""};
}

AccountSearch JiraDirectory::FindAccountsByEmail(std::string_view email) {
  users::UserSearch search = users::SearchUsersByEmail(email, settings_, log_, link_);
  AccountSearch out;
  static_cast<DirectoryResult&>(out) = Judged(std::move(search.result));
  out.accounts = std::move(search.accounts);
  return out;
}

SwitchResult JiraDirectory::SetActive(std::string_view login, bool active) {
  users::SwitchRead read = users::SetUserActive(login, active, settings_, log_, link_);
  SwitchResult out;
  static_cast<DirectoryResult&>(out) = Judged(std::move(read.result));
  out.active_after = read.active_after;
  return out;
}

RenameResult JiraDirectory::SetDisplayName(std::string_view login, std::string_view name) {
  users::RenameRead read = users::SetUserDisplayName(login, name, settings_, log_, link_);
  RenameResult out;
  static_cast<DirectoryResult&>(out) = Judged(std::move(read.result));
  out.name_after = std::move(read.name_after);
  return out;
}

DirectoryResult JiraDirectory::RemoveFromGroup(std::string_view login, std::string_view group) {
  groups::GroupsResult result = groups::RemoveUserFromGroup(login, group, settings_, log_, link_);
  return {std::move(result.error), result.status, ""};
}

GroupPage JiraDirectory::ListGroupMembers(std::string_view group, int64_t start_at,
                                          int64_t max_results) {
  groups::MemberPage page =
      groups::GetGroupMembers(group, start_at, max_results, settings_, log_, link_);
  GroupPage out;
  static_cast<DirectoryResult&>(out) = Judged(std::move(page.result));
  // After a failure the list is empty, so ok() has to be asked before an empty page is taken for a
  // group without members.
  out.accounts = std::move(page.accounts);
  out.is_last = page.is_last;
  out.total = page.total;
  out.max_results = page.max_results;
  return out;
}

DirectoryResult JiraDirectory::Deactivate(const tools::csv::StaffInfo& staff) {
  tools::csv::StaffInfo off = staff;
  // The flag is cleared on a copy, so the caller's record keeps its own value.
  off.Active = false;
  return Judged(users::UpdateUser(off, settings_, log_, link_));
}

SeatsLookup JiraDirectory::ReadSeats() {
  license::SeatsRead read = license::GetSoftwareSeats(settings_, log_, link_);
  SeatsLookup out;
  static_cast<DirectoryResult&>(out) = Judged(std::move(read.result));
  out.seats = read.seats;
  return out;
}

}  // namespace jss::atlassian
