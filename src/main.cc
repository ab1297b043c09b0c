/*
 * Hands RunMain the default environment, log folder, stop signals and a factory for the live
 * services; its result becomes the exit status.
 */
#include "app/cli/entry.h"
#include "app/run/live_services.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"
#include "tools/system/process.h"
#include "tools/system/stop_signals.h"

int main(int argc, char** argv) {
  jss::tools::system::PrepareProcess();
  // A local of main, so it outlives the RunMain call that gets its address.
  jss::tools::system::ProcessStopSignals signals;
  return jss::app::RunMain(
      argc, argv, jss::tools::system::Env::Default(), jss::tools::logger::LogFolder,
      [](const jss::config::GlobalConf& g, jss::tools::logger::Logger& log,
         jss::app::RunShared& shared) {
        return std::make_unique<jss::app::LiveServices>(g, log, shared);
      },
      &signals);
}
