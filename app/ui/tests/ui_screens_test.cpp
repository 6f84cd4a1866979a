// The Home, Account and Onboarding screens and the scope selector, in a
// real window over the real controllers; the sign-in from the onboarding
// also against the real sorvane-service, with the test playing the browser.
#include <gtest/gtest.h>

#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ui/tests/ui_test_rig.h"

namespace sorvane {
namespace {

using testing_support::findItem;
using testing_support::UiRig;
using testing_support::UiRigOptions;

// ---- helpers -------------------------------------------------------------------

// The first item of that name that is on screen: some screens hold one
// form per layout.
QQuickItem* findShown(QQuickItem& from, const QString& name) {
  // Depth first, in the order of childItems. `from` itself is not tested. In Qt isVisible is the
  // effective visibility, so an item inside a hidden parent is passed over even if its own flag is
  // on; that is what tells apart two layouts holding items of the same name.
  for (QQuickItem* child : from.childItems()) {
    if (child->objectName() == name && child->isVisible()) return child;
    if (QQuickItem* found = findShown(*child, name)) return found;
  }
  return nullptr;
}
// Starts at the window's content item, so the search covers the whole window. With a name used
// more than once it gives only the first match; use shownIn with a parent item to choose between
// them.
QQuickItem* findShown(UiRig& rig, const QString& name) { return findShown(*rig.view().contentItem(), name); }
bool isShown(UiRig& rig, const QString& name) { return findShown(rig, name) != nullptr; }

// Throws instead of using ASSERT, because gtest's ASSERT macros only work in functions returning
// void. The exception fails the running test and names the missing item, and callers get a
// reference that needs no null check.
QQuickItem& require(QQuickItem* item, const QString& name) {
  if (!item) throw std::runtime_error("no item shown named " + name.toStdString());
  return *item;
}
QQuickItem& shown(UiRig& rig, const QString& name) { return require(findShown(rig, name), name); }
QQuickItem& shownIn(QQuickItem& from, const QString& name) { return require(findShown(from, name), name); }
// A missing `text` property gives an invalid QVariant, which reads as an empty string rather than
// failing here.
QString textOf(QQuickItem& item) { return item.property("text").toString(); }
QString shownText(UiRig& rig, const QString& name) { return textOf(shown(rig, name)); }

// A browser that only records the pages it was asked to open, so a
// sign-in stays waiting until the test ends it.
Task<bool> recordVisit(std::vector<std::string>* visits, Uri uri) {
  // `uri` is taken by value because the coroutine's frame may outlive the reference the opener was
  // handed. `visits` is only a pointer, so the list has to outlive the task.
  visits->push_back(uri.toString());
  // Reports the page as opened, but nothing ever calls the app back.
  co_return true;
}
struct RecordingBrowser {
  std::vector<std::string> visits;
  OpenUrl opener() {
    // Captures the address of this object, so it must neither move nor die while a rig holds the
    // opener. The tests therefore declare the browser before the rig, which destroys the rig
    // first.
    return [this](const Uri& uri) { return recordVisit(&visits, uri); };
  }
};

// Keeps the order of `apps`, so comparing the result with a list checks order and count as well as
// the file names.
std::vector<std::string> executablesOf(const std::vector<TargetApp>& apps) {
  std::vector<std::string> names;
  for (const TargetApp& app : apps) names.push_back(app.executable());
  return names;
}

// Lets the page and step transitions finish, so clicks reach the new page.
void settle(UiRig& rig) {
  // The condition never holds, so this runs the event loop for the full 300 ms and the result is
  // ignored on purpose.
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(300));
}
void settleStack(UiRig& rig, const char* stack) {
  // Waits on the stack's own `busy` flag instead of a fixed time. Going on during a transition
  // could find items of the page that is leaving, so a stack that never comes to rest ends the
  // test with an exception.
  if (!rig.pumpUntil([&] { return !rig.property(stack, "busy").toBool(); })) {
    throw std::runtime_error(std::string(stack) + " kept changing");
  }
  rig.pump();
}
void goToStep(UiRig& rig, const char* step) {
  // Jumps straight to the step without pressing the primary button, so a test can start on a step
  // that the button's rules would keep it from reaching.
  rig.call("onboardingFlow", "goToStep", step);
  settleStack(rig, "stepBody");
}
void goToPage(UiRig& rig, const char* destination) {
  rig.call("appShell", "goTo", destination);
  settleStack(rig, "pages");
}

void startSignIn(UiRig& rig) {
  // Goes through the controller, not a button, so it works on whichever screen is showing. The rig
  // needs a browser that leaves the sign-in open. A failing ASSERT below returns only from this
  // helper; the calling test runs on.
  rig.scopes().account->signIn();
  rig.pump();
  ASSERT_EQ(rig.account().status(), AccountStatus::signingIn);
}

// ---- onboarding ----------------------------------------------------------------

enum class AccountState { signedOut, signedIn, loading, signingIn };

// Member order matters: members are destroyed in reverse, so the rig, which may hold an opener
// pointing into `browser`, goes first.
struct RigForAccount {
  RecordingBrowser browser;
  std::unique_ptr<UiRig> rig;
};

// A rig before setup is complete with the account in `state`.
std::unique_ptr<RigForAccount> rigWith(AccountState state, bool setupComplete = false) {
  // Allocated on the heap before the opener is made, so the address the opener captures stays the
  // same when the pointer is returned to the test.
  auto made = std::make_unique<RigForAccount>();
  UiRigOptions options{.setupComplete = setupComplete};
  // signedOut changes nothing and relies on the rig's defaults. signingIn only supplies the
  // browser here; the sign-in itself starts in enter(), so a test must pass the same state to both
  // functions.
  if (state == AccountState::signedIn) options.signedIn = true;
  if (state == AccountState::loading) options.accountLoaded = false;
  if (state == AccountState::signingIn) options.browser = made->browser.opener();
  made->rig = std::make_unique<UiRig>(std::move(options));
  return made;
}

// Shows the window before starting a sign-in, so the screens see the account change to signingIn
// while they are up rather than being built with it.
void enter(UiRig& rig, AccountState state, int width = 1200) {
  rig.show(width, 800);
  if (state == AccountState::signingIn) startSignIn(rig);
}

struct ContinueCase {
  // Becomes the suffix of the test's name, so it has to be unique within the table and made of
  // letters, digits or underscores, as gtest requires.
  const char* name;
  const char* step;
  AccountState account;
  WorkScope scope;
  // Only compared with zero: a value above 0 adds the single app Slack, however large it is.
  int selectedApps;
  bool canContinue;
};
// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failure would print the raw bytes of the case.
void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

class OnboardingContinue : public testing::TestWithParam<ContinueCase> {};

TEST_P(OnboardingContinue, EnablesThePrimaryButtonByStepAccountAndScope) {
  const ContinueCase& c = GetParam();
  auto made = rigWith(c.account);
  UiRig& rig = *made->rig;
  // Scope and apps are set before the window is shown, so the flow starts out with them.
  rig.h.settings.setScope(c.scope);
  if (c.selectedApps > 0) rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  enter(rig, c.account);
  goToStep(rig, c.step);

  // Fatal, because on another step the two checks below would be judging the wrong rule. A running
  // sign-in can itself move the flow, as the welcome step does, so the step is confirmed after the
  // jump.
  ASSERT_EQ(rig.property("onboardingFlow", "step").toString(), c.step);
  EXPECT_EQ(rig.property("onboardingFlow", "canContinue").toBool(), c.canContinue);
  EXPECT_EQ(shown(rig, "onboardingNext").isEnabled(), c.canContinue);
}

// On the sign-in step a signed-out user can continue because the button then starts the sign-in;
// only loading and signingIn block it. The scope step blocks only selectedApps with an empty list.
// The last row has that same empty list on the done step and may still continue, so the apps are
// not checked again there.
INSTANTIATE_TEST_SUITE_P(
    Rules, OnboardingContinue,
    testing::Values(
        ContinueCase{"welcome", "welcome", AccountState::signedOut, WorkScope::everywhere, 0, true},
        ContinueCase{"signInSignedOut", "signIn", AccountState::signedOut, WorkScope::everywhere, 0, true},
        ContinueCase{"signInSignedIn", "signIn", AccountState::signedIn, WorkScope::everywhere, 0, true},
        ContinueCase{"signInWhileLoading", "signIn", AccountState::loading, WorkScope::everywhere, 0, false},
        ContinueCase{"signInWhileSigningIn", "signIn", AccountState::signingIn, WorkScope::everywhere, 0, false},
        ContinueCase{"scopeEverywhere", "scope", AccountState::signedOut, WorkScope::everywhere, 0, true},
        ContinueCase{"scopeNoAppSelected", "scope", AccountState::signedOut, WorkScope::selectedApps, 0, false},
        ContinueCase{"scopeOneAppSelected", "scope", AccountState::signedOut, WorkScope::selectedApps, 1, true},
        ContinueCase{"doneSignedOut", "done", AccountState::signedOut, WorkScope::selectedApps, 0, true}),
    [](const testing::TestParamInfo<ContinueCase>& param) { return std::string(param.param.name); });

struct NextCase {
  const char* name;
  const char* from;
  AccountState account;
  const char* label;
  // The step expected after the press. Not read when completesSetup is true, so the value in the
  // `done` row has no effect.
  const char* to;
  bool completesSetup;
};
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class OnboardingNext : public testing::TestWithParam<NextCase> {};

// The signed-out press on the sign-in step is not in this table: it starts a sign-in instead of
// changing the step, and OnboardingSignIn covers it with a browser.
TEST_P(OnboardingNext, ThePrimaryButtonMovesOnOrSignsInOrCompletesSetup) {
  const NextCase& c = GetParam();
  auto made = rigWith(c.account);
  UiRig& rig = *made->rig;
  enter(rig, c.account);
  goToStep(rig, c.from);
  // Read before the click, since the click changes the step and with it the label.
  EXPECT_EQ(shownText(rig, "onboardingNext"), c.label);

  rig.click("onboardingNext");

  EXPECT_EQ(rig.h.settings.setupComplete(), c.completesSetup);
  if (!c.completesSetup) {
    EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), c.to);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OnboardingNext,
    testing::Values(NextCase{"welcome", "welcome", AccountState::signedOut, "Get started", "signIn", false},
                    NextCase{"signInWhenSignedIn", "signIn", AccountState::signedIn, "Continue", "scope", false},
                    NextCase{"scope", "scope", AccountState::signedOut, "Continue", "done", false},
                    NextCase{"done", "done", AccountState::signedOut, "Open Sorvane", "done", true}),
    [](const testing::TestParamInfo<NextCase>& param) { return std::string(param.param.name); });

// Follows one attempt from start to cancel. While it runs the primary button is off and the
// waiting notice shows; after the cancel the flow is still on the same step, ready for another
// try, and skipping moves on without an account.
TEST(OnboardingSignIn, SignInWaitsOnItsStepAndACancelLeavesNoErrorText) {
  RecordingBrowser browser;
  UiRig rig(UiRigOptions{.setupComplete = false, .browser = browser.opener()});
  rig.show(1200, 800);
  goToStep(rig, "signIn");
  EXPECT_TRUE(isShown(rig, "onboardingSkip"));

  rig.click("onboardingNext");
  ASSERT_EQ(rig.account().status(), AccountStatus::signingIn);
  // One press opens exactly one page.
  EXPECT_EQ(browser.visits.size(), 1u);
  EXPECT_FALSE(shown(rig, "onboardingNext").isEnabled());
  EXPECT_TRUE(isShown(rig, "signInWaiting"));

  rig.click("signInCancel");
  // The cancel is not finished when click returns, so the test waits for the status first and then
  // pumps once more for the items bound to it.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.account().status() == AccountStatus::signedOut; }));
  rig.pump();
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "signIn");
  // A cancel by the user ends in signedOut like a failure might, but must not be presented as an
  // error.
  EXPECT_FALSE(isShown(rig, "signInStepError"));
  EXPECT_FALSE(isShown(rig, "signInWaiting"));
  EXPECT_TRUE(shown(rig, "onboardingNext").isEnabled());

  rig.click("onboardingSkip");
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "scope");
}

TEST(OnboardingSignIn, ASignInStartedElsewhereMovesTheWelcomeStepToSignIn) {
  RecordingBrowser browser;
  UiRig rig(UiRigOptions{.setupComplete = false, .browser = browser.opener()});
  rig.show(1200, 800);
  ASSERT_EQ(rig.property("onboardingFlow", "step").toString(), "welcome");
  // Nothing in the onboarding is pressed here: the flow has to react to the account's status alone
  // and leave the welcome step for the one that shows the wait.
  startSignIn(rig);
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "signIn");
}

// The two cases sit on either side of the limit: 959 is the last width with the progress bar and
// 960 the first with the side panel. Moving the limit in the screen means moving both.
struct WidthCase {
  int width;
  bool sidePanel;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.width << " px"; }

class OnboardingWidth : public testing::TestWithParam<WidthCase> {};

// Each layout has items the other must not show, so both sets are checked at both widths. The step
// tiles are looked for only when the panel is there.
TEST_P(OnboardingWidth, ShowsTheSidePanelFrom960PixelsAndTheProgressBarBelow) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.show(GetParam().width, 800);
  bool panel = GetParam().sidePanel;
  EXPECT_EQ(isShown(rig, "onboardingPanel"), panel);
  EXPECT_EQ(isShown(rig, "onboardingDivider"), panel);
  EXPECT_EQ(isShown(rig, "onboardingProgress"), !panel);
  EXPECT_EQ(isShown(rig, "onboardingLogo"), !panel);
  if (panel) {
    EXPECT_TRUE(isShown(rig, "stepTile-done"));
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, OnboardingWidth, testing::Values(WidthCase{959, false}, WidthCase{960, true}));

TEST(OnboardingBack, GoesBackOneStepAndOnlyTheFirstStepLetsTheWindowGoBack) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.show(500, 800);
  // The return value says whether the flow used the request itself. On the first step it is false,
  // which leaves going back to the window; from a later step it is true.
  EXPECT_FALSE(rig.call("onboardingFlow", "back").toBool());
  EXPECT_FALSE(isShown(rig, "onboardingBackIcon"));

  goToStep(rig, "done");
  EXPECT_TRUE(isShown(rig, "onboardingBackIcon")) << "narrow windows show the icon-only back button";
  EXPECT_FALSE(isShown(rig, "onboardingBack"));
  // Traced from the fourth step: back() goes from done to scope, the icon then goes from scope to
  // signIn, and signIn is the second of welcome, signIn, scope and done, hence "Step 2 of 4".
  EXPECT_TRUE(rig.call("onboardingFlow", "back").toBool());
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "scope");
  rig.click("onboardingBackIcon");
  EXPECT_EQ(rig.property("onboardingFlow", "step").toString(), "signIn");
  EXPECT_EQ(shownText(rig, "stepCounter"), "Step 2 of 4");
}

TEST(OnboardingDone, SummarisesTheChoicesAndWarnsWhenNotSignedIn) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  // Switched off before the window is shown, so the summary has to show the key combination of a
  // disabled shortcut.
  rig.h.settings.setShortcutEnabled(false);
  rig.show(1200, 800);
  goToStep(rig, "done");
  rig.pump();

  EXPECT_EQ(shownText(rig, "summary-account-value"), "Not signed in yet");
  EXPECT_FALSE(shown(rig, "summary-account-status").property("fine").toBool());
  // Compared with the settings' own summary instead of a fixed text, so a change of wording there
  // needs no change here.
  EXPECT_EQ(shownText(rig, "summary-scope-value"), QString::fromStdString(rig.h.settings.scopeSummary()));
  EXPECT_EQ(shownText(rig, "summary-shortcut-value"), "Ctrl + Shift + Space")
      << "the shortcut's label shows even while it is switched off";
  EXPECT_TRUE(isShown(rig, "signInReminder"));
}

// ---- sign-in from the onboarding against the real service -----------------------

// One page as the browser sees it: status and Location, redirects not
// followed.
struct Page {
  int status = 0;
  // Empty when the response has no Location header, which visitConnectPage takes as the end of the
  // sign-in attempt.
  std::optional<std::string> location;
};
// In milliseconds, and given separately to the wait for the head and the wait for the body. One
// page may thus use 2 × 15 = 30 seconds, and the two pages of a sign-in 60.
constexpr Millis kPageLimit{15'000};
// HTTP header names ignore case, so `Location` and `location` must both match. The cast to
// unsigned char is needed because std::tolower is undefined for negative char values.
bool isLocation(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "location";
}
// `url` is taken by value so that the coroutine owns it across its suspensions; `client` is a
// plain pointer and has to outlive the task.
Task<Page> fetchPage(HttpClient* client, std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  // With redirects followed, the client would go on to the callback by itself and the connect
  // page's status and Location would never be seen.
  request.followRedirects = false;
  std::shared_ptr<HttpTransfer> transfer = client->open(std::move(request));
  Task<HttpResponseHead> heading = transfer->head(kPageLimit);
  HttpResponseHead head = co_await heading;
  // The body is read to its end although its text is not used, so the page counts as fetched only
  // once the whole response has arrived.
  Task<std::string> reading = transfer->readBody(kPageLimit);
  (void)co_await reading;
  Page page{head.status, std::nullopt};
  // If the header were repeated, the last value would win.
  for (const auto& [name, value] : head.headers) {
    if (isLocation(name)) page.location = value;
  }
  co_return page;
}

// The user's browser: follows the connect page's redirect to the app's
// loopback callback.
Task<bool> visitConnectPage(HttpClient* client, std::vector<int>* callbackStatuses, Uri uri) {
  Task<Page> connecting = fetchPage(client, uri.toString());
  Page connect = co_await connecting;
  // Integer division keeps the first digit, so 302 / 100 is 3 and passes while 200 or 404 does
  // not. Returning false reports that the visit failed, and callbackStatuses stays empty.
  if (connect.status / 100 != 3 || !connect.location) co_return false;
  // The Location value is fetched exactly as given, so the service has to send an absolute
  // address.
  Task<Page> returning = fetchPage(client, *connect.location);
  Page back = co_await returning;
  callbackStatuses->push_back(back.status);
  // True whatever status the callback gave: the visit took place, and the test judges the recorded
  // status itself.
  co_return true;
}
struct PlayedBrowser {
  // Null until the rig has made its client. The opener reads it when a page is opened, not when
  // opener() is called, so it may be filled in after the opener is handed over but before the
  // first sign-in.
  HttpClient* client = nullptr;
  std::vector<int> callbackStatuses;
  OpenUrl opener() {
    return [this](const Uri& uri) { return visitConnectPage(client, &callbackStatuses, uri); };
  }
};

TEST(OnboardingSignInEndToEnd, SignInCompletesByItselfAndMovesOnWithTheProfileShown) {
  // Declared before the rig, so the service is destroyed only after the rig that talks to it.
  testing_support::ServiceProcess service({"--user-name", "Grace Hopper", "--user-email", "grace@example.com"});
  PlayedBrowser browser;
  UiRig rig(UiRigOptions{.setupComplete = false});
  // The opener is created as an argument while browser.client is still null; the assignment
  // happens when useService returns, well before the click that needs it.
  browser.client = &rig.useService(service.origin(), browser.opener());
  rig.show(1200, 800);
  goToStep(rig, "signIn");
  ASSERT_EQ(shownText(rig, "onboardingNext"), "Sign in");

  rig.click("onboardingNext");
  // Nothing more is pressed after the first click: the played browser answers, the account becomes
  // signed in and the flow moves on by itself. The long limit covers real requests, and a timeout
  // prints the account's error.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("onboardingFlow", "step").toString() == "scope"; },
                            std::chrono::seconds(60)))
      << "the flow did not move on; account error: " << rig.account().error().value_or("none");

  // Compares the whole list, so it proves one single visit to the callback as well as its 200.
  EXPECT_EQ(browser.callbackStatuses, std::vector<int>{200});
  EXPECT_EQ(rig.account().status(), AccountStatus::signedIn);
  EXPECT_EQ(rig.h.storedToken(), rig.account().token()) << "the new sign-in is stored";
  // Signing in moves the flow on but does not finish the setup; that takes the press on the last
  // step.
  EXPECT_FALSE(rig.h.settings.setupComplete());
  EXPECT_EQ(shownText(rig, "stepCounter"), "Step 3 of 4");
  EXPECT_TRUE(isShown(rig, "scopeSelector"));

  // The profile the service gave shows on the steps that name the account.
  goToStep(rig, "done");
  // The service was given a name too, yet the summary names the account by its email.
  EXPECT_EQ(shownText(rig, "summary-account-value"), "grace@example.com");
  EXPECT_TRUE(shown(rig, "summary-account-status").property("fine").toBool());
  // Going back to the sign-in step after signing in shows its other form: the same button now
  // continues, and there is nothing left to skip.
  goToStep(rig, "signIn");
  EXPECT_EQ(shownText(rig, "signedInText"), "Signed in as grace@example.com");
  EXPECT_EQ(shownText(rig, "onboardingNext"), "Continue");
  EXPECT_FALSE(isShown(rig, "onboardingSkip"));
}

// ---- home ------------------------------------------------------------------------

struct HomeCase {
  const char* name;
  AccountState account;
  WorkScope scope;
  // Decides which of two items Home shows, the sign-in prompt or the readiness banner, never both.
  // `banner` is read only when this is false, which is why the prompt rows leave it empty.
  bool prompt;
  const char* banner;
  const char* accountValue;
  bool accountReady;
  const char* scopeValue;
  bool scopeReady;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class HomeContent : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeContent, FollowsTheAccountAndTheScope) {
  const HomeCase& c = GetParam();
  // Setup is marked complete so that the window opens on Home instead of the onboarding.
  auto made = rigWith(c.account, true);
  UiRig& rig = *made->rig;
  rig.h.settings.setScope(c.scope);
  enter(rig, c.account);
  QQuickItem& home = shown(rig, "homeScreen");

  EXPECT_EQ(isShown(rig, "homeSignInPrompt"), c.prompt);
  EXPECT_EQ(isShown(rig, "readinessBanner"), !c.prompt);
  if (!c.prompt) {
    EXPECT_EQ(shown(rig, "readinessBanner").property("message").toString(), c.banner);
  }

  // Both cards use the same names for their inner items, so each value is looked up inside its own
  // card. A search over the whole window would give the first card's value for both.
  QQuickItem& accountCard = shownIn(home, "accountStatusCard");
  EXPECT_EQ(textOf(shownIn(accountCard, "statusValue")), c.accountValue);
  EXPECT_EQ(shownIn(accountCard, "statusPill").property("label").toString(),
            c.accountReady ? "Ready" : "Needs attention");
  QQuickItem& scopeCard = shownIn(home, "scopeStatusCard");
  EXPECT_EQ(textOf(shownIn(scopeCard, "statusValue")), c.scopeValue);
  EXPECT_EQ(textOf(shownIn(scopeCard, "statusDetail")), QString::fromStdString(rig.h.settings.scopeSummary()));
  EXPECT_EQ(shownIn(scopeCard, "statusPill").property("label").toString(), c.scopeReady ? "Ready" : "Needs attention");
}

// An account still loading gets the banner, not the prompt, though its card already says "Not
// signed in". No app is added in these cases, so selectedApps makes the scope need attention: with
// a signed-in account the banner asks only for an app, with a loading one for both.
INSTANTIATE_TEST_SUITE_P(
    States, HomeContent,
    testing::Values(
        HomeCase{"readyEverywhere", AccountState::signedIn, WorkScope::everywhere, false,
                 "Sorvane is ready. Open Write to improve your text.", "Signed in", true, "Everywhere", true},
        HomeCase{"signedInNoApps", AccountState::signedIn, WorkScope::selectedApps, false,
                 "Choose at least one app for Sorvane to work in.", "Signed in", true, "Selected apps", false},
        HomeCase{"loadingAsksToSignIn", AccountState::loading, WorkScope::everywhere, false,
                 "Sign in to Sorvane so it can help you write.", "Not signed in", false, "Everywhere", true},
        HomeCase{"loadingNoApps", AccountState::loading, WorkScope::selectedApps, false,
                 "Sign in and choose at least one app to finish setup.", "Not signed in", false, "Selected apps",
                 false},
        HomeCase{"signedOutShowsThePrompt", AccountState::signedOut, WorkScope::everywhere, true, "", "Not signed in",
                 false, "Everywhere", true},
        HomeCase{"signingInShowsThePrompt", AccountState::signingIn, WorkScope::selectedApps, true, "", "Not signed in",
                 false, "Selected apps", false}),
    [](const testing::TestParamInfo<HomeCase>& param) { return std::string(param.param.name); });

TEST(HomeScopeCard, SignedInWithNoAppSelectedSaysSoOnTheScopeCard) {
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.show(1200, 800);
  EXPECT_EQ(textOf(shownIn(shown(rig, "scopeStatusCard"), "statusDetail")), "No apps selected");
}

TEST(HomeActions, SignInIsDisabledWhileTheBrowserSignInRunsAndTheButtonsGoWhereTheySay) {
  RecordingBrowser browser;
  UiRig rig(UiRigOptions{.browser = browser.opener()});
  rig.show(1200, 800);
  // Kept as a reference across the click, so the later check looks at the very same button and not
  // at another item of that name.
  QQuickItem& accountButton = shownIn(shown(rig, "accountStatusCard"), "statusButton");
  EXPECT_EQ(textOf(accountButton), "Sign in");
  EXPECT_TRUE(accountButton.isEnabled());

  // Clicks by name over the whole window; the status check below confirms that it was the account
  // card's button that was reached.
  rig.click("statusButton");
  ASSERT_EQ(rig.account().status(), AccountStatus::signingIn);
  EXPECT_EQ(browser.visits.size(), 1u);
  EXPECT_FALSE(accountButton.isEnabled());
  EXPECT_TRUE(isShown(rig, "signInWaiting")) << "the compact prompt shows the waiting sign-in";

  // The sign-in is still open at this point, so this also shows that a waiting sign-in does not
  // block moving to another page.
  rig.click("startWriting");
  EXPECT_EQ(rig.property("appShell", "current").toString(), "write");
}

struct HomeWidthCase {
  // The window's width, while the limits in the test's name apply to narrower items inside it: at
  // 700 the cards are still expected stacked and the tools in one column, though 700 is above both
  // 620 and 560. A failure therefore prints the item's own width.
  int width;
  bool cardsSideBySide;
  int toolColumns;
};
void PrintTo(const HomeWidthCase& c, std::ostream* os) { *os << c.width << " px"; }

class HomeWidth : public testing::TestWithParam<HomeWidthCase> {};

TEST_P(HomeWidth, StandsTheCardsSideBySideFrom620AndSplitsTheToolsFrom560) {
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.show(GetParam().width, 800);
  QQuickItem& cards = shown(rig, "statusCards");
  EXPECT_EQ(cards.property("sideBySide").toBool(), GetParam().cardsSideBySide) << cards.width();
  QQuickItem& grid = shown(rig, "writingToolGrid");
  EXPECT_EQ(grid.property("columns").toInt(), GetParam().toolColumns) << grid.width();
  QQuickItem& accountCard = shown(rig, "accountStatusCard");
  QQuickItem& scopeCard = shown(rig, "scopeStatusCard");
  // Side by side the cards share their top and height. Stacked, the second starts at least 16
  // below the first: with the account card at 0 and 120 high, the scope card must be at 136 or
  // lower.
  if (GetParam().cardsSideBySide) {
    EXPECT_DOUBLE_EQ(accountCard.height(), scopeCard.height());
    EXPECT_DOUBLE_EQ(accountCard.y(), scopeCard.y());
  } else {
    EXPECT_GE(scopeCard.y(), accountCard.y() + accountCard.height() + 16);
  }
  EXPECT_EQ(findShown(grid, "tool-rewrite") != nullptr, true);
  EXPECT_EQ(findShown(shown(rig, "createToolGrid"), "tool-ask") != nullptr, true);
}

INSTANTIATE_TEST_SUITE_P(Widths, HomeWidth,
                         testing::Values(HomeWidthCase{500, false, 1}, HomeWidthCase{700, false, 1},
                                         HomeWidthCase{1200, true, 2}));

// ---- account -----------------------------------------------------------------------

struct AccountCase {
  const char* name;
  // Runs once the window is up but before the account page is opened. A case that prepares the
  // profile must do it here.
  std::function<void(UiRig&)> arrange;
  const char* shows;
  const char* displayName;
  // This and the other expectations after `shows` are read only when `shows` is "profile". An
  // empty computerLine means the line must be hidden.
  bool emailLine;
  const char* computerLine;
  bool errorLine;
};
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

UiRigOptions signedInRig() { return UiRigOptions{.signedIn = true}; }

void answerProfile(UiRig& rig, Account profile) {
  // The answer is scripted before the refresh that asks for it; the pump then lets the reply reach
  // the controller and the screen.
  rig.h.api.meScript.answer(std::move(profile));
  rig.scopes().account->refresh();
  rig.pump();
}

class AccountScreenStates : public testing::TestWithParam<AccountCase> {};

TEST_P(AccountScreenStates, ShowsWhatTheAccountControllerKnows) {
  const AccountCase& c = GetParam();
  bool signedIn = std::string(c.shows) == "profile";
  // Two cases are picked out by name because they need an account that has not been loaded: one
  // stays that way, the other has to make the first load fail. Renaming either, or adding a case
  // of that kind, means changing this condition too.
  UiRig rig(std::string(c.name) == "loading" || std::string(c.name) == "profileFailed"
                ? UiRigOptions{.accountLoaded = false}
                : UiRigOptions{.signedIn = signedIn});
  rig.show(1200, 800);
  c.arrange(rig);
  goToPage(rig, "account");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "accountScreen"); }));

  EXPECT_EQ(shown(rig, "accountScreen").property("shows").toString(), c.shows);
  EXPECT_EQ(isShown(rig, "accountLoading"), std::string(c.shows) == "loading");
  EXPECT_EQ(isShown(rig, "accountSignInPrompt"), std::string(c.shows) == "signIn");
  EXPECT_EQ(isShown(rig, "accountProfile"), signedIn);
  if (!signedIn) return;
  EXPECT_EQ(shownText(rig, "profileName"), c.displayName);
  EXPECT_EQ(isShown(rig, "profileEmail"), c.emailLine);
  EXPECT_EQ(isShown(rig, "profileComputer"), std::string(c.computerLine) != "");
  if (std::string(c.computerLine) != "") {
    EXPECT_EQ(shownText(rig, "profileComputer"), c.computerLine);
  }
  EXPECT_EQ(isShown(rig, "profileError"), c.errorLine);
}

INSTANTIATE_TEST_SUITE_P(
    States, AccountScreenStates,
    testing::Values(
        AccountCase{"loading", [](UiRig&) {}, "loading", "", false, "", false},
        AccountCase{"signedOut", [](UiRig&) {}, "signIn", "", false, "", false},
        AccountCase{"nameAndComputer",
                    [](UiRig& rig) {
                      // Spaces around the name are dropped, so "  Ada Lovelace " shows as "Ada
                      // Lovelace".
                      answerProfile(rig, Account{"  Ada Lovelace ", "ada@example.com", "Office laptop", std::nullopt});
                    },
                    "profile", "Ada Lovelace", true, "This computer: Office laptop", false},
        AccountCase{"blankNameShowsTheEmail",
                    [](UiRig& rig) {
                      // A name of spaces only counts as no name. The email takes its place as the
                      // title, and the email line is hidden so the address does not appear twice.
                      answerProfile(rig, Account{"   ", "ada@example.com", std::nullopt, std::nullopt});
                    },
                    "profile", "ada@example.com", false, "", false},
        AccountCase{"profileFailed",
                    [](UiRig& rig) {
                      // The failure is scripted before load(), which asks for the profile. With no
                      // profile at all the screen still counts as signed in: the title falls back
                      // to "Signed in" and the error line appears.
                      rig.h.api.meScript.fail(SorvaneException(SorvaneErrorKind::network, "Couldn't reach Sorvane."));
                      Task<void> loading = rig.h.account.load();
                      rig.pump();
                      ASSERT_TRUE(loading.done());
                    },
                    "profile", "Signed in", false, "", true}),
    [](const testing::TestParamInfo<AccountCase>& param) { return std::string(param.param.name); });

TEST(AccountScreenLoading, ShowsTheSpinnerUntilTheFirstProfileArrives) {
  UiRig rig(UiRigOptions{.accountLoaded = false});
  // Held before load() so that the profile request stays open. That separates two moments: the
  // account is already signedIn, but the screen keeps its spinner until the profile is there.
  auto held = rig.h.api.meScript.hold();
  Task<void> loading = rig.h.account.load();
  rig.show(1200, 800);
  goToPage(rig, "account");
  ASSERT_EQ(rig.account().status(), AccountStatus::signedIn);
  EXPECT_TRUE(isShown(rig, "accountLoading"));
  held.answer(Account{"Ada", "ada@example.com", std::nullopt, std::nullopt});
  rig.pump();
  ASSERT_TRUE(loading.done());
  EXPECT_TRUE(isShown(rig, "accountProfile"));
  EXPECT_EQ(shownText(rig, "profileName"), "Ada");
}

TEST(AccountManage, RefreshingDisablesOnlyItsRowAndTheSignOutDialogAsksFirst) {
  UiRig rig(signedInRig());
  rig.show(1200, 800);
  goToPage(rig, "account");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "manageCard"); }));
  EXPECT_FALSE(isShown(rig, "manage-update")) << "with no update known the card starts with the web account";
  EXPECT_TRUE(isShown(rig, "manage-web"));

  // Holding the reply keeps the refresh running long enough to look at the rows; without it the
  // refresh could be over before the checks.
  auto held = rig.h.api.meScript.hold();
  rig.click("manage-refresh");
  ASSERT_TRUE(rig.account().refreshing());
  EXPECT_FALSE(shown(rig, "manage-refresh").isEnabled());
  EXPECT_TRUE(isShown(rig, "manage-refresh-spinner"));
  EXPECT_TRUE(shown(rig, "manage-web").isEnabled());
  EXPECT_TRUE(shown(rig, "manage-signOut").isEnabled());
  held.answer(Account{"Ada", "ada@example.com", std::nullopt, std::nullopt});
  rig.pump();
  EXPECT_TRUE(shown(rig, "manage-refresh").isEnabled());

  rig.click("manage-signOut");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "signOutCancel"); }));
  rig.click("signOutCancel");
  // The dialog has to be gone before the row behind it is clicked again. Its closing takes time,
  // so the test waits for its button to disappear.
  ASSERT_TRUE(rig.pumpUntil([&] { return !isShown(rig, "signOutCancel"); }));
  EXPECT_EQ(rig.account().status(), AccountStatus::signedIn) << "cancelling leaves the account untouched";
  // No token was handed to the service, so opening the dialog alone sends no sign-out.
  EXPECT_TRUE(rig.h.api.signOutTokens.empty());

  rig.click("manage-signOut");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "signOutConfirm"); }));
  // Scripted before the click, because confirming makes the service call. Only after it do the
  // status and the stored token change.
  rig.h.api.signOutScript.answer();
  rig.click("signOutConfirm");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.account().status() == AccountStatus::signedOut; }));
  EXPECT_EQ(rig.h.storedToken(), std::nullopt);
  rig.pump();
  EXPECT_TRUE(isShown(rig, "accountSignInPrompt"));
}

struct FixCase {
  const char* kind;
  bool offersSignIn;
};
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.kind; }

class AccountFixFor : public testing::TestWithParam<FixCase> {};

// Creates the AccountFix component alone and sets its errorKind by hand, so each kind can be tried
// without provoking the error behind it. Only "signedOut" offers the button; an empty kind, like
// the rest, hides the whole item.
TEST_P(AccountFixFor, OffersSignInOnlyForARefusedSignIn) {
  RecordingBrowser browser;
  UiRig rig(UiRigOptions{.browser = browser.opener()});
  rig.show(1200, 800);
  QQmlComponent component(&rig.engine());
  // The source is given inline; the URL serves as its base address and in messages.
  component.setData("import Sorvane\nAccountFix {}", QUrl("qrc:/qt/qml/Sorvane/tests/AccountFixProbe.qml"));
  // create() leaves ownership with the caller, hence the unique_ptr. Being declared after the rig
  // and the component, the object is destroyed before both. The root's context gives it access to
  // the names the real screens use.
  std::unique_ptr<QObject> created(component.create(qmlContext(&rig.root())));
  auto* fix = qobject_cast<QQuickItem*>(created.get());
  ASSERT_NE(fix, nullptr) << component.errorString().toStdString();
  // Sets only the visual parent, which puts the item in the window and makes its visibility
  // meaningful; the unique_ptr still owns it.
  fix->setParentItem(&rig.root());
  fix->setProperty("errorKind", GetParam().kind);
  rig.pump();

  QQuickItem* button = findItem(*fix, "accountFixSignIn");
  ASSERT_EQ(button != nullptr, GetParam().offersSignIn);
  EXPECT_EQ(fix->isVisible(), GetParam().offersSignIn);
  if (!button) return;
  EXPECT_EQ(textOf(*button), "Sign in");
  // Emits the button's signal directly instead of clicking at a position, so the layout of the
  // probe does not matter.
  QMetaObject::invokeMethod(button, "clicked");
  rig.pump();
  EXPECT_EQ(rig.account().status(), AccountStatus::signingIn);
  EXPECT_FALSE(button->isEnabled()) << "disabled while the sign-in runs";
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccountFixFor,
                         testing::Values(FixCase{"signedOut", true}, FixCase{"network", false},
                                         FixCase{"server", false}, FixCase{"cancelled", false},
                                         FixCase{"rateLimited", false}, FixCase{"", false}));

TEST(AccountEntry, SignedOutOpensTheAccountPageAndStartsTheSignIn) {
  RecordingBrowser browser;
  UiRig rig(UiRigOptions{.browser = browser.opener()});
  rig.show(1200, 800);
  EXPECT_EQ(shownText(rig, "accountSignIn"), "Sign in");
  // One press does two things: it opens the account page and starts the sign-in. The entry then
  // serves as the waiting notice, and pressing it again must not open a second page, so the count
  // stays at 1.
  rig.click("accountSignIn");
  EXPECT_EQ(rig.property("appShell", "current").toString(), "account");
  EXPECT_EQ(rig.account().status(), AccountStatus::signingIn);
  EXPECT_EQ(shownText(rig, "accountSignIn"), "Waiting for browser…");
  rig.click("accountSignIn");
  EXPECT_EQ(browser.visits.size(), 1u) << "a second press while waiting starts nothing";
}

TEST(AccountEntry, SignedInShowsTheUserAsATileOrAnAvatar) {
  UiRig rig(signedInRig());
  rig.show(1200, 800);
  EXPECT_TRUE(isShown(rig, "accountTile"));
  EXPECT_EQ(rig.scopes().account->property("initial").toString(), "A");
  rig.click("accountTile");
  EXPECT_EQ(rig.property("appShell", "current").toString(), "account");
  // The same window is narrowed from 1200 to 800 while running, so the entry has to swap the tile
  // for the avatar without being rebuilt by the test.
  rig.resize(800, 800);
  EXPECT_FALSE(isShown(rig, "accountTile"));
  EXPECT_TRUE(isShown(rig, "accountAvatar"));
}

// ---- scope selector ------------------------------------------------------------------

// The scope selector on the onboarding's scope step.
void showScopeStep(UiRig& rig) {
  rig.show(1200, 900);
  goToStep(rig, "scope");
  // Waits until the selector is really visible, since the tests that use this helper click on its
  // parts straight away.
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "scopeSelector"); }));
}

TEST(ScopeSelector, TilesAndChipsWriteTheScopeAndTheSelectedApps) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setScope(WorkScope::everywhere);
  showScopeStep(rig);
  EXPECT_TRUE(isShown(rig, "excludedApps"));

  rig.click("scope-selectedApps");
  EXPECT_EQ(rig.h.settings.scope(), WorkScope::selectedApps);
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "appPicker"); }));
  // The picker can be visible while still moving into place, and a click lands on a position, so
  // the motion is given time to end.
  settle(rig);
  EXPECT_EQ(shownText(rig, "pickerCount"), "None selected yet");
  EXPECT_FALSE(shown(rig, "onboardingNext").isEnabled());

  rig.click("popular-slack.exe");
  EXPECT_EQ(executablesOf(rig.h.settings.selectedApps()), std::vector<std::string>{"slack.exe"});
  EXPECT_EQ(shownText(rig, "pickerCount"), "1 selected");
  EXPECT_TRUE(shown(rig, "popular-slack.exe").property("checked").toBool());
  EXPECT_TRUE(shown(rig, "onboardingNext").isEnabled());

  // A second click on the same chip takes the app out again.
  rig.click("popular-slack.exe");
  EXPECT_TRUE(rig.h.settings.selectedApps().empty());

  rig.click("scope-everywhere");
  EXPECT_EQ(rig.h.settings.scope(), WorkScope::everywhere);
}

struct AddAppCase {
  const char* name;
  const char* appName;
  const char* program;
  // Empty means that no error text may show. In the same way an empty storedProgram means that the
  // input is refused and nothing is stored.
  const char* nameError;
  const char* programError;
  const char* storedName;
  const char* storedProgram;
};
void PrintTo(const AddAppCase& c, std::ostream* os) { *os << c.name; }

class AddAppDialog : public testing::TestWithParam<AddAppCase> {};

TEST_P(AddAppDialog, ValidatesAndAddsTheTrimmedApp) {
  const AddAppCase& c = GetParam();
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setScope(WorkScope::selectedApps);
  showScopeStep(rig);
  rig.click("pickerAddByName");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "addAppName"); }));
  // Checked before the fields are filled, because setting their text directly does not need the
  // focus and would not reveal that it is missing.
  EXPECT_TRUE(shown(rig, "addAppName").hasActiveFocus()) << "the name field takes the focus";
  shown(rig, "addAppName").setProperty("text", c.appName);
  shown(rig, "addAppProgram").setProperty("text", c.program);
  rig.click("addAppSubmit");

  bool accepted = std::string(c.storedProgram) != "";
  // A hidden error is read as a null QString, which compares equal to "", so one comparison covers
  // both the right text and no text.
  EXPECT_EQ(isShown(rig, "addAppNameError") ? shownText(rig, "addAppNameError") : QString(), c.nameError);
  EXPECT_EQ(isShown(rig, "addAppProgramError") ? shownText(rig, "addAppProgramError") : QString(), c.programError);
  std::vector<TargetApp> selected = rig.h.settings.selectedApps();
  ASSERT_EQ(selected.size(), accepted ? 1u : 0u);
  if (!accepted) return;
  EXPECT_EQ(selected[0].name(), c.storedName);
  EXPECT_EQ(selected[0].executable(), c.storedProgram);
  ASSERT_TRUE(rig.pumpUntil([&] { return !isShown(rig, "addAppName"); }));
}

// The .exe ending is accepted in either case and the name is stored as typed, so MSPAINT.EXE keeps
// its capitals. Both fields are checked on every submit: bothMissing expects two errors at once,
// not just the first.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AddAppDialog,
    testing::Values(AddAppCase{"trimmed", "  Obsidian ", " Obsidian.exe  ", "", "", "Obsidian", "Obsidian.exe"},
                    AddAppCase{"upperCaseEnding", "Paint", "MSPAINT.EXE", "", "", "Paint", "MSPAINT.EXE"},
                    AddAppCase{"noName", "   ", "app.exe", "Enter a name.", "", "", ""},
                    AddAppCase{"noProgram", "App", "  ", "", "Enter the program file name.", "", ""},
                    AddAppCase{"notAnExe", "App", "app", "", "Program files end in .exe", "", ""},
                    AddAppCase{"bothMissing", "", "", "Enter a name.", "Enter the program file name.", "", ""}),
    [](const testing::TestParamInfo<AddAppCase>& param) { return std::string(param.param.name); });

TEST(AddAppByName, AnAppNamedLikeAPopularOneCountsAsThatChip) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setScope(WorkScope::selectedApps);
  showScopeStep(rig);
  rig.click("pickerAddByName");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "addAppName"); }));
  shown(rig, "addAppName").setProperty("text", "Outlook");
  // Differs from the popular entry OUTLOOK.EXE only in case. The two must count as one program, so
  // the popular chip is checked and no second one appears, while the settings keep the spelling
  // that was typed.
  shown(rig, "addAppProgram").setProperty("text", "OUTLOOK.exe");
  rig.click("addAppSubmit");
  ASSERT_EQ(rig.h.settings.selectedApps().size(), 1u);
  ASSERT_TRUE(rig.pumpUntil([&] { return !isShown(rig, "addAppName"); }));
  EXPECT_TRUE(shown(rig, "popular-OUTLOOK.EXE").property("checked").toBool());
  EXPECT_FALSE(isShown(rig, "selected-OUTLOOK.exe")) << "no second chip for the same program";

  // Added through the settings, not the dialog, so the chip has to appear from the change alone.
  // Deleting it must leave the other app untouched.
  rig.h.settings.addApp(TargetApp("Obsidian", "Obsidian.exe"));
  rig.pump();
  rig.click("selected-Obsidian.exe-delete");
  EXPECT_EQ(executablesOf(rig.h.settings.selectedApps()), std::vector<std::string>{"OUTLOOK.exe"});
}

// The reply of the desktop host to listRunningApps: a list of maps, each with the strings `name`
// and `executable`.
EncodableValue runningApps() {
  auto app = [](const char* name, const char* executable) {
    EncodableMap map;
    map[EncodableValue("name")] = EncodableValue(name);
    map[EncodableValue("executable")] = EncodableValue(executable);
    return EncodableValue(std::move(map));
  };
  return EncodableValue(EncodableList{app("Mail", "mail.exe"), app("Editor", "editor.exe")});
}

TEST(OpenAppsDialog, InExcludeModeATapExcludesAnAppOrStopsExcludingIt) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setScope(WorkScope::everywhere);
  rig.h.settings.excludeApp(TargetApp("Mail", "mail.exe"));
  // Held before the dialog opens, because opening it makes the call. With the reply kept back, the
  // loading state can be seen before releaseHeld(0, …) answers the first held call.
  rig.desktopHost.hold("listRunningApps");
  showScopeStep(rig);

  rig.click("excludedAddOpen");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.desktopHost.heldCalls() == 1; }));
  EXPECT_TRUE(isShown(rig, "openAppsLoading"));
  rig.desktopHost.releaseHeld(0, testing_support::DesktopTestHost::Answer::success(runningApps()));
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "openApp-editor.exe"); }));
  EXPECT_FALSE(isShown(rig, "openAppsLoading"));

  // Mail was excluded before the window opened, so the tap removes it and the list is empty; the
  // tap on Editor then adds the only entry.
  rig.click("openApp-mail.exe");
  EXPECT_TRUE(rig.h.settings.excludedApps().empty()) << "an excluded app is let back in";
  rig.click("openApp-editor.exe");
  EXPECT_EQ(executablesOf(rig.h.settings.excludedApps()), std::vector<std::string>{"editor.exe"});
  EXPECT_TRUE(shown(rig, "openApp-editor.exe").property("rowChecked").toBool()) << "the row follows the settings";

  // Must come before the refresh, or that call would be held too and the list would keep loading.
  rig.desktopHost.stopHolding("listRunningApps");
  rig.click("openAppsRefresh");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "openAppsEmpty"); }))
      << "the test host answers a refresh with no apps";
  rig.click("openAppsDone");
  ASSERT_TRUE(rig.pumpUntil([&] { return !isShown(rig, "openAppsBody"); }));
  // The exclusion outlives the listing: Editor is no longer among the running apps after the
  // refresh, but its chip remains because it comes from the settings.
  EXPECT_TRUE(isShown(rig, "excluded-editor.exe"));
}

TEST(OpenAppsDialog, InSelectModeATapTogglesTheApp) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setScope(WorkScope::selectedApps);
  // Answered at once instead of held, since the loading state does not matter here. The same rows
  // now write to selectedApps: the first tap adds Mail and the second removes it.
  rig.desktopHost.answer("listRunningApps", testing_support::DesktopTestHost::Answer::success(runningApps()));
  showScopeStep(rig);
  rig.click("pickerAddOpen");
  ASSERT_TRUE(rig.pumpUntil([&] { return isShown(rig, "openApp-mail.exe"); }));
  rig.click("openApp-mail.exe");
  EXPECT_EQ(executablesOf(rig.h.settings.selectedApps()), std::vector<std::string>{"mail.exe"});
  rig.click("openApp-mail.exe");
  EXPECT_TRUE(rig.h.settings.selectedApps().empty());
}

}  // namespace
}  // namespace sorvane
