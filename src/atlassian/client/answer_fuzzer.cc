// libFuzzer target: Jira's answers to a group addition, as the client
// decodes a success and describes a failure. The input is the status (two
// bytes), whether the body broke off (one byte), the content type up to a
// line feed, then the body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "atlassian/client/client.h"
#include "atlassian/groups/groups.h"

namespace {

using namespace jss::atlassian;

class OneAnswer final : public HttpTransport {
 public:
  explicit OneAnswer(HttpResponse response) : response_(std::move(response)) {}
  HttpExchange RoundTrip(const HttpRequest&) override { return {response_, ""}; }

 private:
  HttpResponse response_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t nl = input.find('\n');
  HttpResponse response;
  response.status = 100 + (data[0] << 8 | data[1]) % 500;
  response.status_text = std::to_string(response.status) + " Whatever";
  response.content_type = std::string(input.substr(0, nl));
  response.body = nl == std::string_view::npos ? "" : std::string(input.substr(nl + 1));
  if (data[2] & 1) response.body_error = "transfer closed with 1 bytes remaining to read";
  // Redirects are followed by the client: give them nowhere to go.
  if (response.status >= 300 && response.status < 400) response.status += 100;

  JiraAnswer answer(response);
  const std::string described =
      groups::DescribeJiraFailure(&answer, StatusFailure(response.status));
  if (described.empty()) std::abort();

  OneAnswer transport(response);
  auto client = NewJiraClient("https://jira.example/jira", "token", transport);
  if (!std::holds_alternative<JiraClient>(client)) std::abort();
  auto error = groups::AddGroupMember(std::get<JiraClient>(client), "group", "user");
  const bool success = response.status >= 200 && response.status <= 299;
  if (!success && !error) std::abort();
  return 0;
}
