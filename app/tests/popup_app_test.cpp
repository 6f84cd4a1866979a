// The popup process's start-up: what it builds, what it tells the host, and
// how it treats the user's settings file.
#include "app/popup/popup_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/app_info.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/popup_test_host.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/testing/test_loop.h"
#include "engine/entry_point.h"

namespace sorvane {
namespace {

using testing_support::CredentialsTestHost;
using testing_support::openArguments;
using testing_support::PopupTestHost;
using testing_support::readText;
using testing_support::ScopedEnvironment;
using testing_support::TempAppData;
using testing_support::writeText;

class RunPopupTest : public testing::Test {
 protected:
  std::unique_ptr<RunningPopup> start() {
    std::unique_ptr<RunningPopup> popup = runPopup(context);
    loop.runUntilIdle();
    return popup;
  }

  void open(const EncodableValue& arguments) {
    host.open(arguments);
    loop.runUntilIdle();
  }

  TestLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsTestHost credentials{messenger.host()};
  PopupTestHost host{messenger.host()};
  EventStream<EngineLifecycle> lifecycle;
  EngineContext context{loop, messenger.app(), {"--popup-host=1234"}, lifecycle};
};

TEST_F(RunPopupTest, TellsTheHostItIsReadyAndReadsTheSettingsFileAtEachOpeningWithoutWritingIt) {
  TempAppData appData;
  const std::string saved = R"({
  "historyEnabled": true,
  "translateLanguage": "German",
  "popupAction": "shorter",
  "accentColor": "teal"
})";
  writeText(appData.settingsFile(), saved);

  std::unique_ptr<RunningPopup> popup = start();
  EXPECT_EQ(host.methods(), std::vector<std::string>{"ready"});
  EXPECT_FALSE(popup->controller().request());

  open(openArguments("Some text"));
  ASSERT_TRUE(popup->controller().request());
  EXPECT_EQ(popup->settings().translateLanguage(), "German");
  EXPECT_EQ(popup->settings().popupAction(), WritingAction::shorter);
  EXPECT_EQ(popup->controller().defaultAction(), WritingAction::shorter);
  EXPECT_TRUE(popup->settings().historyEnabled());
  EXPECT_EQ(popup->settings().storageError(), std::nullopt);
  // Signed out (nothing stored): shown, not sent.
  EXPECT_EQ(popup->account().status(), AccountStatus::signedOut);
  EXPECT_EQ(credentials.callsOf("read").size(), 1u);

  // A language chosen in the card stays in this process.
  Task<void> running = popup->controller().run(WritingAction::translate, std::nullopt, "French");
  loop.runUntilIdle();
  ASSERT_TRUE(running.done());
  running.await_resume();
  EXPECT_EQ(popup->settings().translateLanguage(), "French");
  EXPECT_EQ(readText(appData.settingsFile()), saved);

  // The main process changed the file: the next opening sees it.
  writeText(appData.settingsFile(), R"({"translateLanguage": "Dutch", "popupAction": "fixGrammar"})");
  open(openArguments("More text"));
  EXPECT_EQ(popup->settings().translateLanguage(), "Dutch");
  EXPECT_EQ(popup->controller().defaultAction(), WritingAction::fixGrammar);
  EXPECT_EQ(popup->controller().openCount(), 2u);
  EXPECT_EQ(credentials.callsOf("read").size(), 2u);
}

TEST_F(RunPopupTest, RunsOnDefaultSettingsWithoutAnAppFolder) {
  ScopedEnvironment environment;
  environment.unset("APPDATA");
  std::unique_ptr<RunningPopup> popup = start();
  EXPECT_EQ(host.methods(), std::vector<std::string>{"ready"});

  open(openArguments("Some text"));
  ASSERT_TRUE(popup->controller().request());
  EXPECT_EQ(popup->settings().translateLanguage(), "English");
  EXPECT_EQ(popup->controller().defaultAction(), WritingAction::rewrite);
  EXPECT_FALSE(popup->settings().historyEnabled());
}

TEST_F(RunPopupTest, StopsAnsweringThePopupChannelWhenTheModuleEnds) {
  TempAppData appData;
  std::unique_ptr<RunningPopup> popup = start();
  popup.reset();
  host.closed();
  loop.runUntilIdle();
  ASSERT_EQ(host.appReplies().size(), 1u);
  EXPECT_TRUE(host.appReplies()[0].isNotImplemented());
}

}  // namespace
}  // namespace sorvane
