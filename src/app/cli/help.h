// The automatic help texts.
//
// Layout: "Usage: ..." line; "Flags:" with one row per option (short form,
// long form, placeholder) and its help text in a second column; for the
// program, "Commands:" and the closing "Run ..." line. Help texts wrap to
// `width` columns; a row whose left part is too wide for the first column
// puts its help text on the next line.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace jss::app {

// Width used when standard output is not a terminal.
inline constexpr int kDefaultHelpWidth = 80;

std::string ProgramHelp(std::string_view program, int width);

std::string CommandHelp(std::string_view program, const config::SectionSpec& command, int width);

}  // namespace jss::app
