#include "app/entry.h"
#include "app/live_operations.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"
#include "tools/system/process.h"

int main(int argc, char** argv) {
  jss::tools::system::PrepareProcess();
  return jss::app::RunMain(argc, argv, jss::tools::system::Env::Default(),
                           jss::tools::logger::LogFolder,
                           [](jss::tools::logger::Logger& log, jss::atlassian::RequestPacer& pacer) {
                             return std::make_unique<jss::app::LiveOperations>(log, pacer);
                           });
}
