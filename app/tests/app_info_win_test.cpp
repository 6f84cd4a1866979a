/*
 * Pins the Windows names and proves the command-line quoting by a round trip: the argument is
 * quoted, split again by CommandLineToArgvW and compared with the original.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "app/services/app_info.h"
#include "app/services/command_line_quoting.h"
#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane {
namespace {

TEST(AppInfoWindows, NamesWindowsInTheUserAgent) {
  EXPECT_EQ(platformName(), "Windows");
  EXPECT_EQ(userAgent(), "Sorvane-Windows/1.2.0");
  EXPECT_EQ(platform::fallbackDeviceName(), "Windows PC");
}

TEST(QuoteCommandLineArgument, ReadsBackAsTheSameSingleArgumentThroughCommandLineToArgvW) {
  for (const char* argument : {"https://example.test/a?b=c&d=%22", "", "two words", "say \"hi\"", "C:\\Program Files\\",
                               "a\\\\\"b c", "ends with quote\"", "\\\\server\\share\\x y\\"}) {
    std::wstring commandLine = L"program.exe " + widen(quoteCommandLineArgument(argument)) + L" next";
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &count);
    // The array is a single block to be released with LocalFree, so it gets its owner before an
    // assertion can return.
    win::UniqueLocalMemory owner(reinterpret_cast<HLOCAL>(argv));
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 3) << argument;
    EXPECT_EQ(narrow(argv[1]), argument);
    EXPECT_EQ(narrow(argv[2]), "next");
  }
}

}  // namespace
}  // namespace sorvane
