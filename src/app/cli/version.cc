/*
 * Gives the build's JSS_VERSION string a single definition for the program.
 */
#include "app/cli/version.h"

namespace jss::app {

const char kVersion[] = JSS_VERSION;

}  // namespace jss::app
