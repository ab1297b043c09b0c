// The program's own reading of settings files, printed in the form of the
// reference decoder (oracle.go): per file one line, the record as JSON or
// "error: " and the decoder's message with its line feeds as "\n".
//
// With --scan it prints instead, per file, what tells the two underlying
// parsers apart: "P K MESSAGE", where P is the token at which libyaml's parser
// stopped (the error, the end of the first document, an unknown alias), and
// K the token at which libyaml's scanner alone fails with MESSAGE (the
// reference's wording), or "P -1" when the scanner reads the whole text. The
// reference's parser scans two tokens ahead of P: a scanner error up to P+2
// is its message, beyond libyaml's.
//
// usage: settings_decode [--scan] FILE...
#include <yaml.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "config/config.h"
#include "config/yaml_document.h"
#include "tools/files/files.h"
#include "tools/text/quote.h"

namespace {

struct Parser {
  explicit Parser(const std::string& text) {
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser); }
  yaml_parser_t parser;
};

std::string Text(const yaml_char_t* s) {
  return s ? reinterpret_cast<const char*>(s) : "";
}

// Where libyaml's parser stops reading the first document.
long StopToken(const std::string& text) {
  Parser p(text);
  std::set<std::string> anchors;
  for (;;) {
    yaml_event_t e;
    if (!yaml_parser_parse(&p.parser, &e)) return static_cast<long>(p.parser.tokens_parsed);
    long stop = -1;
    switch (e.type) {
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        stop = static_cast<long>(p.parser.tokens_parsed);
        break;
      case YAML_ALIAS_EVENT:
        if (!anchors.count(Text(e.data.alias.anchor))) {
          stop = static_cast<long>(p.parser.tokens_parsed) - 1;
        }
        break;
      case YAML_SCALAR_EVENT:
        anchors.insert(Text(e.data.scalar.anchor));
        break;
      case YAML_SEQUENCE_START_EVENT:
        anchors.insert(Text(e.data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        anchors.insert(Text(e.data.mapping_start.anchor));
        break;
      default:
        break;
    }
    yaml_event_delete(&e);
    if (stop >= 0) return stop;
  }
}

// The first scanner error of the whole text, worded as the reference words
// it, and the number of tokens before it.
std::string ScannerError(const std::string& text) {
  Parser p(text);
  for (long count = 0;; ++count) {
    yaml_token_t token;
    if (!yaml_parser_scan(&p.parser, &token)) {
      const yaml_parser_t& y = p.parser;
      return std::to_string(count) + " error: " +
             jss::config::yaml::SyntaxError(y.context_mark.line, y.problem_mark.line, true,
                                            y.problem ? y.problem : "");
    }
    const bool end = token.type == YAML_STREAM_END_TOKEN;
    yaml_token_delete(&token);
    if (end) return "-1";
  }
}

}  // namespace

int main(int argc, char** argv) {
  using jss::config::GlobalConf;
  if (argc > 1 && std::string(argv[1]) == "--scan") {
    for (int i = 2; i < argc; ++i) {
      const std::string text = jss::tools::files::ReadWholeFile(argv[i]).data;
      std::printf("%ld %s\n", StopToken(text), ScannerError(text).c_str());
    }
    return 0;
  }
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
        {"moveDepartments", c.MoveDepartments},
        {"reactivateRehired", c.ReactivateRehired},
        {"letterDays", c.LetterDays},
        {"maxSwitchOffs", c.MaxSwitchOffs},
        {"minStaffShare", c.MinStaffShare},
        {"staffFileMaxAgeHours", c.StaffFileMaxAgeHours},
        {"allowMassChangesOn", c.AllowMassChangesOn},
    };
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  return 0;
}
