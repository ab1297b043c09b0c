#include "app/entry.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"

int main(int argc, char** argv) {
  return jss::app::RunMain(argc, argv, jss::tools::system::Env::Default(),
                           jss::tools::logger::LogFolder);
}
