#include "app/live_operations.h"

#include "atlassian/groups/groups.h"
#include "atlassian/users/users.h"

namespace jss::app {

std::optional<Error> LiveOperations::CreateUserWithNotification(const StaffInfo& userData,
                                                                const config::GlobalConf& g) {
  return atlassian::users::CreateUserWithNotification(userData, g, log_, transport_).error;
}

std::optional<Error> LiveOperations::SendEmail(const config::GlobalConf&, const StaffInfo&) {
  // Until the mail client is in place, a run fails this step with a clear
  // text instead of pretending to have sent anything.
  return Error{"отправка писем ещё не поддерживается этой сборкой"};
}

std::optional<Error> LiveOperations::AddUserToGroup(std::string_view username,
                                                    std::string_view groupName,
                                                    const config::GlobalConf& g) {
  return atlassian::groups::AddUserToGroup(username, groupName, g, log_, transport_);
}

std::optional<Error> LiveOperations::UpdateUser(const StaffInfo& userData,
                                                const config::GlobalConf& g) {
  return atlassian::users::UpdateUser(userData, g, log_, transport_).error;
}

}  // namespace jss::app
