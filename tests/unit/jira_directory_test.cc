// The directory's operations against a scripted Jira: what goes out, and
// what the run learns of each answer.
#include "atlassian/directory/jira_directory.h"

#include <gtest/gtest.h>

#include "recording_log.h"
#include "scripted_transport.h"

namespace jss::atlassian {
namespace {

using jss::testing::RecordingLog;

// The last field differs on purpose: kNew is marked active, which lets a row below show that
// Deactivate sends "active":false regardless of the record.
const tools::csv::StaffInfo kGone = {"x", "Ушедший Лев", "Лев", "gone", "g@x", false};
const tools::csv::StaffInfo kNew = {"it-members", "Новиков Ян", "Ян", "new", "n@x", true};

// The closing "0" is the wait in seconds that the answer asks for; it comes back in the expected
// log text as "через 0 с".
HttpExchange Limited() {
  return Answer(429, "429 Too Many Requests", "text/plain", "", "", "", "0");
}
HttpExchange Created() {
  return Answer(201, "201 Created", "application/json", "{}");
}

TEST(JiraDirectoryTest, Operations) {
  // An empty `sent` or `logged` means that the row does not check it. An empty `error` is
  // different: it demands that the call reports no error.
  struct Case {
    std::string name;
    std::vector<HttpExchange> answers;
    // The call goes through the Directory interface, so a row can use just what other callers of
    // that interface have.
    std::function<DirectoryResult(Directory&)> call;
    std::vector<std::string> sent;  // "<method> <address> <body>"
    int status;
    std::string error;
    std::string logged;  // a record that must be there
  };
  const std::string base = "https://jira.example/jira/rest/api/2/";
  const std::string retry =
      "Сервер Jira просит повторить запрос через 0 с (код ответа 429), повтор 1 из 3";
  // A rate-limited request is repeated unchanged, so the same line appears twice in `sent`, and
  // the result carries the status of the last answer. With several groups, requests go out one by
  // one: for "a,b" the first succeeds and the second gets 404, so the result is 404 and names b,
  // while the membership in a stays.
  const Case cases[] = {
      {"a deactivation switches the account off",
       {Answer(200, "200 OK", "application/json", "{}")},
       [](Directory& d) { return d.Deactivate(kGone); },
       {"PUT " + base + "user?username=gone " +
        "{\"name\":\"gone\",\"emailAddress\":\"g@x\",\"displayName\":\"Ушедший Лев\","
        "\"active\":false}\n"},
       200,
       "",
       "[USER] Модифицируем пользователя gone"},
      {"a deactivation is off whatever the record says",
       {Answer(204, "204 No Content")},
       [](Directory& d) { return d.Deactivate(kNew); },
       {"PUT " + base + "user?username=new " +
        "{\"name\":\"new\",\"emailAddress\":\"n@x\",\"displayName\":\"Новиков Ян\","
        "\"active\":false}\n"},
       204,
       "",
       ""},
      {"group requests wait out a rate limit",
       {Limited(), Created()},
       [](Directory& d) { return d.AddToGroups("new", "a"); },
       {"POST " + base + "group/user?groupname=a {\"name\":\"new\"}\n",
        "POST " + base + "group/user?groupname=a {\"name\":\"new\"}\n"},
       201,
       "",
       "[GROUP] " + retry},
      {"creation waits out a rate limit",
       {Limited(), Created()},
       [](Directory& d) { return d.CreateAccount(kNew); },
       {"POST " + base + "user " +
            "{\"name\":\"new\",\"notification\":\"true\",\"emailAddress\":\"n@x\","
            "\"displayName\":\"Новиков "
            "Ян\",\"active\":true,\"applicationKeys\":[\"jira-software\"]}\n",
        "POST " + base + "user " +
            "{\"name\":\"new\",\"notification\":\"true\",\"emailAddress\":\"n@x\","
            "\"displayName\":\"Новиков "
            "Ян\",\"active\":true,\"applicationKeys\":[\"jira-software\"]}\n"},
       201,
       "",
       "[USER] " + retry},
      {"deactivation waits out a rate limit",
       {Limited(), Answer(200, "200 OK", "application/json", "{}")},
       [](Directory& d) { return d.Deactivate(kGone); },
       {},  // the bodies are those of the first row
       200,
       "",
       "[USER] " + retry},
      {"a refusal keeps Jira's status",
       {Answer(400, "400 Bad Request", "application/json",
               "{\"errorMessages\":[\"A user with that username already exists.\"]}")},
       [](Directory& d) { return d.CreateAccount(kNew); },
       {},
       400,
       "ошибка обработки POST запроса по адресу https://jira.example/jira//rest/api/2/user\n"
       "Ошибка: request failed. Please analyze the request body for more details. Status code: "
       "400",
       ""},
      {"a refused group names the group",
       {Created(),
        Answer(404, "404 Not Found", "application/json", "{\"errorMessages\":[\"no group b\"]}")},
       [](Directory& d) { return d.AddToGroups("new", "a,b"); },
       {},
       404,
       "ошибка добавления пользователя new в группу b\nОшибка: no group b: request failed. Please "
       "analyze the request body for more details. Status code: 404",
       "[GROUP] Пользователь new успешно добавлен в группу a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport;
    // The answers are used up in this order, one for each request, so a row lists the 429 before
    // the answer to the repeated request.
    for (const HttpExchange& a : c.answers) transport.answers.push_back(a);
    RecordingPacer pacer;
    RecordingLog log;
    // The 3 is the number of repeats allowed, seen in the log as "повтор 1 из 3". The transport
    // and the log are shared with the directory and read after the call, so they are created
    // before it.
    JiraDirectory directory({"https://jira.example/jira", "tok", 3, 60}, transport, pacer, log);
    const DirectoryResult result = c.call(directory);
    EXPECT_EQ(result.error ? result.error->text : "", c.error);
    EXPECT_EQ(result.status, c.status);
    // An answer left over means that an expected request was not made. If the repeat after a 429
    // were dropped, Created() would still be waiting here, even in rows that do not list their
    // requests.
    EXPECT_TRUE(transport.answers.empty()) << "answers left over";
    if (!c.sent.empty()) {
      std::vector<std::string> sent;
      for (const HttpRequest& r : transport.sent) {
        sent.push_back(r.method + " " + r.url + " " + r.body);
      }
      // The whole list is compared, so an additional, lost or reordered request fails the row.
      EXPECT_EQ(sent, c.sent);
    }
    if (!c.logged.empty()) {
      EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), c.logged), log.lines.end())
          << c.logged;
    }
  }
}

// A lookup without an account has three different meanings: Jira says there is none, Jira gave no
// answer, or the answer could not be read. A caller must ask not_found() before it takes a login
// as free; a bare absence of `account` does not prove that.
TEST(JiraDirectoryTest, FindAccount) {
  struct Case {
    std::string name;
    HttpExchange answer;
    // In the last row all three are false: Jira answered 200, but the record has no active flag.
    // It is reported as an error instead of being taken as switched on or off.
    bool found, not_found, no_answer;
    std::string error;
  };
  const Case cases[] = {
      {"an account with its groups",
       Answer(
           200, "200 OK", "application/json;charset=UTF-8",
           "{\"name\":\"new\",\"emailAddress\":\"N@x\",\"displayName\":\"Новиков Ян\","
           "\"active\":true,\"groups\":{\"size\":2,\"items\":[{\"name\":\"jira-software-users\"},"
           "{\"name\":\"it-members\"}]}}"),
       true, false, false, ""},
      {"no such account",
       Answer(404, "404 Not Found", "application/json",
              "{\"errorMessages\":[\"The user named 'new' does not exist\"],\"errors\":{}}"),
       false, true, false,
       "ошибка обработки GET запроса по адресу https://jira.example/jira/rest/api/2/"
       "user?username=new&expand=groups\nОшибка: request failed. Please analyze the request body "
       "for more details. Status code: 404"},
      {"no answer", HttpExchange{std::nullopt, "connection refused"}, false, false, true,
       "ошибка обработки GET запроса по адресу https://jira.example/jira/rest/api/2/"
       "user?username=new&expand=groups\nОшибка: Get \"https://jira.example/jira/rest/api/2/"
       "user?username=new&expand=groups\": connection refused"},
      {"an answer that is no account",
       Answer(200, "200 OK", "application/json", "{\"name\":\"new\"}"), false, false, false,
       "ошибка обработки GET запроса по адресу https://jira.example/jira/rest/api/2/"
       "user?username=new&expand=groups\nОшибка: json: user record without an active flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport;
    transport.answers.push_back(c.answer);
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory directory({"https://jira.example/jira", "tok", 3, 60}, transport, pacer, log);
    const AccountLookup lookup = directory.FindAccount("new");
    // Exactly one request is expected in each row, although 3 repeats are allowed: neither a 404
    // nor a broken connection is tried again. ASSERT stops the test here, as the next lines index
    // the first request.
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].method, "GET");
    EXPECT_EQ(transport.sent[0].body, "");
    EXPECT_EQ(lookup.account.has_value(), c.found);
    EXPECT_EQ(lookup.not_found(), c.not_found);
    EXPECT_EQ(lookup.no_answer(), c.no_answer);
    EXPECT_EQ(lookup.error ? lookup.error->text : "", c.error);
    if (c.found) {
      // The address keeps the capital letter Jira sent; the lookup does not normalise it.
      EXPECT_EQ(lookup.account->email, "N@x");
      EXPECT_TRUE(lookup.account->active);
      EXPECT_EQ(lookup.account->groups,
                std::vector<std::string>({"jira-software-users", "it-members"}));
    }
  }
}

// What a reconciling run asks besides: the search by e-mail, the active
// flag alone, a membership taken away, and Jira's reason for a refusal.
TEST(JiraDirectoryTest, ReconcilingOperations) {
  const std::string base = "https://jira.example/jira/rest/api/2/";
  // Repeats are set to 0 here, and each block scripts a single answer, so one call stands for one
  // request.
  auto directory_with = [](ScriptedTransport& transport, RecordingPacer& pacer,
                           RecordingLog& log) {
    return JiraDirectory({"https://jira.example/jira", "tok", 0, 60}, transport, pacer, log);
  };
  // Method, address and body are joined by blanks even when the body is empty, which is why the
  // expected GET and DELETE lines end in a blank.
  auto sent = [](const ScriptedTransport& t) {
    std::vector<std::string> out;
    for (const HttpRequest& r : t.sent) out.push_back(r.method + " " + r.url + " " + r.body);
    return out;
  };
  {
    SCOPED_TRACE("the search keeps only the exact address, letter case aside");
    ScriptedTransport transport;
    transport.answers.push_back(Answer(
        200, "200 OK", "application/json",
        "[{\"name\":\"n.ivanva\",\"emailAddress\":\"N.Ivanova@X\",\"active\":false},"
        "{\"name\":\"n.ivanova2\",\"emailAddress\":\"n.ivanova@x.org\",\"active\":true}]"));
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory d = directory_with(transport, pacer, log);
    const AccountSearch search = d.FindAccountsByEmail("n.ivanova@x");
    // The @ goes out as %40, and includeInactive=true asks for switched-off accounts too; without
    // it a person's old account could be overlooked.
    EXPECT_EQ(sent(transport), std::vector<std::string>{
                                   "GET " + base +
                                   "user/search?username=n.ivanova%40x&includeInactive=true&"
                                   "maxResults=1000 "});
    // Stops the test if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(search.accounts.size(), 1u);
    EXPECT_EQ(search.accounts[0].name, "n.ivanva");
    EXPECT_EQ(log.lines[0], "[USER] Ищем учётные записи с адресом n.ivanova@x");
  }
  struct SwitchCase {
    std::string name;
    HttpExchange answer;
    // Empty when the answer does not tell the state, as after a refusal; otherwise the flag as
    // Jira's answer shows it.
    std::optional<bool> active_after;
    std::string error;
  };
  // The second row is a 200 that still shows the account on, and it brings no error. Success of
  // the request is thus no proof of the switch: a caller has to compare active_after with what it
  // asked for.
  const SwitchCase switches[] = {
      {"the answer shows the account off",
       Answer(200, "200 OK", "application/json", "{\"name\":\"gone\",\"active\":false}"),
       false, ""},
      {"an old Jira answers with the account still on",
       Answer(200, "200 OK", "application/json", "{\"name\":\"gone\",\"active\":true}"), true,
       ""},
      {"a refusal names Jira's explanation",
       Answer(403, "403 Forbidden", "application/json", "{\"errorMessages\":[\"не админ\"]}"),
       std::nullopt,
       "ошибка обработки PUT запроса по адресу https://jira.example/jira/rest/api/2/"
       "user?username=gone\nОшибка: не админ: request failed. Please analyze the request body "
       "for more details. Status code: 403"},
  };
  for (const SwitchCase& c : switches) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport;
    transport.answers.push_back(c.answer);
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory d = directory_with(transport, pacer, log);
    const SwitchResult result = d.SetActive("gone", false);
    // Only the flag: the e-mail and name an administrator set stay.
    EXPECT_EQ(sent(transport),
              std::vector<std::string>{"PUT " + base + "user?username=gone {\"active\":false}\n"});
    EXPECT_EQ(result.active_after, c.active_after);
    EXPECT_EQ(result.error ? result.error->text : "", c.error);
    EXPECT_EQ(log.lines[0], "[USER] Отключаем пользователя gone");
  }
  {
    SCOPED_TRACE("a display name alone, the one Jira's answer shows");
    ScriptedTransport transport;
    transport.answers.push_back(Answer(200, "200 OK", "application/json",
                                       "{\"name\":\"n.new\",\"active\":true,\"displayName\":\"Новая \\\"Яна\\\"\"}"));
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory d = directory_with(transport, pacer, log);
    // The quotes in the name must be escaped in the request body and unescaped again from the
    // answer, so name_after equals the text passed in.
    const RenameResult result = d.SetDisplayName("n.new", "Новая \"Яна\"");
    EXPECT_TRUE(result.ok()) << result.error->text;
    EXPECT_EQ(sent(transport), std::vector<std::string>{"PUT " + base +
                                                        "user?username=n.new "
                                                        "{\"displayName\":\"Новая \\\"Яна\\\"\"}\n"});
    EXPECT_EQ(result.name_after, "Новая \"Яна\"");
    EXPECT_EQ(log.lines[0], "[USER] Меняем имя пользователя n.new на Новая \"Яна\"");
  }
  {
    SCOPED_TRACE("a membership taken away");
    ScriptedTransport transport;
    // The body is empty although it is labelled as JSON: a removal is judged by its status, and
    // nothing is parsed from the answer.
    transport.answers.push_back(Answer(200, "200 OK", "application/json", ""));
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory d = directory_with(transport, pacer, log);
    // The group's blank becomes %20 in the address, while the log shows the name as it was given.
    // Group and login both travel in the address, so the request has no body.
    const DirectoryResult result = d.RemoveFromGroup("m.move", "it members");
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(sent(transport), std::vector<std::string>{
                                   "DELETE " + base +
                                   "group/user?groupname=it%20members&username=m.move "});
    // The full log is compared, which fixes its order: the intention comes first, then the note on
    // the connection, and the success after the answer.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "[GROUP] Удаляем пользователя m.move из группы it members",
                             "[GROUP] Соединение с сайтом https://jira.example/jira инициализировано",
                             "[GROUP] Пользователь m.move удалён из группы it members"}));
  }
  {
    SCOPED_TRACE("a refused creation carries Jira's reasons, shown safely");
    ScriptedTransport transport;
    // The two kinds of reason are joined with "; ", general messages first, then each field's
    // message after the field's name. The control character U+001B at the end has to come out as
    // the four visible characters \x1b, so that it cannot act on a terminal.
    transport.answers.push_back(Answer(
        400, "400 Bad Request", "application/json",
        "{\"errorMessages\":[\"Лицензия\"],\"errors\":{\"username\":\"занято\\u001b\"}}"));
    RecordingPacer pacer;
    RecordingLog log;
    JiraDirectory d = directory_with(transport, pacer, log);
    // Jira's explanation is in `reason`, apart from `error`: the error text expected for a refused
    // creation in the Operations test gives the address and status, but not Jira's own message.
    EXPECT_EQ(d.CreateAccount(kNew).reason, "Лицензия; username: занято\\x1b");
  }
}

}  // namespace
}  // namespace jss::atlassian
