// The built-in table from department identifier (a GUID as the personnel
// system writes it, upper case) to the Jira group its staff join.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace jss::config {

// Fixed before main() runs; looked up by the exact GUID text.
extern const std::map<std::string, std::string, std::less<>> DepartmentsJira;

}  // namespace jss::config
