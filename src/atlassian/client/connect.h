// The start every account operation shares: the client built from the Jira
// settings, its retry policy, and the connection messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "atlassian/client/client.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::atlassian {

// What the account operations read of the settings.
struct JiraSettings {
  std::string host;
  std::string token;
  int64_t retries = 3;    // of a 429 or 503 with Retry-After
  int64_t max_wait = 60;  // seconds; a longer Retry-After is not honoured
};

JiraSettings JiraSettingsOf(const config::GlobalConf& g);

// Logs "Инициилизируем подключение к сайту <host>" first when `announce`,
// builds the client with the settings' retry policy (its waits logged with
// `prefix`) and logs "Соединение с сайтом <host> инициализировано". A host
// that does not parse gives "ошибка инициализации подключения к сайту
// <host>\nОшибка: <parser's text>" and logs nothing more. The host is shown
// without a password written into it.
std::variant<JiraClient, Error> ConnectJira(const JiraSettings& settings, const JiraLink& link,
                                            tools::logger::Logger& log, std::string_view prefix,
                                            bool announce);

// The same without the connection messages (the waits are still logged):
// for the thousands of pages of a full reconciliation, which change nothing.
std::variant<JiraClient, Error> ConnectJiraQuietly(const JiraSettings& settings,
                                                   const JiraLink& link,
                                                   tools::logger::Logger& log,
                                                   std::string_view prefix);

}  // namespace jss::atlassian
