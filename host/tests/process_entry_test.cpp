/*
 * Checks the helpers that read the process's command line and the window message shared between
 * its instances. The two switch readers search the raw text, so a switch counts even inside a
 * quoted argument, while appArguments splits the line first and converts each argument to UTF-8.
 * Most tests are tables of a command line and its result.
 */
#include "host/main/process_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

TEST(PopupHostSwitch, ReadsTheDecimalNumberAfterTheSwitch) {
  struct Case {
    const wchar_t* commandLine;
    std::uint64_t expected;
  };
  // Zero stands for both "no switch" and "no usable number". Digits are read up to the first other
  // character, so "77abc" gives 77; leading zeros don't make the number octal, the first of two
  // switches wins, and a number too large stops at the 64-bit maximum.
  const Case cases[] = {
      {L"", 0},
      {L"--background", 0},
      {L"--popup-host=0", 0},
      {L"--popup-host=", 0},
      {L"--popup-host=x12", 0},
      {L"--popup-host=-12", 0},
      {L"--popup-host=12345", 12345},
      {L"--popup-host=0042", 42},
      {L"--popup-host=77abc", 77},
      {L"--popup-host=9 --popup-host=5", 9},
      {L"a \"--popup-host=31\" b", 31},  // inside a quoted argument
      {L"--popup-host=99999999999999999999999", std::numeric_limits<std::uint64_t>::max()},
      {L"--POPUP-HOST=5", 0},  // case-sensitive
      {L"--popup-host 5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(popupHostWindowSwitch(c.commandLine), c.expected) << c.commandLine;
}

TEST(BackgroundSwitch, CountsWhereverItAppearsInTheRawCommandLine) {
  struct Case {
    const wchar_t* commandLine;
    bool expected;
  };
  const Case cases[] = {
      {L"--background", true},
      {L"--updated --background", true},
      {L"\"x--backgroundy\"", true},
      {L"--popup-host=0--background", true},
      {L"--Background", false},
      {L"-background", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasBackgroundSwitch(c.commandLine), c.expected) << c.commandLine;
}

TEST(AppArguments, SplitsByTheWindowsRulesWithoutTheProgram) {
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::string> expected;
  };
  // In the fourth row \" is a literal quote, while \\" is one backslash followed by an opening
  // quote, which keeps "c d" together.
  const Case cases[] = {
      {L"C:\\Sorvane\\sorvane.exe", {}},
      {L"\"C:\\Program Files\\Sorvane\\sorvane.exe\" --background --updated", {"--background", "--updated"}},
      {L"sorvane.exe \"two words\" \"\" x", {"two words", "", "x"}},
      {L"sorvane.exe a\\\"b \\\\\"c d\"", {"a\"b", "\\c d"}},
      {L"sorvane.exe caf\u00e9 \U0001F600", {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}},
  };
  for (const Case& c : cases) EXPECT_EQ(appArguments(c.commandLine), c.expected) << c.commandLine;
}

TEST(AppArguments, GivesAnEmptyStringForAnArgumentWithAnUnpairedSurrogate) {
  std::wstring commandLine = L"sorvane.exe first ";
  // Half of a surrogate pair has no UTF-8 form. The argument keeps its place as an empty string,
  // so "last" is still the third.
  commandLine += static_cast<wchar_t>(0xD800);
  commandLine += L"x last";
  EXPECT_EQ(appArguments(commandLine.c_str()), (std::vector<std::string>{"first", "", "last"}));
}

TEST(AppArguments, ConvertsAtMostTheFirst32767UnitsOfAnArgument) {
  std::wstring commandLine = L"sorvane.exe " + std::wstring(40000, L'a') + L" b";
  std::vector<std::string> arguments = appArguments(commandLine.c_str());
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], std::string(32767, 'a'));
  EXPECT_EQ(arguments[1], "b");
}

TEST(ShowMainWindowMessage, IsTheRegisteredMessageAndTheSameFromEveryThread) {
  // Each thread writes only its own element, so no lock is needed, and the joins come before the
  // reads.
  std::vector<UINT> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = showMainWindowMessage(); });
  for (std::thread& t : threads) t.join();
  UINT registered = ::RegisterWindowMessageW(L"Sorvane.ShowMainWindow");
  // Registered messages start at 0xC000; a failed registration gives 0 and would fail here.
  EXPECT_GE(registered, 0xC000u);
  for (UINT message : seen) EXPECT_EQ(message, registered);
  EXPECT_EQ(showMainWindowMessage(), registered);
}

}  // namespace
}  // namespace sorvane
