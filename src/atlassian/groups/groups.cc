/*
 * Adds a user to groups, takes one out of a group and reads a page of a group's members over
 * Jira's REST interface. The three entry points each connect a client, build requests, send them
 * and return a failure as text for the caller. Adding goes through AddGroupMember once per group
 * with one shared client. Failed changes get their wording from DescribeJiraFailure, while a
 * failed page read keeps its JiraResult for the caller.
 */
#include "atlassian/groups/groups.h"

#include "atlassian/client/json_reader.h"
#include "atlassian/client/json_writer.h"
#include "atlassian/groups/member_page.h"
#include "tools/text/quote.h"
#include "tools/text/split.h"

namespace jss::atlassian::groups {
namespace {

constexpr std::string_view kPrefix = "[GROUP]";

std::string S(std::string_view v) {
  return std::string(v);
}

// The group record of a success answer; its content is not used.
const AnswerDecoder kGroupRecord = [](const nlohmann::json& value) -> std::optional<std::string> {
  // No value means no complaint. An array in place of the record gives "json: cannot unmarshal
  // array into a group record".
  if (value.is_object()) return std::nullopt;
  return std::string("json: cannot unmarshal ") + value.type_name() + " into a group record";
};

// Jira's error answer: {"errorMessages": [...], "errors": {"field": "..."}}.
std::string DescribeErrorAnswer(const std::string& body, const std::string& lower) {
  auto parsed = ReadJsonValue(body);
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    return lower + ": could not parse JSON: " + *reason;
  }
  const nlohmann::json& answer = std::get<nlohmann::json>(parsed);
  auto type_error = [&](const std::string& what) {
    return lower + ": could not parse JSON: json: cannot unmarshal " + what;
  };
  if (!answer.is_object()) {
    if (answer.is_null()) return lower;
    return type_error(std::string(answer.type_name()) + " into an error answer");
  }
  std::string first_message;
  bool has_message = false;
  if (auto it = answer.find("errorMessages"); it != answer.end() && !it->is_null()) {
    if (!it->is_array()) return type_error(std::string(it->type_name()) + " into errorMessages");
    // The whole list is checked before its first element is taken: ["a", 1] gives the type error
    // for number, not "a".
    for (const auto& m : *it) {
      if (!m.is_string()) return type_error(std::string(m.type_name()) + " into errorMessages");
    }
    if (!it->empty()) {
      first_message = (*it)[0].get<std::string>();
      // A flag, since the first message may itself be an empty string and still goes before
      // `errors`.
      has_message = true;
    }
  }
  std::string field_error;
  bool has_field_error = false;
  if (auto it = answer.find("errors"); it != answer.end() && !it->is_null()) {
    if (!it->is_object()) return type_error(std::string(it->type_name()) + " into errors");
    // nlohmann::json keeps keys sorted by default, so the field reported is the first by name, not
    // by place in the answer: {"name":"x","email":"y"} gives "email - y". The loop runs on to
    // check the types of the rest.
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) return type_error(std::string(value.type_name()) + " into errors");
      if (!has_field_error) {
        field_error = key + " - " + value.get<std::string>();
        has_field_error = true;
      }
    }
  }
  if (has_message) return tools::text::ShownText(first_message) + ": " + lower;
  if (has_field_error) return tools::text::ShownText(field_error) + ": " + lower;
  return lower;
}

}  // namespace

// Builds the text of a failed request around `lower`, the error it ended with: Jira's words from a
// JSON body, or status text and body for another type. A null `answer` means none arrived. A body
// that could not be read whole is not quoted.
std::string DescribeJiraFailure(JiraAnswer* answer, const std::string& lower) {
  if (!answer) return "No response returned: " + lower;
  BodyRead read = answer->ReadBody();
  if (read.error) return lower + ": " + read.error->text;
  const std::string& body = read.data;
  // A prefix test, because the header may go on with parameters, as in
  // "application/json;charset=UTF-8".
  if (answer->content_type().starts_with("application/json")) {
    return DescribeErrorAnswer(body, lower);
  }
  // An HTML error page of megabytes, or a terminal's escape sequences, must
  // not reach every record as they came.
  return tools::text::ShownText(answer->status_text()) + ": " + tools::text::ShownText(body) +
         ": " + lower;
}

// Sends one POST, the group in the query and the user in the JSON body, and returns nothing on
// success. `status` may be null.
std::optional<Error> AddGroupMember(const JiraClient& client, std::string_view group,
                                    std::string_view username, int* status) {
  // AddUserToGroup passes the same variable for group after group; without the reset, a request
  // that could not be built would leave the previous group's status standing.
  if (status) *status = 0;
  // Encoding keeps a name such as "R&D" from ending the parameter at its "&".
  const std::string path = "/rest/api/2/group/user?groupname=" + PercentEncode(group);
  auto request = NewJiraRequest(client, "POST", path,
                                JsonObjectWriter().Text("name", username, false).Finish());
  if (auto* error = std::get_if<Error>(&request)) return *error;
  JiraResult result = SendJiraRequest(client, std::get<JiraRequest>(request), &kGroupRecord);
  if (status && result.answer) *status = result.answer->status();
  if (!result.error) return std::nullopt;
  return Error{DescribeJiraFailure(result.answer ? &*result.answer : nullptr, result.error->text)};
}

// Adds in the order given and stops at the first failure without undoing earlier additions. For
// "a,b,c" with b refused, the user stays in a, c is not tried, and the result has b's status and
// an error naming b. After success the status is that of the last group.
GroupsResult AddUserToGroup(std::string_view username, std::string_view groupName,
                            const JiraSettings& settings, tools::logger::Logger& log,
                            const JiraLink& link) {
  const bool several = groupName.find(',') != std::string_view::npos;
  log.LogOutput((several ? "Добавляем пользователя " + S(username) + " в группы "
                         : "Добавляем пользователя " + S(username) + " в группу ") +
                    S(groupName),
                kPrefix);
  auto client = ConnectJira(settings, link, log, kPrefix, /*announce=*/false);
  if (auto* error = std::get_if<Error>(&client)) return {*error, 0};

  GroupsResult last;
  for (const std::string_view piece : tools::text::SplitAt(groupName, ',')) {
    if (auto error = AddGroupMember(std::get<JiraClient>(client), piece, username, &last.status)) {
      last.error = Error{"ошибка добавления пользователя " + S(username) + " в группу " + S(piece) +
                         "\nОшибка: " + error->text};
      return last;
    }
    log.LogOutput("Пользователь " + S(username) + " успешно добавлен в группу " + S(piece),
                  kPrefix);
  }
  return last;
}

// The group name is sent whole: unlike in adding, "a,b" is one group here, not two.
GroupsResult RemoveUserFromGroup(std::string_view username, std::string_view group,
                                 const JiraSettings& settings, tools::logger::Logger& log,
                                 const JiraLink& link) {
  log.LogOutput("Удаляем пользователя " + S(username) + " из группы " + S(group), kPrefix);
  auto client = ConnectJira(settings, link, log, kPrefix, /*announce=*/false);
  if (auto* error = std::get_if<Error>(&client)) return {*error, 0};
  const std::string path = "/rest/api/2/group/user?groupname=" + PercentEncode(group) +
                           "&username=" + PercentEncode(username);
  GroupsResult out;
  auto request = NewJiraRequest(std::get<JiraClient>(client), "DELETE", path, "");
  // Takes a failure to build the request as well as one from sending it, so both get the same
  // wording below; only the second can come with a status.
  std::optional<Error> error;
  if (auto* e = std::get_if<Error>(&request)) {
    error = *e;
  } else {
    JiraResult result = SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request));
    if (result.answer) out.status = result.answer->status();
    if (result.error) {
      error = Error{DescribeJiraFailure(result.answer ? &*result.answer : nullptr,
                                        result.error->text)};
    }
  }
  if (error) {
    out.error = Error{"ошибка удаления пользователя " + S(username) + " из группы " + S(group) +
                      "\nОшибка: " + error->text};
    return out;
  }
  log.LogOutput("Пользователь " + S(username) + " удалён из группы " + S(group), kPrefix);
  return out;
}

MemberPage GetGroupMembers(std::string_view group, int64_t start_at, int64_t max_results,
                           const JiraSettings& settings, tools::logger::Logger& log,
                           const JiraLink& link) {
  MemberPage page;
  auto client = ConnectJiraQuietly(settings, link, log, kPrefix);
  if (auto* error = std::get_if<Error>(&client)) {
    page.result.error = *error;
    return page;
  }
  const std::string path = "/rest/api/2/group/member?groupname=" + PercentEncode(group) +
                           "&includeInactiveUsers=true&startAt=" + std::to_string(start_at) +
                           "&maxResults=" + std::to_string(max_results);
  auto request = NewJiraRequest(std::get<JiraClient>(client), "GET", path, "");
  if (auto* error = std::get_if<Error>(&request)) {
    page.result.error = *error;
    return page;
  }
  page.result = SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request));
  // A refusal's body is left unread here, so that Judged can still take Jira's words from
  // page.result.
  if (!page.result.error) {
    // Read as it is parsed: a large company pages through thousands.
    BodyRead read = page.result.answer->ReadBody();
    MemberPageValues values;
    std::optional<std::string> reason;
    // A blank body is sorted out before parsing: the reason is the reading error if there was one,
    // else "EOF".
    if (read.data.find_first_not_of(" \t\r\n") == std::string::npos) {
      reason = read.error ? read.error->text : "EOF";
    } else if ((reason = ReadMemberPage(read.data, values)) && read.error) {
      // A value that is whole before the break reads; otherwise the break
      // is the reason.
      reason = read.error->text;
    }
    if (reason) {
      // The answer stays in place, so the result can hold an error together with a success status.
      page.result.error = Error{*reason};
    } else {
      page.accounts = std::move(values.accounts);
      page.is_last = values.is_last;
      page.total = values.total;
      page.max_results = values.max_results;
    }
  }
  if (page.result.error) {
    // Sending and parsing failures meet here and gain the address once; HidePassword keeps a
    // password in the host setting out of the text.
    page.result.error = Error{"ошибка обработки GET запроса по адресу " +
                              HidePassword(settings.host) + path + "\nОшибка: " +
                              page.result.error->text};
    page.accounts.clear();
  }
  return page;
}

}  // namespace jss::atlassian::groups
