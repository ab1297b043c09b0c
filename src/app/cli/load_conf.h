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

// Where the secret file `name` (tokenFile, passwordFile) is read: a relative
// name is a systemd credential of the service when systemd says where they
// are, so that a manual run and the service read the same settings file.
std::string SecretPath(const std::string& name, tools::system::Env& env);

// What a reconciling run whose token is empty after every source ends with,
// before any request: where the token was looked for, and what to do.
std::string MissingTokenText(const config::GlobalConf& g, tools::system::Env& env);

}  // namespace jss::app
