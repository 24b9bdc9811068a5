// The process arguments as the one command-line string the engine reads.
#pragma once

#include <string>

// Joins the arguments (UTF-8) into a UTF-16 command line, separated by blanks and quoted so that
// CmdLine gives each argument back unchanged.
std::u16string BuildCommandLine(int argc, const char* const* argv);

// Quotes one argument for such a command line.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);
