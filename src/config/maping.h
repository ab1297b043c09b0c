// The built-in table from department identifier (a GUID as the personnel
// system writes it, upper case) to the Jira group its staff join.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "config/config.h"

namespace jss::config {

// Fixed before main() runs; looked up by the exact GUID text.
extern const std::map<std::string, std::string, std::less<>> DepartmentsJira;

// The table a run goes by: the built-in one with the settings file's
// `departments` over it (the file's group wins for a GUID both name).
TextMapping DepartmentsOf(const GlobalConf& g);

}  // namespace jss::config
