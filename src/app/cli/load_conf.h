// Applying the settings file named on the command line.
#pragma once

#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// When `cli.ConfigFile` names an existing path, replaces the whole of `cli`
// with the file's content (keys the file lacks become empty), keeping only
// ConfigFile and a dry run asked for on the command line, and prints "Глобальные настройки из файла
// <path> загружены". A file that cannot be read or decoded is logged as an error record with the
// prefix "[Загрузка настроек]" and `cli` stays as it was.
//
// Then an empty Token is read from TokenFile, and an empty mail Password
// from PasswordFile, when named: the whole file with one trailing line feed
// removed (systemd's LoadCredential= hands secrets over this way); a
// relative name is looked up in $CREDENTIALS_DIRECTORY when it is set. A file
// that cannot be read is an error record with the same prefix; the secret
// stays empty and the run goes on.
void loadConf(config::GlobalConf& cli, tools::logger::RunLog& log);

}  // namespace jss::app
