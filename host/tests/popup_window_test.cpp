// The popup card's window and the "tolvik/popup" channel, in this process:
// the card is the test card module run by the window's own engine.

#include "host/popup/popup_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/win32_loop.h"
#include "host/popup/popup_ipc_window.h"
#include "host/popup/popup_process.h"
#include "host/tests/host_test_support.h"
#include "host/tests/popup_test_card.h"

namespace sorvane {
namespace {

using host_testing::waitFor;
using popup_testing::CardState;

EncodableValue key(const char* name) { return EncodableValue(name); }

// Keeps what the window passes on, in order of arrival, and leaves each accept unanswered until
// the test uses the sink.
struct RecordingDelegate final : PopupWindow::Delegate {
  std::vector<std::string> accepted;
  std::vector<std::string> openedInMain;
  std::vector<EncodableValue> history;
  int settingsRequests = 0;
  // Holds the newest accept's sink only; another accept replaces it.
  std::unique_ptr<MethodResultSink> lastReply;

  void accept(std::string text, std::unique_ptr<MethodResultSink> reply) override {
    accepted.push_back(std::move(text));
    lastReply = std::move(reply);
  }
  void openSettings() override { ++settingsRequests; }
  void openInTolvik(std::string text) override { openedInMain.push_back(std::move(text)); }
  void addHistory(EncodableValue entry) override { history.push_back(std::move(entry)); }
};

// The DPI the Wine prefix runs at, as the test's CTest entry says.
double expectedScale() {
  const char* dpi = std::getenv("SORVANE_EXPECTED_DPI");
  // A DPI of 144 gives 1.5; without the variable the tests expect an unscaled screen.
  return dpi ? std::atof(dpi) / 96.0 : 1.0;
}

// Rounds to the nearest pixel: 300 logical pixels at a scale of 1.5 are 450.
int scaled(double logical) { return static_cast<int>(std::lround(logical * expectedScale())); }

RECT windowRect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

RECT primaryWorkArea() {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

class PopupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.create());
    // The card sends "ready" as it starts, so after this wait an "open" can go to it directly
    // instead of being held back.
    ASSERT_TRUE(waitFor([&] { return window_.engineReady(); }));
    RECT work = primaryWorkArea();
    // A field in the upper middle of the screen, with room below it.
    field_ = {work.left + 100, work.top + 100, work.left + 700, work.top + 140};
    // A 30 pixel square in the field's top right corner, as a button inside the field would be.
    button_ = {field_.right - 30, field_.top, field_.right, field_.top + 30};
  }

  // The null window means there is nothing to give the focus back to; tests about the focus call
  // open themselves with a target.
  void openWith(EncodableMap request) { window_.open(std::move(request), field_, button_, nullptr, false); }

  // Asks the card to show itself and waits until it is on screen.
  void showCard(EncodableValue height = EncodableValue(300.0)) {
    openWith({{key("script"), key("show")}, {key("height"), std::move(height)}});
    ASSERT_TRUE(waitFor([&] { return ::IsWindowVisible(window_.handle()) != FALSE; }));
  }

  // Sends a call from the card's side and runs the loop until the host answers. An empty optional
  // means that no answer came in time. An error or "not implemented" is still an answer, so
  // ASSERT_TRUE on the result proves only that the host has handled the call; tests that care
  // about the outcome compare the reply.
  std::optional<MethodResult> callCard(const std::string& method, EncodableValue arguments = {}) {
    std::optional<MethodResult> reply;
    card_.call(method, std::move(arguments), [&](MethodResult result) { reply = std::move(result); });
    if (!waitFor([&] { return reply.has_value(); })) return std::nullopt;
    return reply;
  }

  // The order of these members matters: window_ is built from delegate_ and card_ and needs the
  // loop, so it comes after them and is destroyed before them.
  Win32Loop loop_;
  CardState card_;
  RecordingDelegate delegate_;
  PopupWindow window_{delegate_, popup_testing::cardLookup(card_)};
  RECT field_{};
  RECT button_{};
};

// Checks placePopup as plain arithmetic on rectangles, with no window or engine, so a wrong rule
// shows up here apart from any trouble with real windows.
TEST(PopupPlacement, PlacesTheCardByTheRules) {
  const RECT work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    RECT field;
    RECT button;
    // The scale applies to the card's size and to the gaps. At 1.5 a height of 200 becomes 300 and
    // the gap of 8 becomes 12, so a card below a field ending at 140 spans 152 to 452.
    double scale;
    double height;
    // Only a preference: with the field's top at 100, a card of 300 and its gap don't fit above,
    // so the card goes below.
    bool preferAbove;
    RECT expected;
  };
  // At scale 1 the card is 440 wide and stays 8 away from its field and from the edges of the work
  // area. Below a field ending at 140 its top is 148; above one starting at 900 its bottom is 892
  // and its top 592. Its right edge follows the field's, 1200 - 440 = 760, unless that breaks the
  // margin: a field ending at 2100 gives a right edge of 1920 - 8 = 1912. When the field leaves
  // room on neither side, the button takes its place as the anchor, above first and then below.
  const Case cases[] = {
      {"below a field with room, right edges aligned",
       {500, 100, 1200, 140},
       {1170, 100, 1200, 130},
       1.0,
       300,
       false,
       {760, 148, 1200, 448}},
      {"above a field near the bottom",
       {500, 900, 1200, 940},
       {1170, 900, 1200, 930},
       1.0,
       300,
       false,
       {760, 592, 1200, 892}},
      {"above when preferred and there is room",
       {500, 500, 1200, 540},
       {0, 0, 0, 0},
       1.0,
       300,
       true,
       {760, 192, 1200, 492}},
      {"below when above is preferred but has no room",
       {500, 100, 1200, 140},
       {0, 0, 0, 0},
       1.0,
       300,
       true,
       {760, 148, 1200, 448}},
      {"next to the button for a field taller than the work area",
       {500, -50, 1200, 1100},
       {1170, 600, 1200, 630},
       1.0,
       300,
       false,
       {760, 292, 1200, 592}},
      {"below the button when there is no room above it",
       {500, -50, 1200, 1100},
       {1170, 100, 1200, 130},
       1.0,
       300,
       false,
       {760, 138, 1200, 438}},
      {"clamped into the work area next to the button",
       {500, -50, 1200, 1100},
       {1170, 1100, 1200, 1130},
       1.0,
       300,
       false,
       {760, 732, 1200, 1032}},
      {"kept off the left edge", {0, 100, 200, 140}, {0, 0, 0, 0}, 1.0, 300, false, {8, 148, 448, 448}},
      {"kept off the right edge", {1500, 100, 2100, 140}, {0, 0, 0, 0}, 1.0, 300, false, {1472, 148, 1912, 448}},
      {"660 pixels wide on a 150 % monitor",
       {500, 100, 1400, 140},
       {0, 0, 0, 0},
       1.5,
       200,
       false,
       {740, 152, 1400, 452}},
      {"a card taller than the work area starts at its top",
       {500, -50, 1200, 1100},
       {1170, 600, 1200, 630},
       2.0,
       560,
       false,
       {320, 16, 1200, 1136}},
  };
  for (const Case& c : cases) {
    // The fields are filled by position, so this order has to match the declaration of
    // PopupPlacementInput.
    PopupPlacementInput input{c.field, c.button, work, c.scale, c.height, c.preferAbove};
    RECT placed = placePopup(input);
    EXPECT_EQ(placed.left, c.expected.left) << c.name;
    EXPECT_EQ(placed.top, c.expected.top) << c.name;
    EXPECT_EQ(placed.right, c.expected.right) << c.name;
    EXPECT_EQ(placed.bottom, c.expected.bottom) << c.name;
  }
}

TEST(PopupPlacement, ClampsTheHeight) {
  // Each row is the requested and the resulting height, with both limits included. NaN compares
  // false with everything, so it needs a row of its own: it has to end at the lower limit and not
  // pass through.
  const double cases[][2] = {{20, 80}, {80, 80}, {300, 300}, {560, 560}, {900, 560}, {NAN, 80}};
  for (const auto& c : cases) EXPECT_EQ(clampPopupHeight(c[0]), c[1]) << c[0];
}

TEST_F(PopupWindowTest, ShowsAtTheClampedHeightWhenTheCardAsks) {
  struct Case {
    EncodableValue height;
    double logical;
  };
  // Whole numbers may arrive as 32-bit or 64-bit integers instead of doubles, and each form has to
  // work as a height.
  const Case cases[] = {{EncodableValue(20.0), 80},
                        {EncodableValue(900.0), 560},
                        {EncodableValue(std::int32_t{300}), 300},
                        {EncodableValue(std::int64_t{250}), 250}};
  for (const Case& c : cases) {
    showCard(c.height);
    RECT rect = windowRect(window_.handle());
    EXPECT_EQ(rect.bottom - rect.top, scaled(c.logical));
    EXPECT_EQ(rect.right - rect.left, scaled(kPopupCardWidth));
    // The expected place comes from placePopup with the already clamped height, so this checks
    // that the window uses the rules; the rules themselves are checked in the PopupPlacement
    // tests.
    PopupPlacementInput input{field_, button_, primaryWorkArea(), expectedScale(), c.logical, false};
    RECT expected = placePopup(input);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    // Without this the next round's wait would be satisfied by the card still on screen, before
    // the new height is applied.
    window_.hide(false);
    EXPECT_FALSE(::IsWindowVisible(window_.handle()));
  }
}

TEST_F(PopupWindowTest, KeepsTheHeightWhenTheCardSendsAnotherType) {
  showCard(EncodableValue(300.0));
  // The wrong type isn't an error: the call is answered and the earlier 300 stays in force.
  ASSERT_TRUE(callCard("show", EncodableMap{{key("height"), key("tall")}}));
  EXPECT_EQ(window_.height(), 300.0);
  RECT rect = windowRect(window_.handle());
  EXPECT_EQ(rect.bottom - rect.top, scaled(300));
}

TEST(PopupWindow, DeliversOnlyTheNewestRequestOnReady) {
  Win32Loop loop;
  CardState card;
  // Holding "ready" back leaves time to make two requests while the window can't deliver them yet.
  card.readyOnStart = false;
  RecordingDelegate delegate;
  PopupWindow window(delegate, popup_testing::cardLookup(card));
  ASSERT_TRUE(window.create());
  // The module starts some time after create returns, and until its channel is set the "ready"
  // below would go nowhere.
  ASSERT_TRUE(waitFor([&] { return card.channel != nullptr; }));
  const RECT field{100, 100, 600, 140};
  window.open({{key("n"), EncodableValue(1)}}, field, field, nullptr, false);
  window.open({{key("n"), EncodableValue(2)}}, field, field, nullptr, false);
  bool answered = false;
  card.call("ready", {}, [&](MethodResult) { answered = true; });
  // The answer to "ready" and the held request are separate messages, so wait for both.
  ASSERT_TRUE(waitFor([&] { return answered && !card.opens.empty(); }));
  EXPECT_TRUE(window.engineReady());
  // Once the card is ready, a request goes out without another "ready".
  window.open({{key("n"), EncodableValue(3)}}, field, field, nullptr, false);
  ASSERT_TRUE(waitFor([&] { return card.opens.size() == 2; }));
  // The request with 1 was replaced by the one with 2 before delivery, so it is missing here and
  // the later 3 comes second.
  EXPECT_EQ(card.opens[0], (EncodableMap{{key("n"), EncodableValue(2)}}));
  EXPECT_EQ(card.opens[1], (EncodableMap{{key("n"), EncodableValue(3)}}));
}

TEST_F(PopupWindowTest, SendsClosedOnlyWhenItHidesAShownCard) {
  // The card hasn't been shown yet, so this must not send "closed", although true asks for it.
  window_.hide(true);
  showCard();
  window_.hide(true);
  ASSERT_TRUE(waitFor([&] { return card_.closedCount > 0; }));
  // Already hidden, so the count has to stay at 1.
  window_.hide(true);
  // The card's answer to a later call arrives after any "closed" sent before it.
  ASSERT_TRUE(callCard("resize", EncodableMap{{key("height"), EncodableValue(200.0)}}));
  EXPECT_EQ(card_.closedCount, 1);
  EXPECT_FALSE(window_.shown());
}

TEST_F(PopupWindowTest, ClosesWithClosedWhenAnotherWindowIsActivated) {
  win::UniqueWindow other(::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 200,
                                            nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(other);
  showCard();
  // The card can only lose the activation after it has had it, so the other window must not be
  // activated earlier.
  ASSERT_TRUE(waitFor([&] { return ::GetForegroundWindow() == window_.handle(); }));
  ::SetForegroundWindow(other.get());
  ASSERT_TRUE(waitFor([&] { return card_.closedCount == 1; }));
  EXPECT_FALSE(::IsWindowVisible(window_.handle()));
}

TEST_F(PopupWindowTest, DismissGivesTheFocusBackWithoutClosed) {
  win::UniqueWindow target(::CreateWindowExW(0, L"STATIC", L"target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200,
                                             200, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(target);
  // The target is passed along with the request; it is where "dismiss" has to return the focus.
  window_.open({{key("script"), key("show")}}, field_, button_, target.get(), false);
  ASSERT_TRUE(waitFor([&] { return ::GetForegroundWindow() == window_.handle(); }));
  ASSERT_TRUE(callCard("dismiss"));
  EXPECT_FALSE(::IsWindowVisible(window_.handle()));
  // Checked without a wait: the focus must already be back when "dismiss" is answered.
  EXPECT_EQ(::GetForegroundWindow(), target.get());
  // A round trip through the card, so that a "closed" sent by mistake would have been counted by
  // now.
  ASSERT_TRUE(callCard("resize", EncodableMap{{key("height"), EncodableValue(200.0)}}));
  EXPECT_EQ(card_.closedCount, 0);
}

TEST_F(PopupWindowTest, HideAndFocusGivesTheFocusToTheWindowWithoutClosed) {
  win::UniqueWindow target(::CreateWindowExW(0, L"STATIC", L"target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200,
                                             200, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(target);
  showCard();
  ASSERT_TRUE(waitFor([&] { return ::GetForegroundWindow() == window_.handle(); }));
  // This card was opened without a window to return to, so the focus can only come from the
  // argument. The checks below don't wait, as the call does its work before it returns.
  window_.hideAndFocus(target.get());
  EXPECT_FALSE(::IsWindowVisible(window_.handle()));
  EXPECT_EQ(::GetForegroundWindow(), target.get());
  ASSERT_TRUE(callCard("resize", EncodableMap{{key("height"), EncodableValue(200.0)}}));
  EXPECT_EQ(card_.closedCount, 0);
}

TEST_F(PopupWindowTest, ShowAgainBringsBackAHiddenCard) {
  showCard(EncodableValue(200.0));
  window_.hide(false);
  // No new request is made, so the height of 200 has to have survived the hiding.
  window_.showAgain();
  ASSERT_TRUE(waitFor([&] { return ::IsWindowVisible(window_.handle()) != FALSE; }));
  RECT rect = windowRect(window_.handle());
  EXPECT_EQ(rect.bottom - rect.top, scaled(200));
}

TEST_F(PopupWindowTest, ASecondShowMovesTheVisibleCard) {
  showCard(EncodableValue(200.0));
  // The card calls "show" by itself here, without an "open" before it, and the visible window
  // takes the new height.
  ASSERT_TRUE(callCard("show", EncodableMap{{key("height"), EncodableValue(400.0)}}));
  EXPECT_TRUE(::IsWindowVisible(window_.handle()));
  RECT rect = windowRect(window_.handle());
  EXPECT_EQ(rect.bottom - rect.top, scaled(400));
}

TEST_F(PopupWindowTest, ResizesAShownCard) {
  showCard(EncodableValue(200.0));
  // "resize" has the same upper limit as "show": 1000 becomes 560.
  ASSERT_TRUE(callCard("resize", EncodableMap{{key("height"), EncodableValue(1000.0)}}));
  RECT rect = windowRect(window_.handle());
  EXPECT_EQ(rect.bottom - rect.top, scaled(560));
}

TEST_F(PopupWindowTest, DarkSetsTheBackground) {
  openWith({{key("script"), key("show")}, {key("dark"), EncodableValue(true)}});
  ASSERT_TRUE(waitFor([&] { return ::IsWindowVisible(window_.handle()) != FALSE; }));
  EXPECT_EQ(window_.background(), kPopupDarkBackground);
  // An explicit false has to switch the colour back on a card that is already visible.
  ASSERT_TRUE(callCard("show", EncodableMap{{key("dark"), EncodableValue(false)}}));
  EXPECT_EQ(window_.background(), kPopupLightBackground);
}

TEST_F(PopupWindowTest, AnswersTheCardsCalls) {
  struct Case {
    const char* method;
    EncodableValue arguments;
    MethodResult expected;
  };
  // Wrong arguments are treated differently per method. "accept" refuses a missing or non-string
  // text and never reaches the delegate, "history" without an entry succeeds but passes nothing
  // on, and "openInTolvik" turns a text of another type into an empty string. The calls run one
  // after the other on the same window, so the records checked after the loop follow the order of
  // the rows.
  const Case cases[] = {
      {"accept", EncodableMap{}, MethodResult::error("bad_args", std::string("text is required"))},
      {"accept", EncodableMap{{key("text"), EncodableValue(5)}},
       MethodResult::error("bad_args", std::string("text is required"))},
      {"history", EncodableMap{}, MethodResult::success()},
      {"history", EncodableMap{{key("entry"), EncodableMap{{key("id"), key("h1")}}}}, MethodResult::success()},
      {"openInTolvik", EncodableMap{{key("text"), EncodableValue(3)}}, MethodResult::success()},
      {"openInTolvik", EncodableMap{{key("text"), key("more")}}, MethodResult::success()},
      {"openSettings", EncodableValue(), MethodResult::success()},
      {"resize", EncodableMap{{key("height"), EncodableValue(100.0)}}, MethodResult::success()},
      {"noSuchMethod", EncodableValue(), MethodResult::notImplemented()},
  };
  for (const Case& c : cases) {
    std::optional<MethodResult> reply = callCard(c.method, c.arguments);
    ASSERT_TRUE(reply) << c.method;
    EXPECT_EQ(*reply, c.expected) << c.method;
  }
  EXPECT_TRUE(delegate_.accepted.empty());
  EXPECT_EQ(delegate_.history, (std::vector<EncodableValue>{EncodableMap{{key("id"), key("h1")}}}));
  // The empty string comes from the row with the number 3.
  EXPECT_EQ(delegate_.openedInMain, (std::vector<std::string>{"", "more"}));
  EXPECT_EQ(delegate_.settingsRequests, 1);
}

TEST_F(PopupWindowTest, AcceptAnswersWithTheDelegatesReply) {
  std::optional<MethodResult> reply;
  // Sent without callCard, which would wait for a reply that only this test can give, through
  // lastReply below.
  card_.call("accept", EncodableMap{{key("text"), key("better text")}}, [&](MethodResult r) { reply = std::move(r); });
  ASSERT_TRUE(waitFor([&] { return delegate_.lastReply != nullptr; }));
  EXPECT_EQ(delegate_.accepted, (std::vector<std::string>{"better text"}));
  // Whatever the delegate answers has to reach the card unchanged, map included.
  delegate_.lastReply->success(EncodableMap{{key("ok"), EncodableValue(true)}});
  ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(EncodableMap{{key("ok"), EncodableValue(true)}}));
}

TEST_F(PopupWindowTest, OpenSettingsAndOpenInMainHideTheCard) {
  // Both calls go out without arguments, so "openInTolvik" also shows that a missing text arrives
  // as an empty string.
  for (const char* method : {"openSettings", "openInTolvik"}) {
    showCard();
    ASSERT_TRUE(callCard(method)) << method;
    EXPECT_FALSE(::IsWindowVisible(window_.handle())) << method;
    EXPECT_FALSE(window_.shown()) << method;
  }
  EXPECT_EQ(delegate_.settingsRequests, 1);
  EXPECT_EQ(delegate_.openedInMain, (std::vector<std::string>{""}));
  EXPECT_EQ(card_.closedCount, 0);
}

// PopupProcess with a stand-in for the main process's link window in this
// process, so that the card's accept requests can be answered out of order.
class PopupProcessInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both ends of the link live in this process, so the peer is the process itself.
    main_->setPeerProcess(::GetCurrentProcessId());
    process_ = std::make_unique<PopupProcess>(main_->handle(), popup_testing::cardLookup(card_));
    ASSERT_TRUE(process_->start());
    // Needs both: the link window from "hello" to send results to, and a ready engine to make the
    // accept calls.
    ASSERT_TRUE(waitFor([&] { return popupLink_ != nullptr && process_->window().engineReady(); }));
  }

  // Returns without waiting, so that several accepts can be open at once. The reply is written
  // through the reference later and has to outlive the wait for it.
  void accept(const char* text, std::optional<MethodResult>& reply) {
    card_.call("accept", EncodableMap{{key("text"), key(text)}}, [&reply](MethodResult r) { reply = std::move(r); });
  }

  // process_ comes last and so is destroyed first, while the card's state and the window it links
  // to still exist. The callback of main_ writes popupLink_ and accepts_, which is why those are
  // declared before it.
  Win32Loop loop_;
  CardState card_;
  HWND popupLink_ = nullptr;
  std::vector<EncodableValue> accepts_;
  std::unique_ptr<PopupIpcWindow> main_ =
      std::make_unique<PopupIpcWindow>([this](const std::string& name, const EncodableValue& value) {
        if (name == "hello") popupLink_ = decodeWindow(value.find("window"));
        if (name == "accept") accepts_.push_back(value);
      });
  std::unique_ptr<PopupProcess> process_;
};

TEST_F(PopupProcessInProcess, NumbersAcceptsAndMatchesTheirResults) {
  std::optional<MethodResult> first;
  std::optional<MethodResult> second;
  accept("one", first);
  accept("two", second);
  ASSERT_TRUE(waitFor([&] { return accepts_.size() == 2; }));
  // Ids start at 1 and follow the order of the calls; they are what ties a result to its accept.
  EXPECT_EQ(accepts_[0],
            (EncodableValue(EncodableMap{{key("id"), EncodableValue(std::int64_t{1})}, {key("text"), key("one")}})));
  EXPECT_EQ(accepts_[1],
            (EncodableValue(EncodableMap{{key("id"), EncodableValue(std::int64_t{2})}, {key("text"), key("two")}})));
  // Answered out of order; a 32-bit id is read too.
  EXPECT_TRUE(main_->send(popupLink_, "acceptResult",
                          EncodableMap{{key("id"), EncodableValue(std::int32_t{2})},
                                       {key("error"), key("busy")},
                                       {key("message"), EncodableValue(7)}}));
  // A result without an "error" key is a success with no value.
  EXPECT_TRUE(main_->send(popupLink_, "acceptResult", EncodableMap{{key("id"), EncodableValue(std::int64_t{1})}}));
  ASSERT_TRUE(waitFor([&] { return first && second; }));
  EXPECT_EQ(*first, MethodResult::success());
  // The message was sent as the number 7; a message that isn't a string arrives as an empty one,
  // and the error code is kept.
  EXPECT_EQ(*second, MethodResult::error("busy", std::string()));
}

TEST_F(PopupProcessInProcess, AnswersGoneWhenTheMainProcessCannotBeReached) {
  // Destroys the window whose handle the popup process still holds, so the next accept has nowhere
  // to go.
  main_.reset();
  std::optional<MethodResult> reply;
  accept("words", reply);
  ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
  // The card gets an ordinary success whose map says that it didn't work, not a channel error.
  EXPECT_EQ(*reply,
            MethodResult::success(EncodableMap{{key("ok"), EncodableValue(false)}, {key("error"), key("gone")}}));
}

}  // namespace
}  // namespace sorvane
