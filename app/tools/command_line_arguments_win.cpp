#include <windows.h>
#include <shellapi.h>

#include "app/tools/command_line_arguments.h"
#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane {

// argv holds the arguments in the ANSI code page; the UTF-16 command line
// keeps every character.
std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  win::UniqueLocalMemory owner(reinterpret_cast<HLOCAL>(wide));
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i) arguments.push_back(narrow(wide[i]));
  return arguments;
}

}  // namespace sorvane
