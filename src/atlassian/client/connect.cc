/*
 * Turns the Jira settings into a ready JiraClient: one shared routine builds it and attaches the
 * retry policy, and the two public entry points differ only in which messages they let it log.
 */
#include "atlassian/client/connect.h"

namespace jss::atlassian {

// Filled by position: swapping host with token, or retries with max_wait, would still compile.
JiraSettings JiraSettingsOf(const config::GlobalConf& g) {
  return {g.Host, g.Token, g.JiraRetries, g.JiraMaxWait};
}

namespace {

std::variant<JiraClient, Error> Connect(const JiraSettings& settings, const JiraLink& link,
                                        tools::logger::Logger& log, std::string_view prefix,
                                        bool announce, bool tell_connected) {
  const std::string shown = HidePassword(settings.host);
  if (announce) log.LogOutput("Инициилизируем подключение к сайту " + shown, prefix);
  auto client = NewJiraClient(settings.host, settings.token, link.transport);
  if (auto* error = std::get_if<Error>(&client)) {
    return Error{"ошибка инициализации подключения к сайту " + shown + "\nОшибка: " + error->text};
  }
  // NewJiraClient leaves a policy without a pacer, under which a 429 fails at once. The client
  // keeps pointers to the transport and pacer and a reference to `log`, so all three must outlive
  // it.
  std::get<JiraClient>(client).retry =
      RetryPolicyFor(settings.retries, settings.max_wait, link.pacer,
                     [&log, prefix = std::string(prefix)](const std::string& text) {
                       // Runs during a later SendJiraRequest, so the prefix is captured as a copy,
                       // not a view.
                       log.LogOutput(text, prefix);
                     });
  // Nothing has been sent yet: an unreachable server shows only at the first request.
  if (tell_connected) log.LogOutput("Соединение с сайтом " + shown + " инициализировано", prefix);
  return client;
}

}  // namespace

std::variant<JiraClient, Error> ConnectJira(const JiraSettings& settings, const JiraLink& link,
                                            tools::logger::Logger& log, std::string_view prefix,
                                            bool announce) {
  return Connect(settings, link, log, prefix, announce, true);
}

std::variant<JiraClient, Error> ConnectJiraQuietly(const JiraSettings& settings,
                                                   const JiraLink& link,
                                                   tools::logger::Logger& log,
                                                   std::string_view prefix) {
  return Connect(settings, link, log, prefix, false, false);
}

}  // namespace jss::atlassian
