/*
 * Passes each staff operation on to the Jira or mail functions, adding the object's own logger,
 * link and mail options. The Jira calls go through one link_, so they share its connections and
 * its pacing. The letter bypasses that link and takes the logger's environment and mail_ instead.
 */
#include "app/live_operations.h"

#include "atlassian/groups/groups.h"
#include "atlassian/users/users.h"
#include "tools/email/send_email.h"

namespace jss::app {

std::optional<Error> LiveOperations::CreateUserWithNotification(const StaffInfo& userData,
                                                                const config::GlobalConf& g) {
  // Only the error of the result goes back to the caller, so an empty optional means success.
  return atlassian::users::CreateUserWithNotification(userData, g, log_, link_).error;
}

std::optional<Error> LiveOperations::SendEmail(const config::GlobalConf& g, const StaffInfo& s) {
  return tools::email::SendEmail(g, s, log_.env(), mail_);
}

std::optional<Error> LiveOperations::AddUserToGroup(std::string_view username,
                                                    std::string_view groupName,
                                                    const config::GlobalConf& g) {
  return atlassian::groups::AddUserToGroup(username, groupName, g, log_, link_);
}

std::optional<Error> LiveOperations::UpdateUser(const StaffInfo& userData,
                                                const config::GlobalConf& g) {
  return atlassian::users::UpdateUser(userData, g, log_, link_).error;
}

}  // namespace jss::app
