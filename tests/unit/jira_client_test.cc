/*
 * Takes the Jira client through a request's whole path without a network: encoding the body, the
 * token step, redirects, waits asked by the server, judging the status and wording the failure. A
 * ScriptedTransport hands out the queued answers in order and records what was sent, so a test
 * queues answers, sends one request and compares both the result and the recorded requests. When
 * nothing is queued the transport still answers with success, which the header and redirect tests
 * rely on. Waiting is checked with a RecordingPacer that notes pauses, except in the SharedPacer
 * test, which uses real threads and real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <thread>

#include "atlassian/client/client.h"
#include "atlassian/client/json_writer.h"
#include "atlassian/groups/groups.h"
#include "atlassian/users/users.h"
#include "scripted_transport.h"

namespace jss::atlassian {
namespace {

// The client sends through `t` itself, so `t` must outlive it. std::get throws if the address is
// refused, which fails the test at once. The default host has a path, so the tests also show that
// "/jira" is kept in front of the REST path.
JiraClient Client(ScriptedTransport& t, std::string host = "https://jira.example/jira",
                  std::string token = "tok") {
  return std::get<JiraClient>(NewJiraClient(host, token, t));
}

JiraRequest Post(const JiraClient& c, std::string body = "{}\n") {
  return std::get<JiraRequest>(NewJiraRequest(c, "POST", "/rest/api/2/user", std::move(body)));
}

TEST(JsonBodyTest, CreationAndUpdateBodies) {
  users::User create;
  create.Name = "a&b";
  create.Notification = "true";
  create.EmailAddress = "a<b>@example.com";
  create.DisplayName = std::string("Ёлкин Пётр\xe2\x80\xa8 \"x\"\\ \t\x01\xff");
  create.Active = true;
  create.ApplicationKeys = {"jira-software"};
  EXPECT_EQ(users::EncodeUser(create),
            "{\"name\":\"a\\u0026b\",\"notification\":\"true\",\"emailAddress\":"
            "\"a\\u003cb\\u003e@example.com\",\"displayName\":\"Ёлкин Пётр\\u2028 \\\"x\\\"\\\\ "
            "\\t\\u0001\\ufffd\",\"active\":true,\"applicationKeys\":[\"jira-software\"]}\n");
  // Texts and lists left empty are omitted from the body, but "active" is written even when false.
  // An update that does not set Active therefore asks for an inactive account.
  users::User update;
  update.Name = "p.petrov";
  EXPECT_EQ(users::EncodeUser(update), "{\"name\":\"p.petrov\",\"active\":false}\n");
  // With false as the third argument an empty text is written instead of omitted; the group
  // request further down shows the same form for an empty login.
  EXPECT_EQ(JsonObjectWriter().Text("name", "", false).Finish(), "{\"name\":\"\"}\n");
}

TEST(SendJiraRequestTest, JudgesStatuses) {
  // Only 200 to 299 count as success, with 199 and 300 as the neighbours on each side. The 3xx
  // answers here name no target, so they are judged by their status like the others.
  const std::pair<int, bool> cases[] = {{200, true},  {201, true},  {204, true},  {299, true},
                                        {300, false}, {304, false}, {400, false}, {401, false},
                                        {403, false}, {404, false}, {500, false}, {199, false}};
  for (const auto& [status, success] : cases) {
    ScriptedTransport t;
    t.answers.push_back(Answer(status, std::to_string(status) + " X"));
    const JiraClient c = Client(t);
    JiraResult r = SendJiraRequest(c, Post(c));
    // A failed status leaves the answer in place next to the error, so that a caller can still
    // read its body for the reason.
    ASSERT_TRUE(r.answer) << status;
    EXPECT_EQ(r.answer->status(), status);
    EXPECT_EQ(r.error.has_value(), !success) << status;
    if (r.error) {
      EXPECT_EQ(r.error->text, StatusFailure(status));
    }
  }
  EXPECT_EQ(StatusFailure(404),
            "request failed. Please analyze the request body for more details. Status code: 404");
}

TEST(SendJiraRequestTest, HeadersAndTokenStep) {
  ScriptedTransport t;
  // The user and password in the address must not reach the sent URL, and the slash at its end
  // must not be doubled. An empty token leaves "Bearer" without a blank after it.
  const JiraClient c = Client(t, "https://user:pw@jira.example/jira/", "");
  ASSERT_FALSE(SendJiraRequest(c, Post(c, "{\"a\":1}\n")).error);
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].url, "https://jira.example/jira/rest/api/2/user");
  EXPECT_EQ(t.sent[0].body, "{\"a\":1}\n");
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "application/json"}, {"Authorization", "Bearer"}};
  EXPECT_EQ(t.sent[0].headers, headers);

  // Line breaks and other control characters in a token stop the request before anything is sent.
  // The literals are split because a hex escape takes every hex digit that follows: "\x01b" would
  // be the single character 0x1b.
  for (const char* token : {"a\nb", "a\rb",
                            "a\x01"
                            "b",
                            "a\x7f"
                            "b"}) {
    ScriptedTransport t2;
    const JiraClient c2 = Client(t2, "https://jira.example", token);
    JiraResult r = SendJiraRequest(c2, Post(c2));
    EXPECT_TRUE(t2.sent.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text,
              "Post \"https://jira.example/rest/api/2/user\": net/http: invalid header field value "
              "for \"Authorization\"");
  }
  // A tab is the one control character tried here that a header value may hold.
  ScriptedTransport t3;
  const JiraClient c3 = Client(t3, "https://jira.example", "a\tb");
  EXPECT_FALSE(SendJiraRequest(c3, Post(c3)).error);
}

TEST(SendJiraRequestTest, Redirects) {
  struct Case {
    std::string name;
    std::vector<HttpExchange> answers;
    std::vector<std::string> sent;  // "METHOD url auth body"
    std::string error;
  };
  // The fifth argument of Answer is the redirect target, which may be relative: "done" resolves
  // against /jira/rest/api/2/user to /jira/rest/api/2/done. A 307 or 308 repeats the POST with its
  // body, and the token goes along only to the same origin. Where a case expects a second request
  // and queues no answer for it, the transport's default success ends the chain.
  const Case cases[] = {
      {"same origin keeps the token and the body (307)",
       {Answer(307, "307 Temporary Redirect", "", "", "/jira/rest/api/2/user2")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}",
        "POST https://jira.example/jira/rest/api/2/user2 tok {}"},
       ""},
      {"another host gets no token",
       {Answer(308, "308 Permanent Redirect", "", "", "https://evil.example/steal")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}",
        "POST https://evil.example/steal - {}"},
       ""},
      {"no token over plain http",
       {Answer(307, "307 X", "", "", "http://jira.example/jira/x")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}",
        "POST http://jira.example/jira/x - {}"},
       ""},
      {"a 303 would make a GET of the POST: not followed",
       {Answer(303, "303 See Other", "", "", "done")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}"},
       "Post \"https://jira.example/jira/rest/api/2/user\": the server redirected the request to "
       "\"https://jira.example/jira/rest/api/2/done\" with status 303, which would turn it into "
       "a GET; not followed: check the Jira address in the settings"},
      {"a redirect without a target is final",
       {Answer(302, "302 Found")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}"},
       "request failed. Please analyze the request body for more details. Status code: 302"},
      {"no answer",
       {HttpExchange{std::nullopt, "Failed to connect to jira.example port 443"}},
       {"POST https://jira.example/jira/rest/api/2/user tok {}"},
       "Post \"https://jira.example/jira/rest/api/2/user\": Failed to connect to jira.example port "
       "443"},
      {"Jira moved under another path (301)",
       {Answer(301, "301 Moved Permanently", "", "", "https://jira.example/new/rest/api/2/user")},
       {"POST https://jira.example/jira/rest/api/2/user tok {}"},
       "Post \"https://jira.example/jira/rest/api/2/user\": the server redirected the request to "
       "\"https://jira.example/new/rest/api/2/user\" with status 301, which would turn it into a "
       "GET; not followed: check the Jira address in the settings"},
      {"after a 307 the error still names the caller's method, and the last address",
       {Answer(307, "307 Temporary Redirect", "", "", "https://jira.example/moved"),
        HttpExchange{std::nullopt, "Failed to connect to jira.example port 443"}},
       {"POST https://jira.example/jira/rest/api/2/user tok {}",
        "POST https://jira.example/moved tok {}"},
       "Post \"https://jira.example/moved\": Failed to connect to jira.example port 443"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t;
    t.answers.assign(c.answers.begin(), c.answers.end());
    const JiraClient client = Client(t);
    JiraResult r = SendJiraRequest(client, Post(client, "{}"));
    std::vector<std::string> sent;
    for (const HttpRequest& s : t.sent) {
      std::string auth = "-";
      for (const auto& [name, value] : s.headers) {
        // Cuts off "Bearer ", 7 characters, to leave the bare token; "-" stands for a request
        // without the header.
        if (name == "Authorization") auth = value.substr(7);
      }
      sent.push_back(s.method + " " + s.url + " " + auth + " " + s.body);
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(r.error ? r.error->text : "", c.error);
  }
}

TEST(SendJiraRequestTest, StopsAtTheTenthRedirect) {
  ScriptedTransport t;
  // Twelve answers are more than can be used, so it is the limit that ends the loop and not an
  // empty queue. Ten requests go out, nine of them after a redirect, and the redirect in the tenth
  // answer is refused.
  for (int i = 0; i < 12; ++i) t.answers.push_back(Answer(307, "307 X", "", "", "/jira/loop"));
  const JiraClient c = Client(t);
  JiraResult r = SendJiraRequest(c, Post(c));
  EXPECT_EQ(t.sent.size(), 10u);
  EXPECT_FALSE(r.answer);
  EXPECT_EQ(r.error->text, "Post \"https://jira.example/jira/loop\": stopped after 10 redirects");
}

TEST(SendJiraRequestTest, WaitsOutRateLimits) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::vector<HttpExchange> answers;
    int max_retries;
    std::vector<milliseconds> pauses;
    std::vector<std::string> logged;
    std::string error;
    // In seconds. It stands last with a default so that only the case about a huge limit has to
    // give it.
    int64_t max_wait = 60;
  };
  // The last argument of Answer is the Retry-After text; an empty one stands for an answer without
  // it.
  const auto limited = [](int status, std::string retry_after) {
    return Answer(status, std::to_string(status) + " Slow Down", "text/plain", "", "", "",
                  std::move(retry_after));
  };
  const std::string wait_1 = "Сервер Jira просит повторить запрос через 1 с (код ответа 429), ";
  // Retries are counted on top of the first request, so a limit of 2 allows three requests. A wait
  // over max_wait fails at once instead of being shortened: 120 s against 60 gives no pause at
  // all. The date 09:05:32 must give 30 s, which puts the time it is counted from at 09:05:02.
  // INT64_MAX seconds do not fit into 64 bits as milliseconds, so that limit must not be
  // multiplied out unchecked.
  const Case cases[] = {
      {"two waits, then the answer",
       {limited(429, "1"), limited(429, "1"), Answer(201, "201 Created")},
       3,
       {milliseconds(1000), milliseconds(1000)},
       {wait_1 + "повтор 1 из 3", wait_1 + "повтор 2 из 3"},
       ""},
      {"a wait longer than the longest honoured fails at once",
       {limited(429, "120")},
       3,
       {},
       {},
       StatusFailure(429)},
      {"without Retry-After, at once", {limited(503, "")}, 3, {}, {}, StatusFailure(503)},
      {"an HTTP date",
       {limited(503, "Fri, 07 Mar 2025 09:05:32 GMT"), Answer(201, "201 Created")},
       3,
       {milliseconds(30000)},
       {"Сервер Jira просит повторить запрос через 30 с (код ответа 503), повтор 1 из 3"},
       ""},
      {"retries run out: the last answer fails",
       {limited(429, "1"), limited(429, "1"), limited(429, "1")},
       2,
       {milliseconds(1000), milliseconds(1000)},
       {wait_1 + "повтор 1 из 2", wait_1 + "повтор 2 из 2"},
       StatusFailure(429)},
      {"retrying switched off", {limited(429, "1")}, 0, {}, {}, StatusFailure(429)},
      {"a date centuries away is very long, not an overflow",
       {limited(503, "Fri, 31 Dec 9999 23:59:59 GMT")},
       3,
       {},
       {},
       StatusFailure(503)},
      {"a longest wait of billions of seconds",
       {limited(429, "120"), Answer(201, "201 Created")},
       3,
       {milliseconds(120000)},
       {"Сервер Jira просит повторить запрос через 120 с (код ответа 429), повтор 1 из 3"},
       "",
       INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t;
    t.answers.assign(c.answers.begin(), c.answers.end());
    RecordingPacer pacer;
    std::vector<std::string> logged;
    JiraClient client = Client(t);
    // The policy reports to `pacer` and `logged`, which are read after the call, so both are
    // declared before the client and outlive it.
    client.retry = RetryPolicyFor(c.max_retries, c.max_wait, pacer,
                                  [&](const std::string& text) { logged.push_back(text); });
    JiraResult r = SendJiraRequest(client, Post(client, "{}"));
    EXPECT_EQ(r.error ? r.error->text : "", c.error);
    EXPECT_EQ(pacer.pauses, c.pauses);
    EXPECT_EQ(logged, c.logged);
    // Each repetition is the same request, through the token step again.
    EXPECT_EQ(t.sent.size(), c.pauses.size() + 1);
    for (const HttpRequest& sent : t.sent) {
      EXPECT_EQ(sent.body, "{}");
      EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(),
                          std::pair<std::string, std::string>("Authorization", "Bearer tok")),
                sent.headers.end());
    }
    // The pacer is asked before each request, the first one included, not only before repetitions.
    EXPECT_EQ(pacer.before, static_cast<int>(t.sent.size()));
  }
}

// A pause asked by the server holds every thread's next request, not only
// the one that got the answer.
TEST(SharedPacerTest, PauseHoldsEveryThread) {
  SharedPacer pacer;
  const auto start = std::chrono::steady_clock::now();
  // Written by the other thread and read here only after join(), which is what makes it safe to
  // use without a lock.
  std::chrono::steady_clock::time_point resumed;
  // Another worker's next request, well after the pause began.
  std::thread other([&] {
    // The delay gives this thread time to enter Pause first. A request made before the pause would
    // go through at once, and the check for 600 ms would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pacer.BeforeRequest();
    resumed = std::chrono::steady_clock::now();
  });
  pacer.Pause(std::chrono::milliseconds(600));
  other.join();
  // `start` is taken before the pause begins, so a correct pacer cannot come out below 600 ms; the
  // other thread is held for roughly the last 400.
  EXPECT_GE(resumed - start, std::chrono::milliseconds(600));
  const auto after = std::chrono::steady_clock::now();
  pacer.BeforeRequest();  // the pause is over: at once
  EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::milliseconds(100));
}

TEST(ParseRetryAfterTest, SecondsAndDates) {
  using std::chrono::milliseconds;
  // A fixed time makes the dates exact: 08:49:47 is 10 s later, 08:50:37 is 60 s and 08:49:57 is
  // 20 s. The three spellings are the date forms HTTP allows. A past date gives a wait of zero,
  // while nullopt means that the text names no wait.
  const auto now = std::chrono::system_clock::from_time_t(784111777);  // 1994-11-06 08:49:37 GMT
  const std::pair<std::string, std::optional<milliseconds>> cases[] = {
      {"120", milliseconds(120000)},
      {" 0 ", milliseconds(0)},
      {"Sun, 06 Nov 1994 08:49:47 GMT", milliseconds(10000)},
      {"Sunday, 06-Nov-94 08:50:37 GMT", milliseconds(60000)},
      {"Sun Nov  6 08:49:57 1994", milliseconds(20000)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", milliseconds(0)},  // already past
      {"soon", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, wait] : cases) EXPECT_EQ(ParseRetryAfter(text, now), wait) << text;
}

TEST(DescribeJiraFailureTest, Texts) {
  const std::string lower = StatusFailure(400);
  struct Case {
    std::string name;
    std::optional<HttpExchange> answer;
    std::string expected;
  };
  // With a JSON content type the first error message wins, then a field error, then the plain
  // status text. With another type the status line and the page are quoted. In a quoted page tabs
  // and newlines stay, while carriage returns and escape characters are shown escaped. Of 100000
  // bytes 65536 are kept, which leaves the 34464 named in the text.
  const Case cases[] = {
      {"no answer", std::nullopt, "No response returned: " + lower},
      {"first error message",
       Answer(400, "400 Bad Request", "application/json;charset=UTF-8",
              R"({"errorMessages":["first","second"],"errors":{"a":"b"}})"),
       "first: " + lower},
      {"one field error",
       Answer(400, "400 Bad Request", "application/json",
              R"({"errorMessages":[],"errors":{"username":"exists"}})"),
       "username - exists: " + lower},
      {"neither", Answer(400, "400 Bad Request", "application/json", "{}"), lower},
      {"not JSON after all", Answer(400, "400 Bad Request", "application/json", "<html>"),
       lower + ": could not parse JSON: "},
      {"content type compared with case", Answer(400, "400 Bad Request", "Application/JSON", "{}"),
       "400 Bad Request: {}: " + lower},
      {"an error page", Answer(502, "502 Bad Gateway", "text/html", "<h1>down</h1>"),
       "502 Bad Gateway: <h1>down</h1>: " + lower},
      {"a status line without a phrase", Answer(502, "502", "text/plain", "down"),
       "502: down: " + lower},
      {"terminal escapes in the status and the page are shown escaped",
       Answer(502, "502 \x1b]0;pwned\x07", "text/plain", "line 1\r\n\x1b[2Jline\t2\n"),
       "502 \\x1b]0;pwned\\a: line 1\\r\n\\x1b[2Jline\t2\n: " + lower},
      {"a huge page is cut", Answer(500, "500 Oops", "text/html", std::string(100000, 'x')),
       "500 Oops: " + std::string(65536, 'x') + " ... (34464 bytes left out): " + lower},
      {"Jira's own message with an escape",
       Answer(400, "400", "application/json", "{\"errorMessages\":[\"no\\u001b[31m group\"]}"),
       "no\\x1b[31m group: " + lower},
      {"a body that broke off",
       Answer(400, "400 Bad Request", "application/json", R"({"errorMes)", "",
              "transfer closed with 30 bytes remaining to read"),
       lower + ": transfer closed with 30 bytes remaining to read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<JiraAnswer> answer;
    // A case without an answer leaves this empty, and the call below then gets a null pointer, as
    // after a request that nobody answered.
    if (c.answer) answer.emplace(*c.answer->response);
    const std::string text = groups::DescribeJiraFailure(answer ? &*answer : nullptr, lower);
    // Only the unparsable JSON case ends this way; what follows is the JSON parser's own wording,
    // so just the beginning is compared.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST(AddGroupMemberTest, SuccessNeedsOneJsonObject) {
  struct Case {
    HttpExchange answer;
    std::string error;  // empty: success
  };
  // A success status is not enough: the body must begin with a JSON object, though text after that
  // object is ignored. The 204 therefore fails with EOF. In the last case the six characters
  // before the 5000 x put the end of input at column 5007, and the quoted token is cut to its
  // opening quote and 39 x.
  const Case cases[] = {
      {Answer(201, "201 Created", "application/json", R"({"name":"g"} trailing)"), ""},
      {Answer(204, "204 No Content"), "204 No Content: : EOF"},
      {Answer(200, "200 OK", "application/json", "[1]"),
       "json: cannot unmarshal array into a group record: http: read on closed response body"},
      {Answer(200, "200 OK", "application/json", "  "), "EOF: http: read on closed response body"},
      // A body that broke off: the value decodes if it was whole before the
      // break; otherwise the break is the decoder's reason.
      {Answer(201, "201 Created", "application/json", R"({"name":"g"})", "",
              "transfer closed with 2 bytes remaining to read"),
       ""},
      {Answer(201, "201 Created", "application/json", R"({"na)", "",
              "transfer closed with 9 bytes remaining to read"),
       "transfer closed with 9 bytes remaining to read: http: read on closed response body"},
      // Bytes are capped; what they decode to is capped too.
      {Answer(201, "201 Created", "application/json", std::string(200, '[')),
       "JSON answer nested deeper than 128 levels: http: read on closed response body"},
      {Answer(201, "201 Created", "application/json", "[" + std::string(100000, '1') + "]"),
       "number overflow parsing '1111111111111111111111111111111111111111...': http: read on "
       "closed response body"},
      {Answer(
           201, "201 Created", "application/json",
           "{\"a\":[0" +
               [] {
                 std::string many;
                 // Together with the 0 in front this makes 100001 array elements, just over the
                 // limit, without deep nesting or a long token that would trip another check
                 // first.
                 for (int i = 0; i < 100000; ++i) many += ",{}";
                 return many;
               }() +
               "]}"),
       "JSON answer with more than 100000 values: http: read on closed response body"},
      // The parser's reason quotes at most 40 characters of a long token.
      {Answer(201, "201 Created", "application/json", "{\"a\":\"" + std::string(5000, 'x')),
       "parse error at line 1, column 5007: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: '\"" +
           std::string(39, 'x') + "...': http: read on closed response body"},
  };
  for (const Case& c : cases) {
    ScriptedTransport t;
    t.answers.push_back(c.answer);
    const JiraClient client = Client(t);
    auto error = groups::AddGroupMember(client, "Группа 1", "");
    EXPECT_EQ(error ? error->text : "", c.error);
    // The group name travels in the query as percent-encoded UTF-8, with its blank as %20 and not
    // as a plus sign.
    EXPECT_EQ(t.sent[0].url,
              "https://jira.example/jira/rest/api/2/group/user?groupname=%D0%93%D1%80%D1%83%D0%BF"
              "%D0%BF%D0%B0%201");
    EXPECT_EQ(t.sent[0].body, "{\"name\":\"\"}\n");
  }
}

}  // namespace
}  // namespace jss::atlassian
