/*
 * Creates, rewrites, reads and searches Jira accounts, with one request per operation. Each
 * operation logs its purpose, connects, builds the request and sends it, and the first step to
 * fail ends it; failures after connecting gain the request's address with the host's password
 * hidden. Operations that read the answer pass a decoder that fills a local by reference, and hand
 * that local out only when there is no error. CreateUserWithNotification and UpdateUser encode a
 * whole User, while SetUserActive and SetUserDisplayName share PutUser and send a single member.
 */
#include "atlassian/users/users.h"

#include <nlohmann/json.hpp>

#include "atlassian/client/json_reader.h"
#include "atlassian/client/json_writer.h"
#include "atlassian/groups/groups.h"
#include "tools/text/utf8.h"
#include "tools/text/quote.h"

namespace jss::atlassian::users {
namespace {

constexpr std::string_view kPrefix = "[USER]";

// Makes a view joinable with + in the log texts, which std::string does not offer for string_view.
std::string S(std::string_view v) {
  return std::string(v);
}

// Host as the messages show it: a password in it is never logged.
std::string Shown(const JiraSettings& settings) {
  return HidePassword(settings.host);
}

std::variant<JiraClient, Error> Connect(const JiraSettings& settings, tools::logger::Logger& log,
                                        const JiraLink& link) {
  return ConnectJira(settings, link, log, kPrefix, /*announce=*/true);
}

// The account of a read; the members Jira adds beyond these are ignored.
AnswerDecoder AccountDecoder(std::optional<Account>& out) {
  // The decoder keeps a reference to out, so the optional must outlive the decoder and the request
  // it is passed to. It is assigned only after the required members are checked; a refused record
  // leaves it as it was.
  return [&out](const nlohmann::json& value) -> std::optional<std::string> {
    if (!value.is_object()) {
      return std::string("json: cannot unmarshal ") + value.type_name() + " into a user record";
    }
    Account account;
    const auto name = value.find("name");
    const auto active = value.find("active");
    if (name == value.end() || !name->is_string()) return "json: user record without a name";
    if (active == value.end() || !active->is_boolean()) {
      return "json: user record without an active flag";
    }
    account.name = name->get<std::string>();
    account.active = active->get<bool>();
    // From here on, members are optional: a missing or wrongly typed one leaves its field empty
    // and does not refuse the record.
    if (auto email = value.find("emailAddress"); email != value.end() && email->is_string()) {
      account.email = email->get<std::string>();
    }
    if (auto shown = value.find("displayName"); shown != value.end() && shown->is_string()) {
      account.display_name = shown->get<std::string>();
    }
    // Group names sit two levels down: {"groups":{"items":[{"name":"a"},{"id":1}]}} yields just
    // "a", as entries without a text name are skipped. Without the expansion GetUser asks for, an
    // empty list need not mean that the account has no groups.
    if (auto groups = value.find("groups"); groups != value.end() && groups->is_object()) {
      if (auto items = groups->find("items"); items != groups->end() && items->is_array()) {
        for (const auto& item : *items) {
          if (!item.is_object()) continue;
          if (auto group = item.find("name"); group != item.end() && group->is_string()) {
            account.groups.push_back(group->get<std::string>());
          }
        }
      }
    }
    out = std::move(account);
    return std::nullopt;
  };
}

}  // namespace

// The trailing true marks a member to be left out when empty. Bool has no such choice, so a User
// whose Active was never set sends "active": false; set it before encoding, even when the flag is
// not what you mean to change.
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

// Fills only the members a new account needs; EncodeUser leaves out the rest, the password among
// them. No decoder is passed, so the body of a success answer is not checked here.
JiraResult CreateUserWithNotification(const tools::csv::StaffInfo& userData, const JiraSettings& g,
                                      tools::logger::Logger& log, const JiraLink& link) {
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
  // Used in messages only. The endpoint already starts with a slash, so host "h" is shown as
  // "h//rest/api/2/user", the form the header documents; the request is built from apiEndpoint.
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
    // The answer stays with the error: its status tells a refusal from no
    // answer at all.
    return {std::move(result.answer), Error{"ошибка обработки POST запроса по адресу " + address +
                                            "\nОшибка: " + result.error->text}};
  }
  return result;
}

// Notification and ApplicationKeys stay empty here and so drop out of the body, leaving name,
// e-mail, display name and the flag. An empty e-mail or display name in the staff record is
// likewise not sent, whereas Active always is.
JiraResult UpdateUser(const tools::csv::StaffInfo& userData, const JiraSettings& g,
                      tools::logger::Logger& log, const JiraLink& link) {
  log.LogOutput("Модифицируем пользователя " + S(userData.AdLogin), kPrefix);
  auto client = Connect(g, log, link);
  if (auto* error = std::get_if<Error>(&client)) return {std::nullopt, *error};

  // The login is encoded because it sits in a query: a raw "&" in it would end the username
  // parameter and begin another.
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
    // There is no answer when the request failed before Jira replied, so the optional must be
    // tested before its body is read.
    if (result.answer) {
      // The server's explanation is shown on the console only, as far as
      // it could be read.
      log.env().WriteStdoutLine(tools::text::ShownText(result.answer->ReadBody().data));
    }
    return {std::move(result.answer), Error{"ошибка обработки PUT запроса по адресу " + Shown(g) +
                                            "/" + apiEndpoint + "\nОшибка: " + result.error->text}};
  }
  return result;
}

// Succeeds only with a decoded account, so an empty account always comes with an error in result.
// The answer is kept beside that error, which lets the status tell a missing account from other
// failures.
UserRead GetUser(std::string_view login, const JiraSettings& g, tools::logger::Logger& log,
                 const JiraLink& link) {
  log.LogOutput("Читаем пользователя " + S(login), kPrefix);
  auto client = Connect(g, log, link);
  if (auto* error = std::get_if<Error>(&client)) return {{std::nullopt, *error}, std::nullopt};

  const std::string apiEndpoint =
      "/rest/api/2/user?username=" + PercentEncode(login) + "&expand=groups";
  auto request = NewJiraRequest(std::get<JiraClient>(client), "GET", apiEndpoint, "");
  if (auto* error = std::get_if<Error>(&request)) {
    return {{std::nullopt, Error{"ошибка формирования GET запроса по адресу " + Shown(g) +
                                 apiEndpoint + "\nОшибка: " + error->text}},
            std::nullopt};
  }
  // Declared before the decoder that refers to it, and read only once SendJiraRequest has
  // returned.
  std::optional<Account> account;
  const AnswerDecoder decode = AccountDecoder(account);
  JiraResult result =
      SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request), &decode);
  if (result.error) {
    // The old text is read while the new Error is being built, before the assignment replaces it.
    result.error = Error{"ошибка обработки GET запроса по адресу " + Shown(g) + apiEndpoint +
                         "\nОшибка: " + result.error->text};
    return {std::move(result), std::nullopt};
  }
  return {std::move(result), std::move(account)};
}

// Works in two stages: Jira's broad search fills found, then an exact comparison of e-mails picks
// the accounts to return. An empty list without an error therefore means that no returned account
// has this address, not that Jira matched nothing.
UserSearch SearchUsersByEmail(std::string_view email, const JiraSettings& g,
                              tools::logger::Logger& log, const JiraLink& link) {
  log.LogOutput("Ищем учётные записи с адресом " + S(email), kPrefix);
  auto client = ConnectJira(g, link, log, kPrefix, /*announce=*/false);
  if (auto* error = std::get_if<Error>(&client)) return {{std::nullopt, *error}, {}};

  // One request and no paging: matches beyond the thousand asked for are not seen.
  const std::string apiEndpoint = "/rest/api/2/user/search?username=" + PercentEncode(email) +
                                  "&includeInactive=true&maxResults=1000";
  auto request = NewJiraRequest(std::get<JiraClient>(client), "GET", apiEndpoint, "");
  if (auto* error = std::get_if<Error>(&request)) {
    return {{std::nullopt, Error{"ошибка формирования GET запроса по адресу " + Shown(g) +
                                 apiEndpoint + "\nОшибка: " + error->text}},
            {}};
  }
  std::vector<Account> found;
  const AnswerDecoder decode = [&found](const nlohmann::json& value) -> std::optional<std::string> {
    if (!value.is_array()) {
      return std::string("json: cannot unmarshal ") + value.type_name() + " into a user list";
    }
    for (const auto& item : value) {
      std::optional<Account> account;
      // One unreadable record refuses the whole list, so a shortened result cannot pass for a
      // complete one. When no error is returned the decoder has set account, which makes the
      // dereference below valid.
      if (auto error = AccountDecoder(account)(item)) return error;
      found.push_back(std::move(*account));
    }
    return std::nullopt;
  };
  JiraResult result =
      SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request), &decode);
  if (result.error) {
    result.error = Error{"ошибка обработки GET запроса по адресу " + Shown(g) + apiEndpoint +
                         "\nОшибка: " + result.error->text};
    // found may already hold the records before the bad one; they are dropped.
    return {std::move(result), {}};
  }
  // The search also matches the beginning of logins and names.
  const std::string wanted = tools::text::ToLower(email);
  std::vector<Account> same;
  for (Account& a : found) {
    if (tools::text::ToLower(a.email) == wanted) same.push_back(std::move(a));
  }
  return {std::move(result), std::move(same)};
}

namespace {

// What PutUser hands to its two callers, each of which takes from after the one value it changed.
struct AccountWrite {
  JiraResult result;
  std::optional<Account> after;  // the account as the success answer shows it
};

// PUT /rest/api/2/user?username=<login> with `body`, after the record
// `announce`: the one write of the reconciling run.
AccountWrite PutUser(std::string_view login, const std::string& body, const std::string& announce,
                     const JiraSettings& g, tools::logger::Logger& log, const JiraLink& link) {
  // Logged before connecting, so the log names the intended change even when no connection is
  // made.
  log.LogOutput(announce, kPrefix);
  auto client = Connect(g, log, link);
  if (auto* error = std::get_if<Error>(&client)) return {{std::nullopt, *error}, std::nullopt};

  const std::string apiEndpoint = "/rest/api/2/user?username=" + PercentEncode(login);
  auto request = NewJiraRequest(std::get<JiraClient>(client), "PUT", apiEndpoint, body);
  if (auto* error = std::get_if<Error>(&request)) {
    return {{std::nullopt, Error{"ошибка формирования PUT запроса по адресу " + Shown(g) +
                                 apiEndpoint + "\nОшибка: " + error->text}},
            std::nullopt};
  }
  log.LogOutput("Отправка PUT запроc по адресу " + Shown(g) + apiEndpoint, kPrefix);
  std::optional<Account> account;
  // UpdateUser does not read the success answer, but this write does. An answer that is no user
  // record thus becomes an error although Jira may already have applied the change, so an error
  // here does not prove that the account is unchanged.
  const AnswerDecoder decode = AccountDecoder(account);
  JiraResult result =
      SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request), &decode);
  if (result.error) {
    // Passes a pointer into result, so it must run before result is moved, and null when no answer
    // arrived. The lower error's text goes in too, so this also has to precede the replacement of
    // result.error.
    const std::string described = groups::DescribeJiraFailure(
        result.answer ? &*result.answer : nullptr, result.error->text);
    result.error = Error{"ошибка обработки PUT запроса по адресу " + Shown(g) + apiEndpoint +
                         "\nОшибка: " + described};
    return {std::move(result), std::nullopt};
  }
  return {std::move(result), std::move(account)};
}

}  // namespace

// Builds its own body, {"active":false} for a switch-off, because EncodeUser would be given a
// whole User.
SwitchRead SetUserActive(std::string_view login, bool active, const JiraSettings& g,
                         tools::logger::Logger& log, const JiraLink& link) {
  AccountWrite w =
      PutUser(login, JsonObjectWriter().Bool("active", active).Finish(),
              (active ? "Включаем пользователя " : "Отключаем пользователя ") + S(login), g, log,
              link);
  // The flag comes from Jira's answer, not from the argument, so it can be compared with what was
  // asked. No value means that the write failed or could not be confirmed, which differs from a
  // value of false.
  return {std::move(w.result), w.after ? std::optional<bool>(w.after->active) : std::nullopt};
}

// The body must not come from EncodeUser: that always writes "active", and a User with only
// DisplayName set would switch the account off along with the rename.
RenameRead SetUserDisplayName(std::string_view login, std::string_view name,
                              const JiraSettings& g, tools::logger::Logger& log,
                              const JiraLink& link) {
  // The false keeps displayName in the body even when name is empty; left out, it would make the
  // request an empty object.
  AccountWrite w = PutUser(login, JsonObjectWriter().Text("displayName", name, false).Finish(),
                           "Меняем имя пользователя " + S(login) + " на " + S(name), g, log, link);
  // As in SetUserActive, this is the name Jira reports, which may differ from the one sent.
  return {std::move(w.result),
          w.after ? std::optional<std::string>(w.after->display_name) : std::nullopt};
}

// For example, {"errorMessages":["A"],"errors":{"name":"B"}} gives "A; name: B". A body that is
// not a JSON object gives an empty text, as does one whose entries are not strings, so a caller
// needs its own wording for that case.
std::string JiraReasons(const std::string& body) {
  auto parsed = ReadJsonValue(body);
  // Points into parsed, which must stay alive and unchanged while answer is used.
  const nlohmann::json* answer = std::get_if<nlohmann::json>(&parsed);
  if (!answer || !answer->is_object()) return "";
  std::string out;
  auto add = [&out](const std::string& text) {
    // The separator goes in only once there is text before it, so neither list needs to know
    // whether the other gave anything.
    if (!out.empty()) out += "; ";
    out += text;
  };
  if (auto it = answer->find("errorMessages"); it != answer->end() && it->is_array()) {
    for (const auto& m : *it) {
      if (m.is_string()) add(m.get<std::string>());
    }
  }
  if (auto it = answer->find("errors"); it != answer->end() && it->is_object()) {
    // The library's default object is sorted by key, so field errors come out in key order, not in
    // the order Jira wrote them.
    for (const auto& [key, value] : it->items()) {
      if (value.is_string()) add(key + ": " + value.get<std::string>());
    }
  }
  // Applied once to the joined text, so field names from the answer pass through it as well as the
  // messages.
  return tools::text::ShownText(out);
}

}  // namespace jss::atlassian::users
