// The directory on the live Jira server, through the account operations
// (users, groups) with one client setup and one retry policy for all.
#pragma once

#include "atlassian/client/client.h"
#include "atlassian/client/connect.h"
#include "atlassian/directory/directory.h"
#include "tools/logger/logger.h"

namespace jss::atlassian {

class JiraDirectory final : public Directory {
 public:
  // Requests go through `transport` and wait out rate-limit pauses through
  // `pacer`; both, and `log`, must outlive the directory.
  JiraDirectory(JiraSettings settings, HttpTransport& transport, RequestPacer& pacer,
                tools::logger::Logger& log)
      : settings_(std::move(settings)), link_{transport, pacer}, log_(log) {}

  AccountLookup FindAccount(std::string_view login) override;
  DirectoryResult CreateAccount(const tools::csv::StaffInfo& staff) override;
  DirectoryResult AddToGroups(std::string_view login, std::string_view groups) override;
  DirectoryResult Deactivate(const tools::csv::StaffInfo& staff) override;
  AccountSearch FindAccountsByEmail(std::string_view email) override;
  SwitchResult SetActive(std::string_view login, bool active) override;
  RenameResult SetDisplayName(std::string_view login, std::string_view name) override;
  DirectoryResult RemoveFromGroup(std::string_view login, std::string_view group) override;
  GroupPage ListGroupMembers(std::string_view group, int64_t start_at,
                             int64_t max_results) override;
  SeatsLookup ReadSeats() override;

 private:
  const JiraSettings settings_;
  const JiraLink link_;
  tools::logger::Logger& log_;
};

}  // namespace jss::atlassian
