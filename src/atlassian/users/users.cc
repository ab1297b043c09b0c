#include "atlassian/users/users.h"

#include "atlassian/client/json_writer.h"

namespace jss::atlassian::users {
namespace {

constexpr std::string_view kPrefix = "[USER]";

std::string S(std::string_view v) {
  return std::string(v);
}

// Steps 2 to 4 of both operations: the client, with its messages.
// Host as the messages show it: a password in it is never logged.
std::string Shown(const config::GlobalConf& g) {
  return HidePassword(g.Host);
}

std::variant<JiraClient, Error> Connect(const config::GlobalConf& g, tools::logger::Logger& log,
                                        const JiraLink& link) {
  log.LogOutput("Инициилизируем подключение к сайту " + Shown(g), kPrefix);
  auto client = NewJiraClient(g.Host, g.Token, link.transport);
  if (auto* error = std::get_if<Error>(&client)) {
    return Error{"ошибка инициализации подключения к сайту " + Shown(g) +
                 "\nОшибка: " + error->text};
  }
  std::get<JiraClient>(client).retry =
      RetryPolicyFor(g.JiraRetries, g.JiraMaxWait, link.pacer,
                     [&log](const std::string& text) { log.LogOutput(text, kPrefix); });
  log.LogOutput("Соединение с сайтом " + Shown(g) + " инициализировано", kPrefix);
  return client;
}

}  // namespace

std::string EncodeUser(const User& u) {
  return JsonObjectWriter()
      .Text("self", u.Self, true)
      .Text("accountId", u.AccountID, true)
      .Text("accountType", u.AccountType, true)
      .Text("name", u.Name, true)
      .Text("key", u.Key, true)
      .Text("password", u.Password, true)
      .Text("notification", u.Notification, true)
      .Text("emailAddress", u.EmailAddress, true)
      .Text("displayName", u.DisplayName, true)
      .Bool("active", u.Active)
      .Text("timeZone", u.TimeZone, true)
      .Text("locale", u.Locale, true)
      .TextList("applicationKeys", u.ApplicationKeys, true)
      .Finish();
}

JiraResult CreateUserWithNotification(const tools::csv::StaffInfo& userData,
                                      const config::GlobalConf& g, tools::logger::Logger& log,
                                      const JiraLink& link) {
  log.LogOutput("Создаём пользователя " + S(userData.AdLogin), kPrefix);
  auto client = Connect(g, log, link);
  if (auto* error = std::get_if<Error>(&client)) return {std::nullopt, *error};

  User user;
  user.Name = userData.AdLogin;
  user.Notification = "true";
  user.EmailAddress = userData.Email;
  user.DisplayName = userData.StaffFullName;
  user.Active = userData.Active;
  user.ApplicationKeys = {"jira-software"};

  const std::string apiEndpoint = "/rest/api/2/user";
  const std::string address = Shown(g) + "/" + apiEndpoint;
  // "запроc" ends in a Latin "c" in these two messages, as the log readers
  // know them.
  log.LogOutput("Формирование POST запроc по адресу " + address, kPrefix);
  auto request =
      NewJiraRequest(std::get<JiraClient>(client), "POST", apiEndpoint, EncodeUser(user));
  if (auto* error = std::get_if<Error>(&request)) {
    return {std::nullopt, Error{"ошибка формирования POST запроса по адресу " + address +
                                "\nОшибка: " + error->text}};
  }
  log.LogOutput("Отправка POST запроc по адресу " + address, kPrefix);
  JiraResult result = SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request));
  if (result.error) {
    return {std::nullopt, Error{"ошибка обработки POST запроса по адресу " + address +
                                "\nОшибка: " + result.error->text}};
  }
  return result;
}

JiraResult UpdateUser(const tools::csv::StaffInfo& userData, const config::GlobalConf& g,
                      tools::logger::Logger& log, const JiraLink& link) {
  log.LogOutput("Модифицируем пользователя " + S(userData.AdLogin), kPrefix);
  auto client = Connect(g, log, link);
  if (auto* error = std::get_if<Error>(&client)) return {std::nullopt, *error};

  const std::string apiEndpoint = "/rest/api/2/user?username=" + PercentEncode(userData.AdLogin);
  User user;
  user.Name = userData.AdLogin;
  user.EmailAddress = userData.Email;
  user.DisplayName = userData.StaffFullName;
  user.Active = userData.Active;

  log.LogOutput("Формирование PUT запроc по адресу " + Shown(g) + apiEndpoint, kPrefix);
  auto request = NewJiraRequest(std::get<JiraClient>(client), "PUT", apiEndpoint, EncodeUser(user));
  if (auto* error = std::get_if<Error>(&request)) {
    return {std::nullopt, Error{"ошибка формирования PUT запроса по адресу " + Shown(g) +
                                apiEndpoint + "\nОшибка: " + error->text}};
  }
  log.LogOutput("Отправка PUT запроc по адресу " + Shown(g) + apiEndpoint, kPrefix);
  JiraResult result = SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request));
  if (result.error) {
    if (result.answer) {
      // The server's explanation is shown on the console only, as far as
      // it could be read.
      log.env().WriteStdoutLine(result.answer->ReadBody().data);
    }
    return {std::nullopt, Error{"ошибка обработки PUT запроса по адресу " + Shown(g) + "/" +
                                apiEndpoint + "\nОшибка: " + result.error->text}};
  }
  return result;
}

}  // namespace jss::atlassian::users
