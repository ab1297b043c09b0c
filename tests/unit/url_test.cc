#include "atlassian/client/url.h"

#include <gtest/gtest.h>

#include <map>

#include "atlassian/client/client.h"
#include "atlassian/client/transport.h"

namespace jss::atlassian {
namespace {

// A transport that is never reached: building clients and requests makes
// no network contact.
class NoTransport : public HttpTransport {
 public:
  HttpExchange RoundTrip(const HttpRequest&) override {
    ADD_FAILURE() << "network contact";
    return {};
  }
};

TEST(JiraAddressTest, FullAddressOrParseError) {
  struct Case {
    std::string host;
    std::string endpoint;
    std::string expected;  // full address, or the client's error
  };
  const Case cases[] = {
      {"https://server", "/rest/api/2/user", "https://server/rest/api/2/user"},
      {"https://server/", "/rest/api/2/user", "https://server/rest/api/2/user"},
      {"https://server/jira", "/rest/api/2/user", "https://server/jira/rest/api/2/user"},
      {"https://server/jira/", "/rest/api/2/user?username=a%20b",
       "https://server/jira/rest/api/2/user?username=a%20b"},
      // The "/" goes at the very end of Host, so a query there hides the path.
      {"https://server:8443/jira?x=1", "/rest/api/2/group/user?groupname=it",
       "https://server:8443/rest/api/2/group/user?groupname=it"},
      {"https://server:8443/jira/?x=1#top", "/rest/api/2/group/user?groupname=it",
       "https://server:8443/jira/rest/api/2/group/user?groupname=it"},
      {"HTTPS://Server/a/../jira/./", "/rest/api/2/user", "https://Server/jira/rest/api/2/user"},
      {"https://user:pw@server", "/rest/api/2/user", "https://user:***@server/rest/api/2/user"},
      {"http://[::1]:8080", "/rest/api/2/user", "http://[::1]:8080/rest/api/2/user"},
      {"server", "/rest/api/2/user", "/server/rest/api/2/user"},
      {"", "/rest/api/2/user", "/rest/api/2/user"},
      {"https://jira example.com", "",
       "parse \"https://jira example.com/\": invalid character \" \" in host name"},
      {"https://jira\n.com", "",
       "parse \"https://jira\\n.com/\": net/url: invalid control character in URL"},
      {"https://jira.com/%zz", "", "parse \"https://jira.com/%zz/\": invalid URL escape \"%zz\""},
      {"https://jira.com:80a", "",
       "parse \"https://jira.com:80a/\": invalid port \":80a\" after host"},
      {":jira", "", "parse \":jira/\": missing protocol scheme"},
      {"10.0.0.1:8080", "",
       "parse \"10.0.0.1:8080/\": first path segment in URL cannot contain colon"},
  };
  NoTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto client = NewJiraClient(c.host, "t", transport);
    if (auto* error = std::get_if<Error>(&client)) {
      EXPECT_EQ(error->text, c.expected);
      continue;
    }
    auto request = NewJiraRequest(std::get<JiraClient>(client), "POST", c.endpoint, "");
    ASSERT_TRUE(std::holds_alternative<JiraRequest>(request));
    EXPECT_EQ(std::get<JiraRequest>(request).url.ToString(true), c.expected);
  }
}

TEST(UrlTest, ResolvesRedirectTargets) {
  const auto base = std::get<Url>(ParseUrl("https://a.example/jira/rest/api/2/user?x=1"));
  const std::pair<std::string, std::string> cases[] = {
      {"/other", "https://a.example/other"},
      {"user2", "https://a.example/jira/rest/api/2/user2"},
      {"../group", "https://a.example/jira/rest/api/group"},
      {"?y=2", "https://a.example/jira/rest/api/2/user?y=2"},
      {"//b.example:8443/p", "https://b.example:8443/p"},
      {"http://c.example", "http://c.example"},
  };
  for (const auto& [ref, expected] : cases) {
    EXPECT_EQ(ResolveReference(base, std::get<Url>(ParseUrl(ref))).ToString(), expected) << ref;
  }
}

TEST(UrlTest, Origins) {
  auto u = [](const char* s) { return std::get<Url>(ParseUrl(s)); };
  EXPECT_TRUE(SameOrigin(u("https://Jira.example/x"), u("https://jira.example:443/y")));
  EXPECT_FALSE(SameOrigin(u("https://jira.example/"), u("http://jira.example/")));
  EXPECT_FALSE(SameOrigin(u("https://jira.example/"), u("https://jira.example:8443/")));
  EXPECT_FALSE(SameOrigin(u("https://jira.example/"), u("https://evil.example/")));
}

TEST(UrlTest, PasswordsAreNotShown) {
  EXPECT_EQ(HidePassword("https://admin:s3cret@jira.example/jira"),
            "https://admin:***@jira.example/jira");
  EXPECT_EQ(HidePassword("https://admin@jira.example"), "https://admin@jira.example");
  EXPECT_EQ(HidePassword("https://jira.example/a:b@c"), "https://jira.example/a:b@c");
  EXPECT_EQ(HidePassword("jira.example"), "jira.example");
  NoTransport transport;
  auto client = NewJiraClient("https://admin:s3cret@jira example", "t", transport);
  EXPECT_EQ(std::get<Error>(client).text,
            "parse \"https://admin:***@jira example/\": invalid character \" \" in host name");
}

TEST(PercentEncodeTest, KeepsUnreservedOnly) {
  EXPECT_EQ(PercentEncode("a.b-c_d~9"), "a.b-c_d~9");
  EXPECT_EQ(PercentEncode("a b&c#d+e%f/"), "a%20b%26c%23d%2Be%25f%2F");
  EXPECT_EQ(PercentEncode("Иван"), "%D0%98%D0%B2%D0%B0%D0%BD");
  EXPECT_EQ(PercentEncode(""), "");
}

TEST(ProxyTest, ConventionalVariables) {
  std::map<std::string, std::string> env = {{"HTTPS_PROXY", "http://up:3128"},
                                            {"http_proxy", "http://low:3128"}};
  auto getenv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(ProxyFor("https", "jira.example", getenv), "http://up:3128");
  EXPECT_EQ(ProxyFor("http", "jira.example", getenv), "http://low:3128");
  // Only this machine itself is exempt, not names that look like it.
  for (const char* local : {"127.0.0.1", "127.3.2.1", "localhost", "::1", "::ffff:127.0.0.1",
                            "LOCALHOST", "localhost.", "127.1"}) {
    EXPECT_EQ(ProxyFor("https", local, getenv), "") << local;
  }
  for (const char* remote : {"127.example.com", "localhost.example.com", "128.0.0.1", "::2"}) {
    EXPECT_EQ(ProxyFor("https", remote, getenv), "http://up:3128") << remote;
  }
  env["HTTP_PROXY"] = "http://upper:3128";
  EXPECT_EQ(ProxyFor("http", "jira.example", getenv), "http://upper:3128");
  // NO_PROXY as curl reads it.
  env["NO_PROXY"] = "example.org, .corp.example,10.1.0.0/16,fd00::/8";
  for (const char* direct : {"example.org", "jira.example.org", "Jira.Corp.Example", "corp.example",
                             "10.1.2.3", "fd00::5"}) {
    EXPECT_EQ(ProxyFor("https", direct, getenv), "") << direct;
  }
  for (const char* proxied : {"badexample.org", "10.2.0.1", "fe00::1", "jira.example"}) {
    EXPECT_EQ(ProxyFor("https", proxied, getenv), "http://up:3128") << proxied;
  }
  env["no_proxy"] = "*";
  env.erase("NO_PROXY");
  EXPECT_EQ(ProxyFor("https", "jira.example", getenv), "");
}

}  // namespace
}  // namespace jss::atlassian
