// The popup card on the Qt engine, as the popup host process runs it: the
// real "popupMain" module in a QtViewController's window, the test playing
// the host's side of "tolvik/popup" and "tolvik/credentials" in process,
// and the real sorvane-service (started around this program by
// with_service.sh) writing the suggestions.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/popup/popup_card_screens.h"
#include "app/services/app_info.h"
#include "app/services/sorvane_api.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/popup_test_host.h"
#include "app/tests/test_support.h"
#include "app/ui/tests/ui_test_rig.h"
#include "base/http_client.h"
#include "base/json.h"
#include "engine/qt/qt_event_loop.h"
#include "engine/qt/qt_view_controller.h"

namespace sorvane {
namespace {

using testing_support::CredentialsTestHost;
using testing_support::findItem;
using testing_support::openArguments;
using testing_support::PopupTestHost;
using testing_support::TempAppData;
using testing_support::writeText;

// Only there so that a broken path fails the test instead of hanging it.
constexpr Millis kGuard{20'000};
// SetUp registers this value with the service and start() stores it as the sign-in. The two must
// stay equal, or the card's write requests would no longer belong to a known session.
constexpr char kToken[] = "session-token-for-the-popup-card-test";
// The window the test gives the card: the card's width, and taller than
// any card, so that whatever it draws below its reported height shows.
constexpr int kWindowWidth = 440;
// The drawing check takes its background colour from the window's bottom row, so a card as tall as
// this would leave it nothing to compare with. Raise the number if a card ever comes near it.
constexpr int kWindowHeight = 620;

// A test calls start() once, then open() for each popup opening, then waits for a part of the card
// by its object name. The waits run the event loop, so the card, both channel hosts and the HTTP
// client make progress inside them. Calls the card sent to its host are kept by host_ and looked
// up by method name.
class PopupCardTest : public testing::Test {
 protected:
  // GoogleTest runs this before it builds the first fixture object, so the GUI application already
  // exists when loop_ and the view are made.
  static void SetUpTestSuite() { testing_support::ensureGuiApplication(); }

  // A fatal assertion in here keeps the test body from running, so a missing service gives one
  // clear message instead of a string of timeouts.
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "run through base/tests/with_service.sh (ctest -R UiPopupCard does)";
    origin_ = origin;
    base_ = *Uri::parse(origin_);
    // One service process serves all the tests in this program. The reset has to come before the
    // session is registered, and it lets tests compare writeRequests() with exact counts.
    ASSERT_EQ(control("POST", "test/reset"), 204);
    Json session{{"token", kToken}, {"name", "Ada"}, {"email", "ada@example.com"}};
    ASSERT_EQ(control("POST", "test/session", &session), 200);
  }

  // Both hosts are attached to the view's messenger, so they go before the view. The short run of
  // the loop afterwards lets work still queued by the teardown finish while loop_ and client_
  // exist.
  void TearDown() override {
    host_.reset();
    credentials_.reset();
    view_.reset();
    settle(std::chrono::milliseconds(50));
  }

  // The popup process as the host starts it, with the settings file given
  // and the sign-in stored or not; the window is up from the start, as if
  // the host had shown it where the card goes.
  void start(const std::string& settings = "{}", bool signedIn = true) {
    // The settings go to disk before the view controller exists, so they are in place when the
    // module starts.
    writeText(appData_.settingsFile(), settings);
    // The lookup ignores the module name and builds the card against base_, which SetUp has
    // pointed at the test service. It captures the fixture by pointer, which holds because
    // TearDown destroys the view before the fixture goes. A surface of another kind makes the
    // reference cast throw.
    EntryPointLookup lookup = [this](std::string_view) -> EntryPoint {
      return [this](EngineContext& context) -> std::unique_ptr<RunningModule> {
        return runPopupCard(context, dynamic_cast<QtSurface&>(*context.surface), base_);
      };
    };
    view_ = std::make_unique<QtViewController>(QSize(kWindowWidth, kWindowHeight), "popupMain",
                                               std::vector<std::string>{}, lookup);
    ASSERT_TRUE(view_->hasEngine());
    // The hosts need the view's messenger, so they can only follow the controller. They and the
    // stored sign-in are in place before the wait for "ready" runs the loop, so the card finds
    // both when it asks.
    credentials_ = std::make_unique<CredentialsTestHost>(view_->messenger());
    host_ = std::make_unique<PopupTestHost>(view_->messenger());
    if (signedIn) credentials_->store("session", kToken);
    waitFor([&] { return !host_->callsOf("ready").empty(); }, "ready");
    QQuickWindow& window = view_->window();
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Key events and the checks on active focus depend on the window being active, not just
    // visible.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  void open(const std::string& text, const std::string& status = "captured", const std::string& appName = "Notepad",
            bool selectedAll = false, const std::string& via = "shortcut") {
    // Earlier openings have left their own "show" calls behind, so the wait is for the count to
    // grow past this one. It ends at the first layout of the opening, which is usually before the
    // suggestion arrives; tests that need the answer wait for it separately.
    std::size_t shows = host_->callsOf("show").size();
    host_->open(openArguments(text, status, appName, selectedAll, !selectedAll, via));
    waitFor([&] { return host_->callsOf("show").size() > shows; }, "show");
  }

  // Runs the loop until the condition holds. It throws instead of using a fatal assertion because
  // helpers that return a value call it too, and GoogleTest reports the exception as a failure of
  // the test.
  void waitFor(const std::function<bool()>& done, const std::string& what) {
    if (!loop_.runUntil(done, kGuard)) throw std::runtime_error("gave up waiting for " + what);
  }
  // Lets animations (200 ms at most) and layouts finish.
  void settle(std::chrono::milliseconds time = std::chrono::milliseconds(320)) {
    // The condition never holds, so the loop runs for the whole time given. The default of 320 ms
    // leaves 120 ms beyond the longest animation.
    loop_.runUntil([] { return false; }, Millis(time.count()));
  }

  QQuickItem* item(const QString& name) { return findItem(*view_->window().contentItem(), name); }
  // False for an item that doesn't exist as well as for a hidden one, so tests need not know which
  // way the card drops a part. Qt's isVisible() also takes the parents into account: an item
  // inside a hidden row counts as hidden.
  bool shown(const QString& name) {
    QQuickItem* found = item(name);
    return found && found->isVisible();
  }
  QQuickItem& require(const QString& name) {
    QQuickItem* found = item(name);
    if (!found) throw std::runtime_error("no item named " + name.toStdString());
    return *found;
  }
  // Reads the QML "text" property, which works for labels, buttons and panels alike. An item
  // without such a property gives an empty string, while a missing item throws.
  QString text(const QString& name) { return require(name).property("text").toString(); }
  QQuickItem& card() { return require("popupCard"); }

  // Positioners place their items only as a frame is drawn: a click aims
  // at where the last change put the item once the next frame is out.
  void nextFrame() {
    bool drawn = false;
    // The callback is set before the redraw is asked for, so the frame can't go by unnoticed.
    view_->setNextFrameCallback([&drawn] { drawn = true; });
    view_->forceRedraw();
    waitFor([&] { return drawn; }, "a frame");
  }

  // Sends a real mouse press and release at the item's centre in window coordinates, so whatever
  // lies on top there gets the click. An item scrolled out of sight still counts as visible, and
  // its centre would then miss: callers bring it into view first.
  void click(const QString& name) {
    nextFrame();
    QQuickItem& target = require(name);
    if (!target.isVisible()) throw std::runtime_error(name.toStdString() + " is not shown");
    QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
    QTest::mouseClick(&view_->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  // The key goes to the window, which hands it to the item with active focus. What a test clicked
  // last therefore decides who sees the key first.
  void key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&view_->window(), pressed, modifiers);
  }

  // Returns at once if the item is already on screen. After a change of tool the old result may
  // still be showing, so tests then wait for the expected text as well.
  void waitForBody(const QString& name) {
    waitFor([&] { return shown(name); }, name.toStdString());
  }
  std::string resultShown() { return text("resultPanel").toStdString(); }

  // The height of the last "show" or "resize".
  double reportedHeight() {
    std::optional<double> height;
    // The calls are walked in the order they came, so the last usable height wins whichever of the
    // two methods carried it. Calls without a numeric height leave the earlier value alone.
    for (const PopupTestHost::Call& call : host_->calls()) {
      if (call.method != "show" && call.method != "resize") continue;
      if (const EncodableValue* value = call.arguments.find("height")) {
        if (std::optional<double> number = value->asDouble()) height = *number;
      }
    }
    if (!height) throw std::runtime_error("no height was reported");
    return *height;
  }

  // The card reports the height it draws: everything it paints lies above
  // the reported height, and its lowest painted row is the last row of
  // buttons, just above the bottom padding.
  void expectReportedHeightMatchesDrawing(const char* state) {
    // The card may still be animating or have a resize on its way, and the height and the picture
    // must describe the same state.
    settle();
    double reported = reportedHeight();
    EXPECT_NEAR(reported, card().property("measuredHeight").toDouble(), 0.5) << state << ": the last height sent";
    QImage image = view_->window().grabWindow();
    // Image rows are compared with heights in logical units below, which only works when one row
    // is one unit. On a scaled display the image would be taller than the window and the check
    // stops here.
    ASSERT_EQ(image.height(), kWindowHeight) << state;
    QRgb background = image.pixel(image.width() / 2, image.height() - 1);
    int lowest = -1;
    // Scans from the bottom row upwards and stops at the first row with a pixel that differs from
    // the background. If none differs, lowest stays at -1.
    for (int y = image.height() - 1; y >= 0 && lowest < 0; --y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != background) {
          lowest = y;
          break;
        }
      }
    }
    ASSERT_GE(lowest, 0) << state << ": nothing drawn";
    // With a reported height of 300 and a padding of 12, the lowest painted row must be below 289
    // and above 264, so rows 265 to 288 pass. Row 289 would mean drawing into the padding, and row
    // 264 a card that asked for more room than it used.
    double padding = card().property("bottomPadding").toDouble();
    EXPECT_LT(lowest, reported - padding + 1) << state << ": drawn below the reported height";
    // The lowest row is a button's box (filled buttons) or its label (text
    // buttons alone), so within a button's height above the padding.
    EXPECT_GT(lowest, reported - padding - 24) << state << ": reported taller than drawn";
  }

  // The service's own answer for the same request, to compare with.
  std::string serviceWrites(WritingAction action, const std::string& input, std::optional<Tone> tone = std::nullopt,
                            std::optional<std::string> language = std::nullopt,
                            std::optional<CreateOptions> options = std::nullopt) {
    // Asks the service directly, with the same token and past the card. The comparison relies on
    // the service giving the same answer to the same request, and each call adds one to
    // writeRequests().
    HttpSorvaneApi direct(base_, *client_);
    WriteResult answer = run(direct.write(
        action, {.text = input, .token = kToken, .tone = tone, .language = language, .options = std::move(options)}));
    if (!answer.result) throw std::runtime_error("the service sent no single result");
    // The card's text is compared in trimmed form, so white space at both ends goes. The cast to
    // unsigned char matters for UTF-8 text, since isspace() is undefined for negative values.
    std::string trimmed = *answer.result;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.erase(0, 1);
    return trimmed;
  }
  // The message the service client gives for the next write request.
  std::string serviceFailure(const std::string& input) {
    // This request uses up one run of a fault set with "times" 1. A test that wants the card to
    // fail in the same way must set the fault again afterwards.
    HttpSorvaneApi direct(base_, *client_);
    try {
      run(direct.write(WritingAction::rewrite, {.text = input, .token = kToken}));
    } catch (const SorvaneException& e) {
      return e.message();
    }
    throw std::runtime_error("the write did not fail");
  }

  // Makes coming requests that match the method and path fail or wait. Once "times" of them have
  // been affected, the service answers normally again, which the retry test depends on.
  void fault(Json body) { ASSERT_EQ(control("POST", "test/faults", &body), 204); }
  // Counts every write since the reset in SetUp, including those sent by serviceWrites() and
  // serviceFailure() for comparison.
  int writeRequests() {
    std::optional<Json> stats = parseJson(body("GET", "test/stats"));
    if (!stats) throw std::runtime_error("unreadable stats");
    // A path that was never requested has no entry and counts as 0.
    return (*stats)["byPath"].value("api/v1/write", 0);
  }

  template <class T>
  T run(Task<T> task) {
    // Turns a coroutine into a blocking call by running the loop until it is done. await_resume()
    // then hands over the result or throws what the coroutine threw, which is how serviceFailure()
    // gets its exception.
    waitFor([&] { return task.done(); }, "a call");
    return task.await_resume();
  }
  // The payload is passed by pointer into a coroutine. Callers can give the address of a local
  // because run() doesn't return before the exchange is over.
  int control(std::string method, const std::string& path, const Json* payload = nullptr) {
    return run(exchange(std::move(method), path, payload)).first;
  }
  std::string body(std::string method, const std::string& path) {
    return run(exchange(std::move(method), path, nullptr)).second;
  }
  // The path and payload are not copied into the coroutine, so both must live until it ends;
  // control() and body() see to that by waiting in run().
  Task<std::pair<int, std::string>> exchange(std::string method, const std::string& path, const Json* payload) {
    HttpRequest request;
    request.method = std::move(method);
    // The path is appended as it is, so callers write it without a leading slash and the origin
    // has to end with one.
    request.url = origin_ + path;
    if (payload) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*payload);
    }
    std::shared_ptr<HttpTransfer> transfer = client_->open(std::move(request));
    Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
    HttpResponseHead head = co_await heading;
    Task<std::string> reading = transfer->readBody(Millis(15'000));
    std::string content = co_await reading;
    co_return std::pair<int, std::string>(head.status, std::move(content));
  }

  // The order of these members matters: client_ is built on loop_, and members are destroyed in
  // reverse, so the client goes before the loop it uses.
  QtEventLoop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {Millis(15'000), userAgent()});
  std::string origin_;
  // Only holds a valid value until SetUp replaces it with the service's address; start() must not
  // run before that.
  Uri base_ = *Uri::parse("http://127.0.0.1/");
  TempAppData appData_;
  std::unique_ptr<QtViewController> view_;
  std::unique_ptr<CredentialsTestHost> credentials_;
  std::unique_ptr<PopupTestHost> host_;
};

TEST_F(PopupCardTest, OpensWithTheLoadingStateDrawsTheSuggestionAndCtrlEnterAcceptsIt) {
  // The settings name a tool other than the default rewrite, so the result shows that the card
  // follows them.
  start(R"({"historyEnabled": true, "popupAction": "fixGrammar"})");
  const std::string captured = "this are a test of the popup card";
  open(captured);

  // "show" went out for the first layout of the opening: the captured text
  // with the progress of the first tool, before any answer.
  std::vector<PopupTestHost::Call> shows = host_->callsOf("show");
  // Fatal, because the next check reads the first element.
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].arguments.find("dark")->asBool(), std::optional<bool>(false));
  EXPECT_EQ(text("popupTitle"), "Sorvane");
  EXPECT_EQ(text("popupAppName"), "  ·  Notepad");
  EXPECT_TRUE(shown("openInSorvane"));
  EXPECT_TRUE(card().hasActiveFocus()) << "the card takes the keyboard focus when it is shown";

  waitForBody("resultPanel");
  const std::string expected = serviceWrites(WritingAction::fixGrammar, captured);
  EXPECT_EQ(resultShown(), expected);
  EXPECT_TRUE(require("tool-fixGrammar").property("selected").toBool());
  EXPECT_FALSE(require("tool-rewrite").property("selected").toBool());
  EXPECT_EQ(text("yourTextToggle"), "Your selected text");
  EXPECT_EQ(text("yourTextHint"), "AI can make mistakes. Check before accepting.");
  EXPECT_TRUE(shown("copyButton"));
  EXPECT_TRUE(require("acceptButton").isEnabled());
  EXPECT_FALSE(host_->callsOf("resize").empty()) << "the suggestion made the card taller";
  expectReportedHeightMatchesDrawing("suggestion");

  key(Qt::Key_Return, Qt::ControlModifier);
  // The history entry is awaited first and the "accept" call is then read without a wait of its
  // own, so the test expects the accept to have gone out by the time the entry is recorded.
  waitFor([&] { return !host_->callsOf("history").empty(); }, "the accepted suggestion's history entry");
  std::vector<PopupTestHost::Call> accepts = host_->callsOf("accept");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_EQ(*accepts[0].arguments.find("text")->asString(), expected);
  std::vector<HistoryEntry> entries = host_->historyEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome(), HistoryOutcome::accepted);
  waitFor([&] { return !shown("popupContent"); }, "the card to empty");
}

TEST_F(PopupCardTest, EscapeDismissesAndTheNextOpeningSendsShowAgain) {
  start();
  open("Please send me the report by Friday.");
  waitForBody("resultPanel");
  key(Qt::Key_Escape);
  waitFor([&] { return !host_->callsOf("dismiss").empty(); }, "dismiss");
  EXPECT_FALSE(shown("popupContent"));
  EXPECT_TRUE(host_->callsOf("accept").empty());

  std::size_t resizes = host_->callsOf("resize").size();
  open("Second opening.");
  EXPECT_EQ(host_->callsOf("show").size(), 2u);
  // Checked as soon as open() returns, before the loop runs on and the suggestion can make the
  // card taller with a resize of its own.
  EXPECT_EQ(host_->callsOf("resize").size(), resizes) << "a new opening is shown, not resized";
  EXPECT_TRUE(card().hasActiveFocus());

  // "Open in Sorvane" hands the user's text to the main window.
  click("openInSorvane");
  waitFor([&] { return !host_->callsOf("openInTolvik").empty(); }, "openInTolvik");
  EXPECT_EQ(*host_->callsOf("openInTolvik")[0].arguments.find("text")->asString(), "Second opening.");
  EXPECT_FALSE(shown("popupContent"));
}

// The host keeps the window hidden until the card's "show", and Qt Quick
// lays nothing out in a hidden window: the height sent must still be the
// one the card then draws.
TEST_F(PopupCardTest, AHiddenWindowGetsTheHeightTheCardDrawsOnceShown) {
  start();
  view_->window().hide();
  settle(std::chrono::milliseconds(50));
  // Holding the answer back for 2.5 seconds keeps the card in its loading state while it is
  // hidden, shown and measured. A suggestion arriving in between would change the height and send
  // a resize.
  fault({{"method", "POST"}, {"path", "api/v1/write"}, {"times", 1}, {"delayHeadMs", 2500}});
  open("A text the card opens on while its window is hidden, long enough to wrap onto a second line of the card.");
  // Taken while the window is still hidden, so it is the height the card worked out without a
  // drawn frame.
  double asked = reportedHeight();
  view_->window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_->window()));
  settle();
  EXPECT_TRUE(shown("loadingState"));
  EXPECT_TRUE(host_->callsOf("resize").empty()) << "the first frame drawn is as tall as the card asked";
  EXPECT_NEAR(card().property("measuredHeight").toDouble(), asked, 0.5);
  expectReportedHeightMatchesDrawing("shown after a hidden layout");
  waitForBody("resultPanel");
}

TEST_F(PopupCardTest, ToolToneAndLanguageChipsRunTheirTools) {
  start();
  const std::string captured = "We should meet next week to talk about the plan.";
  open(captured);
  waitForBody("resultPanel");
  // The empty settings name no tool, and the card then starts with rewrite.
  EXPECT_EQ(resultShown(), serviceWrites(WritingAction::rewrite, captured));
  EXPECT_FALSE(shown("secondRow"));

  // "More" unfolds the second row; its chip runs its tool and stays shown.
  click("moreTools");
  settle(std::chrono::milliseconds(50));
  ASSERT_TRUE(shown("secondRow"));
  click("tool-shorter");
  const std::string shorter = serviceWrites(WritingAction::shorter, captured);
  // The panel may still hold the rewritten text from before, so the wait compares the content too.
  waitFor([&] { return shown("resultPanel") && resultShown() == shorter; }, "the shorter text");
  EXPECT_TRUE(require("tool-shorter").property("selected").toBool());
  EXPECT_TRUE(shown("secondRow"));

  // Change tone: the tones appear; one runs the tool in that tone.
  click("tool-adjustTone");
  // Choosing the tool already runs it once without a tone picked by the test. The friendly chip is
  // clicked only after that first result is in.
  waitFor([&] { return shown("toneRow") && shown("resultPanel"); }, "the tone row");
  click("tone-friendly");
  const std::string friendly = serviceWrites(WritingAction::adjustTone, captured, Tone::friendly);
  waitFor([&] { return shown("resultPanel") && resultShown() == friendly; }, "the friendly text");
  EXPECT_TRUE(require("tone-friendly").property("selected").toBool());

  // Translate: the languages appear; one runs the tool into it.
  ASSERT_TRUE(shown("secondRow")) << "unfolded while a tool of its own was in use, and not folded since";
  click("tool-translate");
  waitFor([&] { return shown("languageRow") && shown("resultPanel"); }, "the language row");
  QQuickItem& german = require("language-German");
  // The row scrolls sideways; bring the chip into view first.
  auto* row = &require("languageRow");
  // Scrolling by the chip's own x puts it at the row's left edge, where the click can reach it.
  row->setProperty("contentX", german.x());
  settle(std::chrono::milliseconds(50));
  click("language-German");
  const std::string translated = serviceWrites(WritingAction::translate, captured, std::nullopt, "German");
  waitFor([&] { return shown("resultPanel") && resultShown() == translated; }, "the German text");
  expectReportedHeightMatchesDrawing("translate");
}

TEST_F(PopupCardTest, ReplyIdeasHaveTheirOwnCopyButtonsAndNoAccept) {
  start(R"({"popupAction": "reply"})");
  open("Are you free for lunch tomorrow?");
  waitForBody("reply-0");
  EXPECT_TRUE(shown("reply-2"));
  EXPECT_FALSE(shown("acceptButton"));
  EXPECT_FALSE(shown("copyButton"));
  EXPECT_EQ(text("yourTextHint"), "Copy the reply, then paste it where you're answering.");
  // The names count from zero, so this is the second of the three replies.
  std::string second = require("reply-1").property("text").toString().toStdString();
  click("copyReply-1");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), second);
  EXPECT_EQ(require("copyReply-1").property("iconName").toString(), "check");
  EXPECT_EQ(require("copyReply-0").property("iconName").toString(), "content_copy");
  expectReportedHeightMatchesDrawing("replies");

  // Both keys are sent in this order on purpose. Once the dismissal from Escape has arrived, the
  // earlier Ctrl+Enter has been handled as well, so finding no "accept" call means that it did
  // nothing.
  key(Qt::Key_Return, Qt::ControlModifier);
  key(Qt::Key_Escape);
  waitFor([&] { return !host_->callsOf("dismiss").empty(); }, "dismiss");
  EXPECT_TRUE(host_->callsOf("accept").empty());
  EXPECT_TRUE(host_->callsOf("history").empty()) << "reply ideas are never recorded";
}

TEST_F(PopupCardTest, SmartReplyIsCopiedNotAcceptedAndEnterWritesItAgainWithWhatToSay) {
  start(R"({"popupAction": "smartReply"})");
  const std::string captured = "Can you join the call at three?";
  open(captured);
  waitForBody("resultPanel");
  // The comparison passes empty options rather than none, to match a smart reply for which nothing
  // has been typed yet.
  EXPECT_EQ(resultShown(),
            serviceWrites(WritingAction::smartReply, captured, std::nullopt, std::nullopt, CreateOptions{}));
  EXPECT_FALSE(shown("acceptButton"));
  EXPECT_FALSE(shown("copyButton"));
  EXPECT_TRUE(shown("copyFilledButton"));
  EXPECT_TRUE(shown("dismissButton"));
  EXPECT_EQ(text("yourTextHint"), "Copy the reply, then paste it where you're answering.");

  click("smartReplyInput");
  // The spaces at both ends are typed deliberately: the expected request below has the text
  // without them, so the card must trim its input.
  for (char typed : std::string("  say yes, but at four  ")) QTest::keyClick(&view_->window(), typed);
  key(Qt::Key_Return);
  const std::string again = serviceWrites(WritingAction::smartReply, captured, std::nullopt, std::nullopt,
                                          CreateOptions{.about = "say yes, but at four"});
  waitFor([&] { return shown("resultPanel") && resultShown() == again; }, "the reply written again");
  EXPECT_EQ(writeRequests(), 4) << "two by the card, two to compare with";

  // Ctrl+Enter in the input is the card's Accept, which a smart reply
  // does not have.
  click("smartReplyInput");
  key(Qt::Key_Return, Qt::ControlModifier);
  // Nothing is expected to happen, so there is no event to wait for. The pause gives an unwanted
  // accept or write request time to show up before the counts are checked.
  settle(std::chrono::milliseconds(100));
  EXPECT_TRUE(host_->callsOf("accept").empty());
  EXPECT_EQ(writeRequests(), 4);
  click("copyFilledButton");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), again);
  EXPECT_EQ(text("copyFilledButton"), "Copied");
  expectReportedHeightMatchesDrawing("smart reply");
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. It also labels the failures of the drawing check.
struct FailureCase {
  const char* name;
  int status;
  const char* code;
  // What the error offers: "Try again", "Sign in", or nothing.
  const char* offers;
};

class PopupCardFailure : public PopupCardTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(PopupCardFailure, ShowsTheServiceErrorWithItsAction) {
  const FailureCase& failure = GetParam();
  start();
  // The fault's body is the error reply as JSON text inside the outer JSON, hence the inner
  // dumpJson().
  Json broken{{"method", "POST"},
              {"path", "api/v1/write"},
              {"times", 1},
              {"status", failure.status},
              {"body", dumpJson(Json{{"error", {{"code", failure.code}, {"message", "Refused in a test."}}}})}};
  // The fault is set twice, each time for one request. The first is used up by serviceFailure() to
  // learn the expected message, the second by the card. A click on "Try again" then meets a
  // working service.
  fault(broken);
  const std::string expected = serviceFailure("Text for a request that fails.");
  fault(broken);
  const std::string captured = "Text for a request that fails.";
  open(captured);

  if (std::string(failure.offers) == "Sign in") {
    // The service no longer knows the sign-in: the card asks for one.
    waitForBody("signInMessage");
    EXPECT_EQ(text("signInMessage"), QString::fromStdString(expected));
    EXPECT_FALSE(shown("toolChips"));
    click("signInButton");
    waitFor([&] { return !host_->callsOf("openSettings").empty(); }, "openSettings");
    // The remaining checks are about the error message, which the sign-in prompt takes the place
    // of.
    return;
  }
  waitForBody("errorMessage");
  EXPECT_EQ(text("errorMessage").toStdString(), expected);
  // The first half guards the second: require() throws when the button doesn't exist. A button
  // that is shown but disabled passes.
  EXPECT_FALSE(shown("acceptButton") && require("acceptButton").isEnabled());
  expectReportedHeightMatchesDrawing(failure.name);
  if (std::string(failure.offers) == "Try again") {
    EXPECT_EQ(text("retryButton"), "Try again");
    click("retryButton");
    waitForBody("resultPanel");
    EXPECT_EQ(resultShown(), serviceWrites(WritingAction::rewrite, captured));
  } else {
    EXPECT_FALSE(shown("retryButton"));
    EXPECT_FALSE(shown("errorSignIn"));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PopupCardFailure,
                         testing::Values(FailureCase{"unavailable", 503, "unavailable", "Try again"},
                                         FailureCase{"server", 500, "internal", "Try again"},
                                         FailureCase{"fairUse", 429, "fair_use", "Try again"},
                                         FailureCase{"blocked", 403, "blocked", ""},
                                         FailureCase{"signedOut", 401, "unauthorized", "Sign in"}),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(PopupCardTest, SignedOutShowsTheSignInPromptAndSendsNothing) {
  start("{}", false);
  open("Some captured text.");
  waitForBody("signInMessage");
  EXPECT_EQ(text("signInMessage"), "Sign in to Sorvane to get suggestions.");
  EXPECT_FALSE(shown("toolChips"));
  EXPECT_FALSE(shown("acceptButton"));
  // Read after the prompt has appeared, so it covers everything the card did on opening without a
  // sign-in.
  EXPECT_EQ(writeRequests(), 0);
  expectReportedHeightMatchesDrawing("signed out");
  click("signInButton");
  waitFor([&] { return !host_->callsOf("openSettings").empty(); }, "openSettings");
  EXPECT_FALSE(shown("popupContent"));
}

TEST_F(PopupCardTest, CtrlEnterWhileLoadingDoesNothing) {
  start();
  // The delay has to outlast the checks below, which spend 100 ms and then 320 ms letting the card
  // settle. At 1.5 seconds the card is still loading when its height is measured.
  fault({{"method", "POST"}, {"path", "api/v1/write"}, {"times", 1}, {"delayHeadMs", 1500}});
  open("A slow one.");
  ASSERT_TRUE(shown("loadingState"));
  EXPECT_EQ(text("workingMessage"), "Rewriting your text…");
  EXPECT_FALSE(require("acceptButton").isEnabled());
  key(Qt::Key_Return, Qt::ControlModifier);
  settle(std::chrono::milliseconds(100));
  EXPECT_TRUE(host_->callsOf("accept").empty());
  expectReportedHeightMatchesDrawing("loading");
  waitForBody("resultPanel");
}

TEST_F(PopupCardTest, AWholeFieldOfMoreThanAThousandCharactersWaitsForReview) {
  start();
  // One character over the thousand in the test's name, the shortest text for which the card holds
  // back. The flag passed to open() marks it as a whole field rather than a selection.
  const std::string longText(1001, 'a');
  open(longText, "captured", "Mail", true);
  // Gives the card time to send a request it shouldn't, so that the count of 0 below means
  // something.
  settle();
  ASSERT_TRUE(shown("infoMessage"));
  EXPECT_EQ(text("infoMessage"),
            "Nothing was selected, so Sorvane took all the text here (1001 characters). That may be more than your "
            "message. Check \"Your text\" below, then pick an action to send it.");
  EXPECT_EQ(text("yourTextToggle"), "Your text");
  EXPECT_TRUE(shown("yourTextPanel")) << "the text is unfolded for review";
  EXPECT_EQ(writeRequests(), 0);
  expectReportedHeightMatchesDrawing("review");
  click("tool-rewrite");
  waitForBody("resultPanel");
  EXPECT_EQ(writeRequests(), 1);
}

// The status decides which message appears, the app name is worked into some of them, and "via"
// picks the wording for trying again: the shortcut's keys or the Sorvane button.
struct CaptureCase {
  const char* status;
  const char* appName;
  const char* via;
  const char* message;
};

class PopupCardCapture : public PopupCardTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(PopupCardCapture, ShowsWhyNothingWasReadAndOnlyDismiss) {
  const CaptureCase& capture = GetParam();
  start();
  // The text is passed although the capture failed, and the checks below expect the card to show
  // no text panel and send nothing.
  open("ignored", capture.status, capture.appName, false, capture.via);
  settle();
  EXPECT_EQ(text("infoMessage").toStdString(), capture.message);
  EXPECT_FALSE(shown("openInSorvane"));
  EXPECT_FALSE(shown("toolChips"));
  EXPECT_FALSE(shown("yourText"));
  EXPECT_FALSE(shown("acceptButton"));
  EXPECT_FALSE(shown("copyButton"));
  EXPECT_TRUE(shown("dismissButton"));
  EXPECT_EQ(writeRequests(), 0);
  expectReportedHeightMatchesDrawing(capture.status);
  click("closeButton");
  waitFor([&] { return !host_->callsOf("dismiss").empty(); }, "dismiss");
}

// The statuses double as test names, so each may appear only once here. The made-up status "bogus"
// shows that an unknown one is treated like "empty", and its blank app name that the message then
// says "This app".
INSTANTIATE_TEST_SUITE_P(
    Statuses, PopupCardCapture,
    testing::Values(
        CaptureCase{"emptyField", "Notepad", "shortcut",
                    "This text box is empty. Type something, then press Ctrl + Shift + Space again."},
        CaptureCase{"empty", "Notepad", "button",
                    "No text was found in Notepad. Click in the text box or select the text you want to improve, then "
                    "click the Sorvane button again. Some apps, such as games or remote desktops, don't let other apps "
                    "copy text."},
        CaptureCase{"bogus", "", "shortcut",
                    "No text was found in This app. Click in the text box or select the text you want to improve, "
                    "then press Ctrl + Shift + Space again. Some apps, such as games or remote desktops, don't let "
                    "other apps copy text."},
        CaptureCase{"notText", "Notepad", "shortcut", "What's selected isn't text, so Sorvane can't work with it."},
        CaptureCase{"clipboard", "Notepad", "shortcut", "Another app was using the clipboard. Try again in a moment."},
        CaptureCase{"focusChanged", "Notepad", "button",
                    "You switched windows before the text could be read. Try again."}),
    [](const testing::TestParamInfo<CaptureCase>& param) { return std::string(param.param.status); });

TEST_F(PopupCardTest, AFailedAcceptKeepsTheSuggestionAndSaysWhy) {
  start();
  // Set before the click, so the host answers the accept with a refusal whose reason is "focus".
  // The card turns that reason and the app name given to open() into the message checked below.
  host_->answer("accept",
                PopupTestHost::Answer::success(EncodableMap{{EncodableValue("ok"), EncodableValue(false)},
                                                            {EncodableValue("error"), EncodableValue("focus")}}));
  open("Thanks for the update.", "captured", "Slack");
  waitForBody("resultPanel");
  click("acceptButton");
  waitForBody("acceptMessage");
  EXPECT_EQ(text("acceptMessage"),
            "Sorvane couldn't switch back to Slack. Click in the text box and try again, or copy the text instead.");
  EXPECT_TRUE(shown("resultPanel"));
  expectReportedHeightMatchesDrawing("accept failed");

  click("copyButton");
  // Copying still works after the failed accept, which is the way out the message offers.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(resultShown()));
  EXPECT_EQ(text("copyButton"), "Copied");
}

TEST_F(PopupCardTest, DarkSettingsGiveADarkCard) {
  start(R"({"themeMode": "dark"})");
  open("Some text.");
  EXPECT_EQ(host_->callsOf("show")[0].arguments.find("dark")->asBool(), std::optional<bool>(true));
  QImage image = view_->window().grabWindow();
  // The pixel lies two in from the left and bottom edges, away from text and buttons. qGray() runs
  // from 0 for black to 255 for white, so anything under 60 is clearly dark.
  EXPECT_LT(qGray(image.pixel(2, image.height() - 2)), 60) << "a dark background";
}

}  // namespace
}  // namespace sorvane
