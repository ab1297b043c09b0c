/*
 * Asks Jira for the Jira Software application role and reduces the answer to seat counts or an
 * unlimited mark. The decoder fills a local Seats while the request is handled, and that local is
 * returned only when no error came back.
 */
#include "atlassian/license/seats.h"

#include <nlohmann/json.hpp>

namespace jss::atlassian::license {

SeatsRead GetSoftwareSeats(const JiraSettings& settings, tools::logger::Logger& log,
                           const JiraLink& link) {
  constexpr std::string_view kEndpoint = "/rest/api/2/applicationrole/jira-software";
  // For error texts only; the request itself gets the bare endpoint.
  const std::string shown = HidePassword(settings.host) + std::string(kEndpoint);
  auto client = ConnectJira(settings, link, log, "[USER]", /*announce=*/false);
  if (auto* error = std::get_if<Error>(&client)) return {{std::nullopt, *error}, std::nullopt};
  auto request = NewJiraRequest(std::get<JiraClient>(client), "GET", std::string(kEndpoint), "");
  if (auto* error = std::get_if<Error>(&request)) {
    return {{std::nullopt,
             Error{"ошибка формирования GET запроса по адресу " + shown + "\nОшибка: " +
                   error->text}},
            std::nullopt};
  }
  Seats seats;
  const AnswerDecoder decode = [&seats](const nlohmann::json& value) -> std::optional<std::string> {
    if (!value.is_object()) {
      return std::string("json: cannot unmarshal ") + value.type_name() +
             " into an application role";
    }
    const auto number = value.find("numberOfSeats");
    const auto remaining = value.find("remainingSeats");
    const auto unlimited = value.find("hasUnlimitedSeats");
    // Tested before the counts, so an unlimited role needs neither of them and leaves total and
    // remaining at their defaults.
    if (unlimited != value.end() && unlimited->is_boolean() && unlimited->get<bool>()) {
      seats.unlimited = true;
      return std::nullopt;
    }
    // Both must be JSON integers: 25 is accepted, while 25.0 or "25" fails the read instead of
    // passing for a seat count.
    if (number == value.end() || !number->is_number_integer() || remaining == value.end() ||
        !remaining->is_number_integer()) {
      return std::string("json: application role without numberOfSeats and remainingSeats");
    }
    seats.total = number->get<int64_t>();
    seats.remaining = remaining->get<int64_t>();
    return std::nullopt;
  };
  JiraResult result =
      SendJiraRequest(std::get<JiraClient>(client), std::get<JiraRequest>(request), &decode);
  if (result.error) {
    // Only the error text is replaced; any answer stays in result.
    result.error =
        Error{"ошибка обработки GET запроса по адресу " + shown + "\nОшибка: " + result.error->text};
    return {std::move(result), std::nullopt};
  }
  return {std::move(result), seats};
}

}  // namespace jss::atlassian::license
