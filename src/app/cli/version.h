// The program's version, the one the package and the man page carry (set by
// the build from the project's version). Shown in the run summary and the
// metrics, so that monitoring tells which release made a run.
#pragma once

namespace jss::app {

extern const char kVersion[];

}  // namespace jss::app
