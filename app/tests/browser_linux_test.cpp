/*
 * Runs openInBrowser against a script planted as xdg-open, so that what reaches the opener can be
 * read back from a file. The open helper parses a text and drives the call to its end on a test
 * loop; the script's record then shows the arguments, and its exit code decides the result. A
 * FakeOpener has to exist before open is called, because its constructor is what changes PATH.
 */
#include <gtest/gtest.h>

#include "app/services/browser.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

using testing_support::finish;
using testing_support::readText;
using testing_support::writeText;

// A stand-in xdg-open first on PATH that records its arguments, one a line,
// and exits with the given code.
class FakeOpener {
 public:
  explicit FakeOpener(int exitCode) {
    std::filesystem::path script = folder_.path() / "xdg-open";
    // The redirection creates the record even for a start without arguments, so ran() needs no
    // more than the file's existence.
    writeText(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + testing_support::utf8(record()) +
                          "'\nexit " + std::to_string(exitCode) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    environment_.set("PATH", testing_support::utf8(folder_.path()) + ":/usr/bin:/bin");
  }

  std::filesystem::path record() const { return folder_.path() / "opened.txt"; }
  bool ran() const { return std::filesystem::exists(record()); }

 private:
  testing_support::TempDir folder_;
  testing_support::ScopedEnvironment environment_;
};

bool open(TestLoop& loop, const char* text) {
  std::optional<Uri> uri = Uri::parse(text);
  // Throwing keeps a mistyped address from passing as a refusal.
  if (!uri) throw std::invalid_argument(text);
  Task<bool> opening = openInBrowser(*uri);
  return finish(loop, opening);
}

TEST(OpenInBrowserLinux, RefusesSchemesOtherThanWebPagesWithoutStartingAnything) {
  TestLoop loop;
  FakeOpener opener(0);
  for (const char* text : {"mailto:someone@example.test", "file:///etc/passwd", "ftp://127.0.0.1/x",
                           "javascript:alert(1)", "sorvane://settings"}) {
    EXPECT_FALSE(open(loop, text)) << text;
    EXPECT_FALSE(opener.ran()) << text;
  }
}

TEST(OpenInBrowserLinux, PassesTheUriAsOneArgumentWithoutAShell) {
  TestLoop loop;
  FakeOpener opener(0);
  const char* tricky = "https://127.0.0.1/a;echo$(id)&touch%20x?q='x'*#$HOME";
  EXPECT_TRUE(open(loop, tricky));
  // A single newline at the end proves one argument, as two would give two lines.
  EXPECT_EQ(readText(opener.record()), std::string(tricky) + "\n");
}

TEST(OpenInBrowserLinux, IsTrueOnlyWhenTheOpenerEndsWithExitCodeZero) {
  for (const auto& [exitCode, expected] : {std::pair{0, true}, std::pair{1, false}, std::pair{4, false}}) {
    // A new opener for each code, so that ran() cannot see an earlier round's record.
    TestLoop loop;
    FakeOpener opener(exitCode);
    EXPECT_EQ(open(loop, "http://127.0.0.1:8765/dashboard"), expected) << exitCode;
    EXPECT_TRUE(opener.ran());
  }
}

TEST(OpenInBrowserLinux, IsFalseWhenTheOpenerCannotBeStarted) {
  TestLoop loop;
  testing_support::TempDir empty;
  testing_support::ScopedEnvironment environment;
  // PATH is one empty folder, so the lookup of xdg-open fails.
  environment.set("PATH", testing_support::utf8(empty.path()));
  EXPECT_FALSE(open(loop, "https://127.0.0.1/"));
}

}  // namespace
}  // namespace sorvane
