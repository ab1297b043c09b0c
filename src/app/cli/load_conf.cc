/*
 * Overlays the settings file on the record the command line filled, then fetches secrets the file
 * left empty. loadConf does the replacing and calls ReadSecret for the token and the mail
 * password; SecretPath decides where a secret's file lies, both for reading it and for naming it
 * in MissingTokenText.
 */
#include "app/cli/load_conf.h"

#include "tools/files/files.h"

namespace jss::app {

namespace {

constexpr std::string_view kPrefix = "[Загрузка настроек]";

// Fills an empty secret from its file, if one is named.
void ReadSecret(std::string& secret, const std::string& name, tools::logger::RunLog& log) {
  // A secret given directly wins, and its file is then not opened.
  if (!secret.empty() || name.empty()) return;
  tools::files::FileContents file = tools::files::ReadWholeFile(SecretPath(name, log.env()));
  if (file.error) {
    log.LogOutput(file.error->text, kPrefix, true);
    return;
  }
  // Removes a single line feed: "abc\n\n" becomes "abc\n".
  if (file.data.ends_with('\n')) file.data.pop_back();
  secret = std::move(file.data);
}

}  // namespace

std::string SecretPath(const std::string& name, tools::system::Env& env) {
  // An empty variable counts as unset. With it set to /run/x, "token" becomes "/run/x/token",
  // while "/etc/token" is returned unchanged.
  if (const char* credentials = env.GetEnv("CREDENTIALS_DIRECTORY");
      credentials && *credentials && !name.starts_with('/')) {
    return std::string(credentials) + "/" + name;
  }
  return name;
}

std::string MissingTokenText(const config::GlobalConf& g, tools::system::Env& env) {
  const std::string settings =
      g.ConfigFile.empty() ? std::string("файла настроек нет") : "файл настроек " + g.ConfigFile;
  const std::string file =
      g.TokenFile.empty() ? std::string("tokenFile не задан") : "файл " + SecretPath(g.TokenFile, env);
  return "Токена Jira нет: пусты token (" + settings + ", --token) и tokenFile (" + file +
         "); запишите токен в token или в файл tokenFile, в Jira ничего не изменено";
}

void loadConf(config::GlobalConf& cli, tools::logger::RunLog& log) {
  if (cli.ConfigFile.empty() || !tools::files::PathExist(cli.ConfigFile).exists) return;
  config::LoadedConf loaded = config::GetAllConf(cli.ConfigFile);
  if (loaded.error) {
    log.LogOutput(loaded.error->text, kPrefix, true);
    return;
  }
  log.Notice("Глобальные настройки из файла " + cli.ConfigFile + " загружены\n");
  // Put into the loaded record before the assignment below, which would otherwise lose the path.
  loaded.conf.ConfigFile = cli.ConfigFile;
  // A dry run asked for on the command line holds whatever the file says:
  // it is the administrator's safe first test.
  if (cli.DryRun) loaded.conf.DryRun = true;
  // Must precede the ReadSecret calls, which use the secrets and file names of the loaded record.
  cli = loaded.conf;
  ReadSecret(cli.Token, cli.TokenFile, log);
  ReadSecret(cli.SendEmail.Password, cli.SendEmail.PasswordFile, log);
}

}  // namespace jss::app
