// Jira user accounts: creating a newcomer's account and rewriting an
// existing one (the run uses it to deactivate dismissed employees).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "atlassian/client/client.h"
#include "atlassian/client/connect.h"
#include "atlassian/directory/directory.h"
#include "tools/csv/staff_info.h"
#include "tools/logger/logger.h"

namespace jss::atlassian::users {

// The Jira user as request bodies carry it; members in this order, empty
// texts and an empty key list left out, "active" always written.
struct User {
  std::string Self;
  std::string AccountID;
  std::string AccountType;
  std::string Name;
  std::string Key;
  std::string Password;
  std::string Notification;  // "true" as a JSON string, as Jira expects it
  std::string EmailAddress;
  std::string DisplayName;
  bool Active = false;
  std::string TimeZone;
  std::string Locale;
  std::vector<std::string> ApplicationKeys;
};

// The JSON text of `user` and one line feed.
std::string EncodeUser(const User& user);

// POST /rest/api/2/user: the account with access to Jira Software and the
// server's notification to the new user; no password. Logs its progress with
// the prefix "[USER]"; the returned error is for the caller to log:
// "ошибка обработки POST запроса по адресу <Host>//rest/api/2/user\nОшибка: ...".
JiraResult CreateUserWithNotification(const tools::csv::StaffInfo& userData,
                                      const JiraSettings& settings, tools::logger::Logger& log,
                                      const JiraLink& link);

// PUT /rest/api/2/user?username=<login>: name, e-mail, display name and the
// active flag. On a refusal, the server's answer body goes to the console
// (not to the log files).
JiraResult UpdateUser(const tools::csv::StaffInfo& userData, const JiraSettings& settings,
                      tools::logger::Logger& log, const JiraLink& link);

struct UserRead {
  JiraResult result;               // status 404 with an error: no such account
  std::optional<Account> account;  // on success
};

// GET /rest/api/2/user?username=<login>&expand=groups: the account with its
// active flag, e-mail and groups. Logs "Читаем пользователя <login>" and
// the connection messages with the prefix "[USER]". An answer without a
// text "name" or a boolean "active" fails as undecodable.
UserRead GetUser(std::string_view login, const JiraSettings& settings, tools::logger::Logger& log,
                 const JiraLink& link);

struct UserSearch {
  JiraResult result;
  std::vector<Account> accounts;  // on success: those whose e-mail is the address
};

// GET /rest/api/2/user/search?username=<email>&includeInactive=true&
// maxResults=1000: Jira's search, which matches the beginning of logins,
// names and e-mails; only the accounts whose e-mail is `email` (letter case
// aside) are kept. Logs "Ищем учётные записи с адресом <email>" with the
// prefix "[USER]".
UserSearch SearchUsersByEmail(std::string_view email, const JiraSettings& settings,
                              tools::logger::Logger& log, const JiraLink& link);

struct SwitchRead {
  JiraResult result;
  std::optional<bool> active_after;  // what the success answer says of the flag
};

// PUT /rest/api/2/user?username=<login> with {"active": <active>} alone,
// so that nothing else of the account is rewritten. Logs "Отключаем
// пользователя <login>" (or "Включаем ...") and the request with the prefix
// "[USER]"; a refusal's error ends in Jira's explanation.
SwitchRead SetUserActive(std::string_view login, bool active, const JiraSettings& settings,
                         tools::logger::Logger& log, const JiraLink& link);

struct RenameRead {
  JiraResult result;
  std::optional<std::string> name_after;  // what the success answer says of the name
};

// PUT /rest/api/2/user?username=<login> with {"displayName": <name>} alone.
// Logs "Меняем имя пользователя <login> на <name>" and the request with the
// prefix "[USER]"; a refusal's error ends in Jira's explanation.
RenameRead SetUserDisplayName(std::string_view login, std::string_view name,
                              const JiraSettings& settings, tools::logger::Logger& log,
                              const JiraLink& link);

// Jira's own words in a refusal's body: the "errorMessages" and the
// "errors" (as "field: text"), separated by "; ", each shown safely; empty
// when the body holds neither.
std::string JiraReasons(const std::string& body);

}  // namespace jss::atlassian::users
