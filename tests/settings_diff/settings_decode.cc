// The program's own reading of settings files, printed in the form of the
// reference decoder (oracle.go): per file one line, the record as JSON or
// "error: " and the decoder's message with its line feeds as "\n".
//
// usage: settings_decode FILE...
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "config/config.h"
#include "tools/text/quote.h"

int main(int argc, char** argv) {
  using jss::config::GlobalConf;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const jss::config::LoadedConf loaded = jss::config::GetAllConf(path);
    if (loaded.error) {
      std::string text = loaded.error->text;
      const std::string prefix = "в файле " + jss::tools::text::Quote(path) + ": ";
      if (text.starts_with(prefix)) text.erase(0, prefix.size());
      for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "\\n");
      std::printf("error: %s\n", text.c_str());
      continue;
    }
    const GlobalConf& c = loaded.conf;
    const auto& p = c.ProcessUsers;
    const auto& e = c.SendEmail;
    const nlohmann::ordered_json out = {
        {"useVault", c.UseVault},
        {"dryRun", c.DryRun},
        {"dataFile", c.DataFile},
        {"host", c.Host},
        {"token", c.Token},
        {"processUsers",
         {{"defaultGroups", p.DefaultGroups},
          {"disableAll", p.DisableAll},
          {"createAll", p.CreateAll}}},
        {"sendEmail",
         {{"sendEmailToNew", e.SendEmailToNew},
          {"emailFile", e.EmailFile},
          {"imagesFolder", e.ImagesFolder},
          {"from", e.From},
          {"to", e.To},
          {"subject", e.Subject},
          {"password", e.Password},
          {"smtpHost", e.SmtpHost},
          {"smtpPort", e.SmtpPort},
          {"passwordFile", e.PasswordFile},
          {"username", e.Username}}},
        {"jiraRetries", c.JiraRetries},
        {"jiraMaxWait", c.JiraMaxWait},
        {"errorExitCode", c.ErrorExitCode},
        {"summaryFile", c.SummaryFile},
        {"tokenFile", c.TokenFile},
        {"parallel", c.Parallel},
        {"reconcile", c.Reconcile},
        {"catchUpDays", c.CatchUpDays},
        {"metricsFile", c.MetricsFile},
        {"reportTo", c.ReportTo},
        {"reportAlways", c.ReportAlways},
    };
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return 0;
}
