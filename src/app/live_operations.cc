#include "app/live_operations.h"

namespace jss::app {
namespace {

// Until the Jira client and the mail client are in place, a real run fails
// every operation with a clear text instead of pretending to have done it.
std::optional<Error> NotAvailable(std::string_view what) {
  return Error{"операция " + std::string(what) + " ещё не поддерживается этой сборкой"};
}

}  // namespace

std::optional<Error> LiveOperations::CreateUserWithNotification(const StaffInfo&,
                                                                const config::GlobalConf&) {
  return NotAvailable("создания пользователя");
}

std::optional<Error> LiveOperations::SendEmail(const config::GlobalConf&, const StaffInfo&) {
  return NotAvailable("отправки письма");
}

std::optional<Error> LiveOperations::AddUserToGroup(std::string_view, std::string_view,
                                                    const config::GlobalConf&) {
  return NotAvailable("добавления в группу");
}

std::optional<Error> LiveOperations::UpdateUser(const StaffInfo&, const config::GlobalConf&) {
  return NotAvailable("изменения пользователя");
}

}  // namespace jss::app
