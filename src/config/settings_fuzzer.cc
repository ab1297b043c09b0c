// libFuzzer target: settings-file decoding. A document either decodes into
// a record, or fails with the file's error text and leaves the record empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss::config;
  const LoadedConf loaded =
      DecodeConf(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.yaml");
  if (loaded.error) {
    if (!loaded.error->text.starts_with("в файле \"fuzz.yaml\": yaml: ")) std::abort();
    if (!(loaded.conf == GlobalConf{})) std::abort();
  } else if (!loaded.conf.ConfigFile.empty()) {
    std::abort();  // the settings file's own path never comes from the file
  }
  return 0;
}
