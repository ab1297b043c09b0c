#include "app/load_conf.h"

#include "tools/files/files.h"

namespace jss::app {

void loadConf(config::GlobalConf& cli, tools::logger::RunLog& log) {
  if (cli.ConfigFile.empty() || !tools::files::PathExist(cli.ConfigFile).exists) return;
  config::LoadedConf loaded = config::GetAllConf(cli.ConfigFile);
  if (loaded.error) {
    log.LogOutput(loaded.error->text, "[Загрузка настроек]", true);
    return;
  }
  log.env().WriteStdout("Глобальные настройки из файла " + cli.ConfigFile + " загружены\n");
  loaded.conf.ConfigFile = cli.ConfigFile;
  cli = loaded.conf;
}

}  // namespace jss::app
