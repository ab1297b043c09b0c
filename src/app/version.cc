#include "app/version.h"

namespace jss::app {

const char kVersion[] = JSS_VERSION;

}  // namespace jss::app
