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
#include "engine/key_surface.h"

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

class KeysOnly final : public KeyInputSurface {
 public:
  EventStream<ViewKeyPress>& keyPresses() override { return keys; }
  void press(ViewKeyPress::Key key, bool control = false) { keys.emit({key, control}); }

 private:
  EventStream<ViewKeyPress> keys;
};

// An engine without screens that passes on its keys gets a stand-in card:
// each new opening is shown at one height, Escape and Ctrl+Enter do what
// the card's keys do, and nothing happens without an opening.
TEST_F(RunPopupTest, AnEngineWithoutACardGetsAStandInThatShowsEachOpeningAndAnswersTheCardsKeys) {
  TempAppData appData;
  writeText(appData.settingsFile(), R"({"themeMode": "dark"})");
  KeysOnly keys;
  context.surface = &keys;
  std::unique_ptr<RunningPopup> popup = start();

  keys.press(ViewKeyPress::Key::escape);
  loop.runUntilIdle();
  EXPECT_EQ(host.methods(), std::vector<std::string>{"ready"});

  open(openArguments("Some text"));
  std::vector<PopupTestHost::Call> shows = host.callsOf("show");
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].arguments, EncodableValue(EncodableMap{{EncodableValue("height"), EncodableValue(260.0)},
                                                             {EncodableValue("dark"), EncodableValue(true)}}));

  // Signed out, so nothing can be accepted: Ctrl+Enter sends nothing, and a
  // plain Enter is not the card's key at all.
  keys.press(ViewKeyPress::Key::enter, true);
  keys.press(ViewKeyPress::Key::enter);
  loop.runUntilIdle();
  EXPECT_TRUE(host.callsOf("accept").empty());

  keys.press(ViewKeyPress::Key::escape);
  loop.runUntilIdle();
  EXPECT_EQ(host.callsOf("dismiss").size(), 1u);
  EXPECT_FALSE(popup->controller().request());

  // A later change of the same opening shows nothing more; the next one does.
  open(openArguments("More text"));
  EXPECT_EQ(host.callsOf("show").size(), 2u);
}

TEST_F(RunPopupTest, AnEngineThatPassesOnNoKeysGetsNoStandIn) {
  TempAppData appData;
  std::unique_ptr<RunningPopup> popup = start();
  open(openArguments("Some text"));
  EXPECT_TRUE(host.callsOf("show").empty());
}

}  // namespace
}  // namespace sorvane
