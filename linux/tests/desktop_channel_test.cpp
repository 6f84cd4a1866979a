// The Linux desktop channel's "setBackground" and the XDG autostart entry it
// writes, in a temporary XDG_CONFIG_HOME.

#include "linux/channels/desktop_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "base/file_io.h"
#include "base/run_loop.h"
#include "base/testing/temp_dir.h"
#include "linux/session/startup_entry.h"
#include "linux/tests/channel_test_support.h"

namespace sorvane {
namespace {

using linux_testing::AppSide;
using linux_testing::args;

// A write that fails is still a success reply, with ok false in this map. Comparing whole replies
// also catches a wrong type or an extra key.
EncodableValue okMap(bool ok) { return args({{"ok", ok}}); }

// A call goes from app through the in-process messenger to the channel, which replies, passes the
// run flag to the callback and changes the entry file. The tests check those three results: the
// reply, runInBackground and the file below config.
class DesktopChannelTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture's members before it calls SetUp, so the channel exists before
  // the variable is set. The tests therefore rely on the config folder being looked up when a call
  // arrives, not when the channel is made.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::filesystem::path entryFile() const { return config.path() / "autostart" / kAutostartFileName; }
  // A missing file and a failed read both give nullopt, which cannot compare equal to any expected
  // text.
  std::optional<std::string> entryContent() const {
    ReadResult read = readWholeFile(entryFile());
    if (read.status != ReadStatus::ok) return std::nullopt;
    return read.bytes;
  }
  // Written out by hand except for the program path, which goes through quoteExecArgument. The
  // quoting is checked against literal strings in the AutostartEntry tests.
  static std::string expectedEntry() {
    return "[Desktop Entry]\nType=Application\nName=Sorvane\nExec=" +
           quoteExecArgument(runningExecutablePath().native()) + " --background\nX-GNOME-Autostart-enabled=true\n";
  }

  testing_support::TempDir config;
  // The order of declaration matters: the messenger needs the loop, and the channel and app need
  // the messenger. Destruction runs in reverse, so the users go first.
  RunLoop loop;
  InProcessMessenger messenger{loop};
  // A list and not one flag, so that a test can tell one callback from none or several.
  std::vector<bool> runInBackground;
  DesktopChannel channel{messenger.host(), [this](bool run) { runInBackground.push_back(run); }};
  AppSide app{loop, messenger, kDesktopChannelName};
};

TEST_F(DesktopChannelTest, SetBackgroundFollowsItsArgumentRules) {
  struct Case {
    const char* label;
    bool entryBefore;
    EncodableValue arguments;
    bool runInBackground;
    bool entryAfter;
  };
  // runInBackground counts as true unless it is the boolean false. For startWithWindows, being
  // present is what matters: absent leaves the entry alone, the boolean true writes it, and the
  // other values tried here remove it. So the string "true" runs in the background by default and
  // still deletes the entry.
  const Case cases[] = {
      {"no arguments", true, EncodableValue(), true, true},
      {"not a map", false, EncodableValue("false"), true, false},
      {"startWithWindows absent leaves the entry", true, args({{"runInBackground", false}}), false, true},
      {"runInBackground not a boolean", false, args({{"runInBackground", "false"}}), true, false},
      {"startWithWindows true", false, args({{"runInBackground", true}, {"startWithWindows", true}}), true, true},
      {"true again keeps one entry", true, args({{"startWithWindows", true}}), true, true},
      {"startWithWindows false", true, args({{"startWithWindows", false}}), true, false},
      {"false without an entry", false, args({{"startWithWindows", false}}), true, false},
      {"a string removes the entry", true, args({{"startWithWindows", "true"}}), true, false},
      {"null removes the entry", true, args({{"startWithWindows", EncodableValue()}}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing a file that does not exist returns false without throwing, so this also works in
    // the first row, before the autostart folder exists.
    std::filesystem::remove(entryFile());
    if (c.entryBefore) {
      // The result is an error that is false on success, hence ASSERT_FALSE around a write that
      // must work.
      ASSERT_FALSE(writeFileAtomically(entryFile(), expectedEntry()));
    }
    runInBackground.clear();

    EXPECT_EQ(app.call("setBackground", c.arguments), MethodResult::success(okMap(true)));
    // The braces make a vector with one element, so this also checks that the callback ran exactly
    // once for the row.
    EXPECT_EQ(runInBackground, std::vector<bool>{c.runInBackground});
    if (c.entryAfter) {
      EXPECT_EQ(entryContent(), expectedEntry());
    } else {
      EXPECT_FALSE(std::filesystem::exists(entryFile()));
    }
  }
  // An atomic write goes through a temporary file, and none may stay next to the entry.
  EXPECT_FALSE(std::filesystem::exists(entryFile().string() + ".tmp"));
}

TEST_F(DesktopChannelTest, WritesAnEntryThatStartsThisProgramInTheBackground) {
  ASSERT_EQ(app.call("setBackground", args({{"startWithWindows", true}})), MethodResult::success(okMap(true)));
  std::optional<std::string> content = entryContent();
  ASSERT_TRUE(content);
  std::filesystem::path self = runningExecutablePath();
  ASSERT_TRUE(self.is_absolute());
  // Spells out the quotes without quoteExecArgument, so it is independent of expectedEntry. It
  // holds while the test program's own path has no character that quoting changes, such as $ or %.
  EXPECT_NE(content->find("\nExec=\"" + self.native() + "\" --background\n"), std::string::npos) << *content;
  EXPECT_EQ(*content, expectedEntry());
}

TEST_F(DesktopChannelTest, KeepsTheOrderOfChangesSentTogether) {
  // With last false the calls are true, then false, and the file must be gone; with last true they
  // are false, then true, and it must exist. Handling them in the wrong order fails both rounds.
  for (bool last : {false, true}) {
    std::optional<MethodResult> first;
    std::optional<MethodResult> second;
    app.send("setBackground", args({{"startWithWindows", !last}}), first);
    // Sent before the first reply has been awaited, so both changes can be pending together.
    app.send("setBackground", args({{"startWithWindows", last}}), second);
    ASSERT_TRUE(app.waitFor([&] { return first && second; }));
    EXPECT_EQ(*second, MethodResult::success(okMap(true)));
    EXPECT_EQ(std::filesystem::exists(entryFile()), last);
  }
}

TEST_F(DesktopChannelTest, ReportsAnEntryThatCannotBeWritten) {
  // The autostart folder cannot be made below a regular file.
  std::filesystem::path blocker = config.path() / "not-a-folder";
  ASSERT_FALSE(writeFileAtomically(blocker, "x"));
  ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  EXPECT_EQ(app.call("setBackground", args({{"startWithWindows", true}})), MethodResult::success(okMap(false)));
  // The run flag reaches the callback even though the entry could not be written; it is true
  // because the argument was left out.
  EXPECT_EQ(runInBackground, std::vector<bool>{true});
}

TEST_F(DesktopChannelTest, AnswersEveryOtherMethodAsNotImplemented) {
  // The last name differs from the real method only in its capital S, so names must match by case.
  // The arguments would be valid for setBackground, which makes a wrong match show up in
  // runInBackground.
  for (const char* method : {"setShortcut", "setAllowedApps", "setFieldButton", "notify", "setTitleBar", "quit",
                             "listRunningApps", "replaceSelection", "SetBackground"}) {
    EXPECT_EQ(app.call(method, args({{"runInBackground", false}})), MethodResult::notImplemented()) << method;
  }
  EXPECT_TRUE(runInBackground.empty());
}

TEST(AutostartEntry, QuotesTheProgramPathByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* quoted;
  };
  // Two layers of escaping add up. In a$b the quoting puts one backslash before the dollar sign,
  // and the entry file's string escaping doubles it, giving a\\$b; a backslash in the path ends up
  // as four. A percent sign is doubled because it starts a field code in Exec, and a newline
  // becomes a backslash and an n, which keeps the value on one line.
  const Case cases[] = {
      {"/usr/bin/sorvane", R"("/usr/bin/sorvane")"},
      {"/opt/My Apps/sorvane", R"("/opt/My Apps/sorvane")"},
      {"/opt/a$b/sorvane", R"("/opt/a\\$b/sorvane")"},
      {"/opt/a\\b/sorvane", R"("/opt/a\\\\b/sorvane")"},
      {"/opt/\"q\"/sorvane", R"("/opt/\\"q\\"/sorvane")"},
      {"/opt/`x`/sorvane", R"("/opt/\\`x\\`/sorvane")"},
      {"/opt/100%/sorvane", R"("/opt/100%%/sorvane")"},
      {"/opt/new\nline/sorvane", R"("/opt/new\nline/sorvane")"},
      {"/opt/caf\xc3\xa9/sorvane", "\"/opt/caf\xc3\xa9/sorvane\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoteExecArgument(c.path), c.quoted) << c.path;
    std::optional<std::string> entry = autostartEntry(c.path);
    ASSERT_TRUE(entry) << c.path;
    EXPECT_NE(entry->find(std::string("\nExec=") + c.quoted + " --background\n"), std::string::npos);
  }
  // Refused are an empty path, relative paths, a byte that is not valid UTF-8 and a control
  // character. The newline accepted above is an exception among control characters.
  for (const char* refused : {"", "sorvane", "bin/sorvane", "/opt/\xff/sorvane", "/opt/bell\a/sorvane"}) {
    EXPECT_FALSE(autostartEntry(refused)) << refused;
  }
}

TEST(AutostartEntry, LivesInTheXdgConfigFolder) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(autostartFolder(), std::filesystem::path("/cfg/autostart"));
  // A relative value is to be ignored.
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);
  EXPECT_EQ(autostartFolder(), std::filesystem::path("/home/someone/.config/autostart"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostartFolder(), std::filesystem::path("/home/someone/.config/autostart"));
}

}  // namespace
}  // namespace sorvane
