/*
 * Checks the helpers that handle addresses, system texts and command lines, mostly with tables of
 * input and expected output. The address tests build on each other: strict parsing comes first,
 * then the server base made from a parsed origin, then the rule for which servers may be used. The
 * device tests feed fixed texts to the cleaning functions and then check that this machine's real
 * values keep the same limits.
 */
#include <gtest/gtest.h>

#include "app/services/app_info.h"
#include "app/services/command_line_quoting.h"
#include "app/services/uri.h"
#include "base/utf.h"

namespace sorvane {
namespace {

struct ParseCase {
  const char* text;
  const char* scheme;
  const char* host;
  std::optional<std::uint16_t> port;
  const char* path;
};

TEST(Uri, ParsesTheParts) {
  // Scheme and host come out in lower case, while the path keeps its case and its percent escapes.
  // A user name and password are not part of the host, an IPv6 host keeps its brackets, and a port
  // appears just when it is written out.
  const ParseCase cases[] = {
      {"https://example.test", "https", "example.test", std::nullopt, ""},
      {"HTTPS://Example.TEST:8443/A/b?x=1#Top", "https", "example.test", 8443, "/A/b"},
      {"http://127.0.0.1:8765/", "http", "127.0.0.1", 8765, "/"},
      {"http://[::1]:80/x", "http", "[::1]", 80, "/x"},
      {"http://user:pw@localhost/", "http", "localhost", std::nullopt, "/"},
      {"mailto:someone@example.test", "mailto", "", std::nullopt, "someone@example.test"},
      {"file:///C:/Users/a.txt", "file", "", std::nullopt, "/C:/Users/a.txt"},
      {"https://example.test/a%20b;c=d", "https", "example.test", std::nullopt, "/a%20b;c=d"},
  };
  for (const ParseCase& c : cases) {
    std::optional<Uri> uri = Uri::parse(c.text);
    ASSERT_TRUE(uri) << c.text;
    EXPECT_EQ(uri->scheme(), c.scheme) << c.text;
    EXPECT_EQ(uri->host(), c.host) << c.text;
    EXPECT_EQ(uri->port(), c.port) << c.text;
    EXPECT_EQ(uri->path(), c.path) << c.text;
  }
  std::optional<Uri> full = Uri::parse("https://example.test/a?b=c&d=%2F#frag");
  ASSERT_TRUE(full);
  // The escape %2F stays as written, so toString() can give back the same text.
  EXPECT_EQ(full->query(), "b=c&d=%2F");
  EXPECT_EQ(full->fragment(), "frag");
  EXPECT_EQ(full->toString(), "https://example.test/a?b=c&d=%2F#frag");
}

TEST(Uri, RefusesTextThatIsNotAStrictAbsoluteUri) {
  // Parsing refuses instead of repairing: spaces and non-ASCII letters must arrive escaped, an
  // escape needs two hex digits, and a port must fit 16 bits, which 99999 does not.
  for (const char* text : {"", "example.test/path", "/relative", "1http://x", "ht tp://x", "https://exa mple.test/",
                           "https://example.test/a b", "https://example.test/\"quoted\"", "https://example.test/\x01",
                           "https://example.test/<script>", "https://example.test:99999/", "https://example.test:8a/",
                           "https://example.test/%zz", "https://example.test/%4", "https://[::1/", "https://[]/",
                           "https://example.test/#a#b", "https://example.test/caf\xc3\xa9", "https://ex{ample}.test/"}) {
    EXPECT_EQ(Uri::parse(text), std::nullopt) << text;
  }
}

TEST(SorvaneServer, GivesEveryOriginAPathEndingInSlash) {
  // Resolving a relative path replaces what follows the last slash of the base, so "/base" has to
  // become "/base/" to be kept.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.test", "https://api.example.test/"},
      {"https://api.example.test/", "https://api.example.test/"},
      {"https://api.example.test/base", "https://api.example.test/base/"},
      {"http://127.0.0.1:8765/v/", "http://127.0.0.1:8765/v/"},
  };
  for (const auto& [origin, expected] : cases) {
    std::optional<Uri> base = serverBaseFrom(origin);
    ASSERT_TRUE(base) << origin;
    EXPECT_EQ(base->toString(), expected) << origin;
  }
  EXPECT_EQ(serverBaseFrom("https://api.example.test")->path(), "/");
  EXPECT_EQ(serverBaseFrom("not a uri"), std::nullopt);
  EXPECT_TRUE(sorvaneServer().path().ends_with('/'));
  EXPECT_TRUE(sorvaneServer().scheme() == "https" || sorvaneServer().scheme() == "http");
}

TEST(IsAllowedServer, TrustsHttpsAndPlainHttpOnlyToThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://downloads.example.test/setup.exe", true},
      {"HTTPS://downloads.example.test/", true},
      {"http://127.0.0.1:8765/setup.exe", true},
      {"http://localhost/setup.exe", true},
      {"http://LOCALHOST:99/", true},
      {"http://downloads.example.test/setup.exe", false},
      {"http://127.0.0.2/", false},
      {"http://localhost.example.test/", false},
      {"http://[::1]/", false},
      {"ftp://127.0.0.1/setup.exe", false},
      {"file:///C:/setup.exe", false},
  };
  for (const auto& [text, allowed] : cases) {
    std::optional<Uri> uri = Uri::parse(text);
    ASSERT_TRUE(uri) << text;
    EXPECT_EQ(isAllowedServer(*uri), allowed) << text;
  }
}

TEST(AppInfo, CleansTheSystemTextsForDeviceNameAndOsDescription) {
  EXPECT_EQ(cleanDeviceName("  DESKTOP-42\n", "Windows PC"), "DESKTOP-42");
  EXPECT_EQ(cleanDeviceName(" \t ", "Windows PC"), "Windows PC");
  EXPECT_EQ(cleanDeviceName("", "Linux PC"), "Linux PC");

  EXPECT_EQ(cleanOsDescription(R"("Windows 10 Pro" 10.0 (Build 19045))"), "Windows 10 Pro 10.0 (Build 19045)");
  EXPECT_EQ(cleanOsDescription(R"(  " spaced "  )"), "spaced");
  std::string longText(150, 'v');
  EXPECT_EQ(cleanOsDescription(longText), std::string(100, 'v'));
  // Cut by UTF-16 units, and never through a character.
  std::string accented;
  // Sixty of these letters are 120 bytes in UTF-8 but 60 UTF-16 units, so a limit counted in bytes
  // would wrongly cut them.
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  EXPECT_EQ(utf16Length(cleanOsDescription(accented)), 60u);
  // The emoji takes two units, which makes 101. Cutting at 100 would split it, so it is dropped
  // whole and 99 letters remain.
  std::string emoji = std::string(99, 'a') + "\U0001F600";
  EXPECT_EQ(cleanOsDescription(emoji), std::string(99, 'a'));
}

TEST(AppInfo, DescribesThisMachineWithinTheLimits) {
  std::string name = deviceName();
  EXPECT_FALSE(name.empty());
  // Cleaning the name a second time changes nothing, which shows it was already cleaned.
  EXPECT_EQ(name, cleanDeviceName(name, "unused"));
  std::string os = osDescription();
  EXPECT_FALSE(os.empty());
  EXPECT_LE(utf16Length(os), 100u);
  EXPECT_EQ(os.find('"'), std::string::npos);
  EXPECT_EQ(appVersion, "1.2.0");
}

TEST(QuoteCommandLineArgument, QuotesOnlyWhatWouldSplitAndEscapesQuotesAndTrailingBackslashes) {
  // Backslashes are doubled only in front of a quote, including the closing one. In a\\"b c the
  // two before the quote become four, plus one to escape the quote, while the one in a\b c stays
  // single. Empty text needs quotes, or the argument would vanish.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.test/a?b=c&d", "https://example.test/a?b=c&d"},
      {"C:\\Windows\\System32\\rundll32.exe", "C:\\Windows\\System32\\rundll32.exe"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\\"b c", "\"a\\\\\\\\\\\"b c\""},
      {"a\\b c", "\"a\\b c\""},
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(quoteCommandLineArgument(argument), expected) << argument;
}

}  // namespace
}  // namespace sorvane
