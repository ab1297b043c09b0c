/*
 * Replaces the settings with those of the settings file, then fills secrets still empty from the
 * files named for them. A failure is logged and leaves the setting as it was.
 */
#include "app/load_conf.h"

#include "tools/files/files.h"

namespace jss::app {

namespace {

constexpr std::string_view kPrefix = "[Загрузка настроек]";

// Fills an empty secret from its file, if one is named.
void ReadSecret(std::string& secret, const std::string& path, tools::logger::RunLog& log) {
  // A secret given directly wins over its file.
  if (!secret.empty() || path.empty()) return;
  tools::files::FileContents file = tools::files::ReadWholeFile(path);
  if (file.error) {
    log.LogOutput(file.error->text, kPrefix, true);
    return;
  }
  // Drops one newline only: "abc\n\n" keeps the first.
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
  log.env().WriteStdout("Глобальные настройки из файла " + cli.ConfigFile + " загружены\n");
  // The next assignment overwrites the whole of cli, so the path is carried over first.
  loaded.conf.ConfigFile = cli.ConfigFile;
  cli = loaded.conf;
  ReadSecret(cli.Token, cli.TokenFile, log);
  ReadSecret(cli.SendEmail.Password, cli.SendEmail.PasswordFile, log);
}

}  // namespace jss::app
