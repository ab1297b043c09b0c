#include "app/cli/load_conf.h"

#include "tools/files/files.h"

namespace jss::app {

namespace {

constexpr std::string_view kPrefix = "[Загрузка настроек]";

// Fills an empty secret from its file, if one is named. A relative name is
// a systemd credential of the service when systemd says where they are, so
// that a manual run and the service read the same settings file.
void ReadSecret(std::string& secret, const std::string& name, tools::logger::RunLog& log) {
  if (!secret.empty() || name.empty()) return;
  std::string path = name;
  if (const char* credentials = log.env().GetEnv("CREDENTIALS_DIRECTORY");
      credentials && *credentials && !name.starts_with('/')) {
    path = std::string(credentials) + "/" + name;
  }
  tools::files::FileContents file = tools::files::ReadWholeFile(path);
  if (file.error) {
    log.LogOutput(file.error->text, kPrefix, true);
    return;
  }
  if (file.data.ends_with('\n')) file.data.pop_back();
  secret = std::move(file.data);
}

}  // namespace

void loadConf(config::GlobalConf& cli, tools::logger::RunLog& log) {
  if (cli.ConfigFile.empty() || !tools::files::PathExist(cli.ConfigFile).exists) return;
  config::LoadedConf loaded = config::GetAllConf(cli.ConfigFile);
  if (loaded.error) {
    log.LogOutput(loaded.error->text, kPrefix, true);
    return;
  }
  log.Notice("Глобальные настройки из файла " + cli.ConfigFile + " загружены\n");
  loaded.conf.ConfigFile = cli.ConfigFile;
  // A dry run asked for on the command line holds whatever the file says:
  // it is the administrator's safe first test.
  if (cli.DryRun) loaded.conf.DryRun = true;
  cli = loaded.conf;
  ReadSecret(cli.Token, cli.TokenFile, log);
  ReadSecret(cli.SendEmail.Password, cli.SendEmail.PasswordFile, log);
}

}  // namespace jss::app
