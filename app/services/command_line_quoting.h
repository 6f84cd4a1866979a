#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// Quotes one argument of a Windows command line so that CommandLineToArgvW
// (and the C runtime's parser) read it back as exactly this one argument.
// Arguments without white space or quotes are left as they are, because some
// programs (rundll32 among them) read the raw rest of their command line.
std::string quoteCommandLineArgument(std::string_view argument);

}  // namespace sorvane
