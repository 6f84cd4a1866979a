// The Write and Create pages in a real window over the real controllers:
// which controls are enabled and which texts show in each state (the
// service scripted), and one whole path per page against the real
// sorvane-service.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/services/app_info.h"
#include "app/tests/desktop_test_host.h"
#include "base/http_client.h"
#include "base/json.h"
#include "app/ui/tests/ui_test_rig.h"

namespace sorvane {
namespace {

using testing_support::DesktopTestHost;
using testing_support::repliesOf;
using testing_support::resultOf;
using testing_support::StandInService;
using testing_support::UiRig;
using testing_support::UiRigOptions;
using Answer = DesktopTestHost::Answer;

// ---- helpers -------------------------------------------------------------------

QQuickItem* findShown(QQuickItem& from, const QString& name) {
  // Searches depth first, in child order, and skips a hidden item together with everything below
  // it. `from` itself is not compared. Unlike rig.find(), a match is therefore on screen as far as
  // visibility goes, which matters when a hidden page has an item of the same name.
  for (QQuickItem* child : from.childItems()) {
    if (!child->isVisible()) continue;
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findShown(*child, name)) return found;
  }
  return nullptr;
}
// Popups (menus, dialogs, toasts) live on the window's overlay.
QQuickItem* findShown(UiRig& rig, const QString& name) { return findShown(*rig.view().contentItem(), name); }
bool isShown(UiRig& rig, const QString& name) { return findShown(rig, name) != nullptr; }
// Throws instead of returning null, so that callers can chain on the result and a missing item
// fails the test with its name. Use isShown() where absence is a valid outcome.
QQuickItem& shown(UiRig& rig, const QString& name) {
  QQuickItem* item = findShown(rig, name);
  if (!item) throw std::runtime_error("no item shown named " + name.toStdString());
  return *item;
}
QString shownText(UiRig& rig, const QString& name) { return shown(rig, name).property("text").toString(); }
// The answer includes the parents: an item in a disabled container counts as disabled. An item
// that is not shown throws instead of counting as disabled.
bool isEnabled(UiRig& rig, const QString& name) { return shown(rig, name).isEnabled(); }

// While the pages are busy, a lookup by name could meet the page that is leaving. The last pump
// handles what the end of the change itself sets off.
void settleStack(UiRig& rig) {
  if (!rig.pumpUntil([&] { return !rig.property("pages", "busy").toBool(); })) {
    throw std::runtime_error("the pages kept changing");
  }
  rig.pump();
}
// Navigates through the shell's QML function, so it works at window widths with and without a side
// bar. The page can be searched as soon as this returns.
void goToPage(UiRig& rig, const char* destination) {
  rig.call("appShell", "goTo", QString::fromLatin1(destination));
  settleStack(rig);
}

// The text of the toast shown last, or empty when none shows.
QString toastText(UiRig& rig) {
  // Null simply means that no toast is up, so this uses findShown() and not shown(), which would
  // throw. Tests poll it until the text is no longer empty.
  QQuickItem* text = findShown(rig, "toastText");
  return text ? text->property("text").toString() : QString();
}

// A rig on the Write page at `width`: by default wide enough for the two
// cards side by side beside the expanded side bar.
std::unique_ptr<UiRig> writePage(bool signedIn = true, int width = 1300) {
  // Held by pointer because the rig owns its view and controllers through unique_ptr members and
  // cannot be copied out of the function. Options that are not named keep their defaults.
  auto rig = std::make_unique<UiRig>(UiRigOptions{.signedIn = signedIn});
  rig->show(width, 860);
  goToPage(*rig, "write");
  return rig;
}

// The text typed into the Write page's field, as the user's edits arrive.
void typeInto(UiRig& rig, const QString& text) {
  QQuickItem& field = shown(rig, "writeInput");
  // Sets the whole text in one step, so a second call replaces the first text instead of adding to
  // it. The pump lets the controller take the change before the test goes on.
  field.setProperty("text", text);
  rig.pump();
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// The items of an initializer list are const, so the values are copied into the map. A key given
// twice keeps its first value, because emplace does not overwrite.
EncodableValue mapOf(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap map;
  for (const auto& [key, value] : items) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

EncodableValue mailShortcut(const char* status);

// ---- write: enabled and shown, by state ---------------------------------------------

enum class WriteState { empty, blank, exactLimit, overLimit, signedOut, loading, result, replies };

// One row is a state and everything the page should show in it. body names one of the five result
// parts, and the test expects the other four to be hidden.
struct WriteStateCase {
  const char* name;
  WriteState state;
  bool toolsEnabled;
  bool clearEnabled;
  bool pasteEnabled;
  const char* counter;
  bool blockedMessage;
  const char* body;  // the result card's part that shows
};
// GoogleTest picks this up by argument type, so a failing row is reported by name and not as a
// dump of the struct's bytes.
void PrintTo(const WriteStateCase& c, std::ostream* os) { *os << c.name; }

class WriteStates : public testing::TestWithParam<WriteStateCase> {};

// The switch only brings the page into the state. The expectations after it are shared by the
// rows, so a new state needs a row, a case and no checks of its own.
TEST_P(WriteStates, EnableTheToolsAndShowTheResultPartOfTheState) {
  const WriteStateCase& c = GetParam();
  auto rig = writePage(c.state != WriteState::signedOut);
  // Declared outside the switch because the loading row leaves its call open until the end of the
  // test, where it is cancelled. In the other rows it stays empty, and that is how the last block
  // is skipped.
  std::optional<testing_support::HeldCall<WriteResult>> held;
  switch (c.state) {
    case WriteState::empty:
      break;
    case WriteState::blank:
      // Three spaces count as 3 in the counter and can be cleared, yet they give the tools nothing
      // to work on, so the tools stay off.
      typeInto(*rig, "   ");
      break;
    case WriteState::exactLimit:
      // The limit itself is still allowed: 20000 characters keep the tools on, and the next row's
      // 20001 turns them off and shows the message.
      typeInto(*rig, QString::fromStdString(repeated('a', 20000)));
      break;
    case WriteState::overLimit:
      typeInto(*rig, QString::fromStdString(repeated('a', 20001)));
      break;
    case WriteState::signedOut:
      typeInto(*rig, "Some text");
      break;
    case WriteState::loading:
      typeInto(*rig, "Some text");
      // The hold has to be in place before the click, since the click is what makes the call. The
      // run then waits, and the page stays in its loading state while it is examined.
      held = rig->h.api.writeScript.hold();
      rig->click("tool-rewrite");
      break;
    case WriteState::result:
      typeInto(*rig, "Some text");
      rig->h.api.writeScript.answer(resultOf("Some better text"));
      rig->click("tool-rewrite");
      break;
    case WriteState::replies:
      typeInto(*rig, "Can we meet?");
      rig->h.api.writeScript.answer(repliesOf({"Yes", "No", "Maybe"}));
      rig->click("tool-reply");
      break;
  }
  rig->pump();

  // The two menus follow the same rule as the buttons, because choosing from them also starts a
  // run.
  for (const char* tool : {"tool-rewrite", "tool-fixGrammar", "tool-shorter", "tool-longer", "tool-simpler",
                           "tool-reply", "toneMenu", "languageMenu"}) {
    EXPECT_EQ(isEnabled(*rig, tool), c.toolsEnabled) << tool;
  }
  EXPECT_EQ(isEnabled(*rig, "clearButton"), c.clearEnabled);
  EXPECT_EQ(isEnabled(*rig, "pasteButton"), c.pasteEnabled);
  EXPECT_EQ(shownText(*rig, "charCounter"), c.counter);
  EXPECT_EQ(isShown(*rig, "blockedMessage"), c.blockedMessage);
  if (c.blockedMessage) {
    EXPECT_EQ(shown(*rig, "blockedMessage").property("text").toString(),
              "Text is too long. Keep it under 20000 characters.");
  }
  // The input is locked only while a run is under way, so the text cannot drift from what was
  // sent. Signed out or over the limit it stays editable.
  EXPECT_EQ(shown(*rig, "writeInput").property("readOnly").toBool(), c.state == WriteState::loading);
  EXPECT_EQ(isShown(*rig, "writeSignInPrompt"), c.state == WriteState::signedOut);
  // Checks all five parts and not just the expected one, so two parts showing at once would fail.
  for (const char* body : {"resultPlaceholder", "resultLoading", "resultError", "resultView", "repliesView"}) {
    EXPECT_EQ(isShown(*rig, body), std::string(body) == c.body) << body;
  }
  if (held) {
    EXPECT_EQ(shown(*rig, "loadingMessage").property("text").toString(), "Rewriting your text…");
    // Cancelling has to reach the pending service call as well as the page. As there was no
    // earlier result, the card goes back to its placeholder.
    rig->click("cancelRun");
    EXPECT_TRUE(held->cancelled());
    EXPECT_TRUE(isShown(*rig, "resultPlaceholder")) << "a cancelled first run leaves nothing";
  }
}

// The counters follow from the texts typed above: "Some text" is 9 characters and "Can we meet?"
// is 12. Clear and Paste go off together only while loading; with an empty field only Clear is
// off, as there is nothing to remove.
INSTANTIATE_TEST_SUITE_P(
    Rules, WriteStates,
    testing::Values(
        WriteStateCase{"empty", WriteState::empty, false, false, true, "0 / 20000", false, "resultPlaceholder"},
        WriteStateCase{"blank", WriteState::blank, false, true, true, "3 / 20000", false, "resultPlaceholder"},
        WriteStateCase{"exactLimit", WriteState::exactLimit, true, true, true, "20000 / 20000", false,
                       "resultPlaceholder"},
        WriteStateCase{"overLimit", WriteState::overLimit, false, true, true, "20001 / 20000", true,
                       "resultPlaceholder"},
        WriteStateCase{"signedOut", WriteState::signedOut, false, true, true, "9 / 20000", false,
                       "resultPlaceholder"},
        WriteStateCase{"loading", WriteState::loading, false, false, false, "9 / 20000", false, "resultLoading"},
        WriteStateCase{"result", WriteState::result, true, true, true, "9 / 20000", false, "resultView"},
        WriteStateCase{"replies", WriteState::replies, true, true, true, "12 / 20000", false, "repliesView"}),
    [](const testing::TestParamInfo<WriteStateCase>& param) { return std::string(param.param.name); });

// ---- write: errors --------------------------------------------------------------

struct ErrorCase {
  // The kind decides which buttons the error offers. The message is passed through to the page, so
  // its wording in a row is free.
  SorvaneErrorKind kind;
  const char* message;
  bool signIn;
  bool retry;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << memberName(c.kind); }

class WriteErrors : public testing::TestWithParam<ErrorCase> {};

// Runs a tool other than the first, so that a retry falling back to a default action would show up
// in the recorded call.
TEST_P(WriteErrors, ShowTheMessageWithTheActionsOfItsKindAndKeepTheInput) {
  const ErrorCase& c = GetParam();
  auto rig = writePage();
  typeInto(*rig, "Keep me");
  rig->h.api.writeScript.fail(SorvaneException(c.kind, c.message));
  rig->click("tool-shorter");

  ASSERT_TRUE(isShown(*rig, "resultError"));
  EXPECT_EQ(shownText(*rig, "errorMessage"), c.message);
  EXPECT_EQ(isShown(*rig, "errorSignIn"), c.signIn);
  EXPECT_EQ(isShown(*rig, "errorRetry"), c.retry);
  EXPECT_TRUE(isShown(*rig, "errorDismiss"));
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Keep me") << "nothing typed is lost";

  if (c.retry) {
    // The scripted failure was used up by the first run, so the retry needs an answer of its own
    // before the click. The failed call was recorded too, which makes the retry the second one.
    rig->h.api.writeScript.answer(resultOf("Short"));
    rig->click("errorRetry");
    ASSERT_EQ(rig->h.api.writes.size(), 2u);
    EXPECT_EQ(rig->h.api.writes.back().action, WritingAction::shorter) << "the same tool runs again";
    EXPECT_EQ(shownText(*rig, "resultText"), "Short");
  } else {
    rig->click("errorDismiss");
    EXPECT_TRUE(isShown(*rig, "resultPlaceholder"));
  }
}

// The two flags vary separately: a network failure or an empty answer can be tried again, being
// signed out leads to signing in, and a blocked account offers neither, leaving only Dismiss.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteErrors,
    testing::Values(ErrorCase{SorvaneErrorKind::network, "Sorvane can't reach the service.", false, true},
                    ErrorCase{SorvaneErrorKind::emptyResponse, "No suggestion came back this time. Try again.", false,
                              true},
                    ErrorCase{SorvaneErrorKind::blocked, "This account is blocked.", false, false},
                    ErrorCase{SorvaneErrorKind::signedOut, "Sign in to Sorvane to use the writing tools.", true,
                              false}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return std::string(memberName(param.param.kind)); });

// The second run fails after a first one succeeded. The error covers the earlier result without
// dropping it, so dismissing brings back "First result" and not the placeholder.
TEST(WriteErrors, AFailedRunKeepsTheEarlierResultForAfterTheErrorIsDismissed) {
  auto rig = writePage();
  typeInto(*rig, "Text");
  rig->h.api.writeScript.answer(resultOf("First result"));
  rig->click("tool-rewrite");
  rig->h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::timeout, "The service took too long."));
  rig->click("tool-rewrite");
  ASSERT_TRUE(isShown(*rig, "resultError"));
  rig->click("errorDismiss");
  EXPECT_EQ(shownText(*rig, "resultText"), "First result");
}

// ---- write: result titles and menus -------------------------------------------------

struct TitleCase {
  const char* name;
  // Each row scripts its own answer and starts its own tool, since some tools are buttons and
  // others are menus, and a reply needs a list of ideas instead of one text.
  std::function<void(UiRig&)> run;
  const char* title;
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class WriteResultTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(WriteResultTitle, NamesWhatTheResultIs) {
  const TitleCase& c = GetParam();
  auto rig = writePage();
  EXPECT_EQ(shownText(*rig, "resultTitle"), "Result");
  typeInto(*rig, "Text");
  // A different language from the one the translate row picks. The title has to say Hindi, so a
  // title built from the old setting would be caught.
  rig->h.settings.setTranslateLanguage("Japanese");
  c.run(*rig);
  rig->pump();
  EXPECT_EQ(shownText(*rig, "resultTitle"), c.title);
}

// Menu entries are named after their menu, such as "toneMenu-friendly". They can be clicked only
// once the popup is up, hence the wait of up to three seconds between the two clicks.
void chooseFromMenu(UiRig& rig, const char* menu, const QString& item) {
  rig.click(menu);
  rig.pumpUntil([&] { return isShown(rig, QString::fromLatin1(menu) + "-" + item); }, std::chrono::seconds(3));
  rig.click(QString::fromLatin1(menu) + "-" + item);
}

// The titles come from what was run and not from the answer, which is the same "r" in four of the
// rows. A reply run with a single idea still has the plural title.
INSTANTIATE_TEST_SUITE_P(
    Tools, WriteResultTitle,
    testing::Values(TitleCase{"rewrite",
                              [](UiRig& rig) {
                                rig.h.api.writeScript.answer(resultOf("r"));
                                rig.click("tool-rewrite");
                              },
                              "Result · Rewrite"},
                    TitleCase{"fixGrammar",
                              [](UiRig& rig) {
                                rig.h.api.writeScript.answer(resultOf("r"));
                                rig.click("tool-fixGrammar");
                              },
                              "Result · Fix grammar & spelling"},
                    TitleCase{"tone",
                              [](UiRig& rig) {
                                rig.h.api.writeScript.answer(resultOf("r"));
                                chooseFromMenu(rig, "toneMenu", "friendly");
                              },
                              "Result · Friendly tone"},
                    TitleCase{"translate",
                              [](UiRig& rig) {
                                rig.h.api.writeScript.answer(resultOf("r"));
                                chooseFromMenu(rig, "languageMenu", "Hindi");
                              },
                              "Result · Hindi"},
                    TitleCase{"reply",
                              [](UiRig& rig) {
                                rig.h.api.writeScript.answer(repliesOf({"a"}));
                                rig.click("tool-reply");
                              },
                              "Reply ideas"}),
    [](const testing::TestParamInfo<TitleCase>& param) { return std::string(param.param.name); });

// The language is stored before show(), so the menu is built with it from the start. The test then
// changes it by mouse and by keyboard and checks the setting and the recorded call each time.
TEST(WriteMenus, TranslateListsTheCurrentLanguageFirstOnceAndStoresTheChoice) {
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.h.settings.setTranslateLanguage("French");
  rig.show(1300, 860);
  goToPage(rig, "write");
  QVariantList items = rig.property("languageMenu", "items").toList();
  // French moves to the front and the list goes on with English and Bengali. The count of 27 and
  // the count of one below rule out that it was added on top of its usual place.
  ASSERT_EQ(items.size(), 27);
  EXPECT_EQ(items[0].toMap()["label"].toString(), "French");
  EXPECT_EQ(items[1].toMap()["label"].toString(), "English");
  EXPECT_EQ(items[2].toMap()["label"].toString(), "Bengali");
  int french = 0;
  for (const QVariant& item : items) french += item.toMap()["label"].toString() == "French";
  EXPECT_EQ(french, 1);

  typeInto(rig, "Bonjour");
  rig.h.api.writeScript.answer(resultOf("Hallo"));
  chooseFromMenu(rig, "languageMenu", "German");
  // One choice does two things: it stores the language for next time and runs the translation with
  // it at once, so exactly one call has been recorded by now.
  EXPECT_EQ(rig.h.settings.translateLanguage(), "German");
  ASSERT_EQ(rig.h.api.writes.size(), 1u);
  EXPECT_EQ(rig.h.api.writes[0].language, "German");

  // From the keyboard: the menu opens at the chosen language.
  rig.view().requestActivate();
  // Key events reach the focused item only in an active window, and activation is asynchronous, so
  // the test waits for it before it sends any.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.view()));
  rig.h.api.writeScript.answer(resultOf("Hola"));
  rig.click("languageMenu");
  rig.pumpUntil([&] { return isShown(rig, "languageMenu-Bengali"); }, std::chrono::seconds(3));
  // German is now the current language and so the first entry, where the menu opens. Two steps
  // down pass English and land on Bengali; the wait above makes sure that the list is up before
  // the keys arrive.
  QTest::keyClick(&rig.view(), Qt::Key_Down);
  QTest::keyClick(&rig.view(), Qt::Key_Down);
  QTest::keyClick(&rig.view(), Qt::Key_Return);
  rig.pump();
  EXPECT_EQ(rig.h.settings.translateLanguage(), "Bengali") << "German, English, Bengali";
  EXPECT_EQ(rig.h.api.writes.back().language, "Bengali");

  // The tone menu marks the current tone, and a choice runs adjustTone.
  EXPECT_EQ(rig.property("toneMenu", "currentValue").toString(), "professional");
  rig.h.api.writeScript.answer(resultOf("Hey"));
  // The mark is checked before this choice, since choosing changes it. Like a language, a tone is
  // kept by the controller and sent with the run that it starts.
  chooseFromMenu(rig, "toneMenu", "casual");
  EXPECT_EQ(rig.writing->tone(), Tone::casual);
  EXPECT_EQ(rig.h.api.writes.back().action, WritingAction::adjustTone);
  EXPECT_EQ(rig.h.api.writes.back().tone, Tone::casual);
}

// ---- write: the result's actions ---------------------------------------------------

TEST(WriteResultActions, CopyReplaceMyTextStaleNoteAndDiscard) {
  auto rig = writePage();
  // Turned on before the run, because the entry that the later steps look at is created by the run
  // and not by copying.
  rig->h.settings.setHistoryEnabled(true);
  typeInto(*rig, "Draft text");
  rig->h.api.writeScript.answer(resultOf("Better text"));
  rig->click("tool-rewrite");
  ASSERT_EQ(rig->h.history.entries().size(), 1u);
  EXPECT_FALSE(isShown(*rig, "staleNote"));

  rig->click("copyResult");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Better text");
  EXPECT_EQ(toastText(*rig), "Copied to the clipboard.");
  // Copying changes the outcome of the existing entry. The same entry 0 is read again after the
  // replacement below, where it says used.
  EXPECT_EQ(rig->h.history.entries()[0].outcome(), HistoryOutcome::copied);

  // Any edit after the run makes the result stale, but the result stays usable: the button still
  // offers to replace the newer text.
  typeInto(*rig, "Draft text, edited");
  EXPECT_TRUE(isShown(*rig, "staleNote"));
  EXPECT_EQ(shownText(*rig, "staleNote"), "Your text changed after this result was created.");
  EXPECT_EQ(shownText(*rig, "useResult"), "Replace my text");

  // Replacing overwrites the edited text, and the note goes because the field now holds the result
  // itself. The button turns into a disabled "Replaced", so the same replacement cannot be made
  // twice.
  rig->click("useResult");
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Better text");
  EXPECT_EQ(shownText(*rig, "useResult"), "Replaced");
  EXPECT_FALSE(isEnabled(*rig, "useResult"));
  EXPECT_FALSE(isShown(*rig, "staleNote"));
  EXPECT_EQ(rig->h.history.entries()[0].outcome(), HistoryOutcome::used);

  rig->click("discardResult");
  EXPECT_TRUE(isShown(*rig, "resultPlaceholder"));
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Better text") << "the input stays";
}

// History is on, so an empty history at the end shows that neither the reply run nor the copying
// wrote an entry. Ideas are numbered from zero: "reply-1" is the second one.
TEST(WriteResultActions, CopyingAReplyIdeaShowsTheToastAndLeavesTheHistoryAlone) {
  auto rig = writePage();
  rig->h.settings.setHistoryEnabled(true);
  typeInto(*rig, "Lunch?");
  rig->h.api.writeScript.answer(repliesOf({"Sure, noon works.", "Not today, sorry."}));
  rig->click("tool-reply");
  ASSERT_TRUE(isShown(*rig, "reply-1"));
  rig->click("copyReply-1");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Not today, sorry.");
  EXPECT_EQ(toastText(*rig), "Copied to the clipboard.");
  EXPECT_TRUE(rig->h.history.entries().empty());
}

TEST(WriteInput, PasteReplacesTheSelectionOrAppendsAndClearUnlinksAndDiscards) {
  auto rig = writePage();
  // The leading space makes the two ways of pasting distinguishable: appended to "Hello" it gives
  // "Hello world".
  QGuiApplication::clipboard()->setText(" world");
  typeInto(*rig, "Hello");
  rig->h.api.writeScript.answer(resultOf("Hi"));
  rig->click("tool-rewrite");
  rig->click("pasteButton");
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Hello world") << "appended: never focused";
  EXPECT_TRUE(isShown(*rig, "resultView")) << "pasting keeps the result";

  QQuickItem& field = shown(*rig, "writeInput");
  field.forceActiveFocus();
  // Selects characters 0 to 5, which is "Hello". Pasting "Goodbye" over them gives "Goodbye
  // world", which also shows that clicking the button does not lose the selection first.
  QMetaObject::invokeMethod(&field, "select", Q_ARG(int, 0), Q_ARG(int, 5));
  QGuiApplication::clipboard()->setText("Goodbye");
  rig->click("pasteButton");
  EXPECT_EQ(field.property("text").toString(), "Goodbye world");

  // A captured text from an app, then Clear.
  rig->desktopHost.sendShortcut(mapOf(
      {{"status", "captured"}, {"name", "Mail"}, {"executable", "mail.exe"}, {"text", "From mail"}}));
  // The captured text arrives through the desktop channel and replaces the whole field only once
  // the loop has run. It also links the page to the application, which is what Clear has to undo.
  rig->pump();
  EXPECT_EQ(field.property("text").toString(), "From mail");
  EXPECT_TRUE(isShown(*rig, "unlinkSource"));
  rig->click("clearButton");
  EXPECT_EQ(field.property("text").toString(), "");
  EXPECT_FALSE(isShown(*rig, "unlinkSource"));
  EXPECT_TRUE(isShown(*rig, "resultPlaceholder"));
}

// Both keys are sent to the window and not to a button, so the test covers the way from the text
// field to the controller. The call is held so that there is something left to cancel.
TEST(WriteKeyboard, CtrlEnterRunsAndEscapeCancels) {
  auto rig = writePage();
  typeInto(*rig, "Text");
  shown(*rig, "writeInput").forceActiveFocus();
  auto held = rig->h.api.writeScript.hold();
  QTest::keyClick(&rig->view(), Qt::Key_Return, Qt::ControlModifier);
  rig->pump();
  // Asserted, because the cancellation below would prove nothing if the shortcut had not started a
  // call.
  ASSERT_TRUE(held.waiting());
  EXPECT_EQ(rig->h.api.writes.back().action, WritingAction::rewrite);
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Text") << "no line break was typed";
  QTest::keyClick(&rig->view(), Qt::Key_Escape);
  rig->pump();
  EXPECT_TRUE(held.cancelled());
  EXPECT_EQ(rig->writing->status(), WritingStatus::idle);
}

// The tools are enabled only with text in the field, and a disabled control is skipped by Tab, so
// the text has to be typed before the order is tested.
TEST(WriteKeyboard, TabLeavesTheTextForTheToolsInOrder) {
  auto rig = writePage();
  rig->view().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig->view()));
  typeInto(*rig, "Text");
  shown(*rig, "writeInput").forceActiveFocus();
  std::vector<QString> order;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(&rig->view(), Qt::Key_Tab);
    rig->pump();
    // With no focused item an empty name is stored, so losing the focus shows up as a difference
    // in the order and not as a crash.
    order.push_back(rig->view().activeFocusItem() ? rig->view().activeFocusItem()->objectName() : QString());
  }
  EXPECT_EQ(order, (std::vector<QString>{"tool-rewrite", "tool-fixGrammar", "tool-shorter"}));
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Text") << "no tab character was typed";
}

// ---- write: layout ----------------------------------------------------------------

TEST(WriteLayout, StacksTheCardsBelow900PixelsOfContentAndShowsTheResultCardOnlyAfterARun) {
  // The widths are those of the window, while the limit applies to the content beside the side
  // bar. A window of 1000 therefore falls below 900 and stacks the cards, and one of 1300 keeps
  // them side by side.
  for (int width : {1000, 1300}) {
    auto rig = writePage(true, width);
    bool sideBySide = rig->property("writeScreen", "sideBySide").toBool();
    EXPECT_EQ(sideBySide, width == 1300) << width;
    // Side by side, the result card is there from the start with its placeholder. Stacked, it
    // would only push an empty card below the input, so it appears with the first run, as checked
    // after the click.
    EXPECT_EQ(isShown(*rig, "resultCard"), sideBySide) << width;
    typeInto(*rig, "Text");
    rig->h.api.writeScript.answer(resultOf("Done"));
    rig->click("tool-rewrite");
    EXPECT_TRUE(isShown(*rig, "resultCard")) << width;
  }
}

// ---- write: shortcut bar ------------------------------------------------------------

struct BarCase {
  const char* name;
  // Changes settings or sends shortcut results on the page that is already showing, so the rows
  // also cover that the bar follows such changes.
  std::function<void(UiRig&)> arrange;
  const char* text;  // empty: no bar
  bool allow;
  bool dismiss;
  bool unlink;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class WriteShortcutBar : public testing::TestWithParam<BarCase> {};

// Only one text fits in the bar, and the rows fix which one wins. The three buttons are checked
// each time, so a button left over from a lower-ranking state would be noticed.
TEST_P(WriteShortcutBar, ShowsTheNoticeElseTheSourceElseTheTip) {
  const BarCase& c = GetParam();
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.show(1200, 860);
  goToPage(rig, "write");
  c.arrange(rig);
  rig.pump();
  // Returns early because shownText() throws for an item that is not shown. The flags of such a
  // row are not looked at.
  if (std::string(c.text).empty()) {
    EXPECT_FALSE(isShown(rig, "shortcutBar"));
    return;
  }
  ASSERT_TRUE(isShown(rig, "shortcutBar"));
  EXPECT_EQ(shownText(rig, "shortcutBarText"), QString::fromUtf8(c.text));
  EXPECT_EQ(isShown(rig, "allowApp"), c.allow);
  EXPECT_EQ(isShown(rig, "dismissNotice"), c.dismiss);
  EXPECT_EQ(isShown(rig, "unlinkSource"), c.unlink);
  // Allowing has to store the application in the settings, identified here by the name and
  // executable that the shortcut result carried.
  if (c.allow) {
    EXPECT_EQ(shownText(rig, "allowApp"), "Allow Mail");
    rig.click("allowApp");
    EXPECT_TRUE(rig.h.settings.isAppSelected(TargetApp("Mail", "mail.exe")));
  }
}

// The payload of a shortcut pressed in Mail; only the status differs between tests. The window id
// is written as a 64-bit value because the encoded value keeps its integer type, and the replace
// tests compare it with the same type.
EncodableValue mailShortcut(const char* status) {
  return mapOf({{"status", status}, {"name", "Mail"}, {"executable", "mail.exe"},
                                 {"windowId", std::int64_t{4242}}, {"text", "Captured"}});
}

// The last two rows send the same status and expect the same text. Only the scope differs: the
// button that allows the application appears when selected apps are used, since there is no list
// to add to otherwise.
INSTANTIATE_TEST_SUITE_P(
    Precedence, WriteShortcutBar,
    testing::Values(
        BarCase{"tipEverywhere", [](UiRig&) {},
                "Tip: in any app, press Ctrl + Shift + Space to get a suggestion right there. Use \"Open in "
                "Sorvane\" in the popup to work on it here.",
                false, false, false},
        BarCase{"tipSelectedApps", [](UiRig& rig) { rig.h.settings.setScope(WorkScope::selectedApps); },
                "Tip: in an allowed app, press Ctrl + Shift + Space to get a suggestion right there. Use \"Open in "
                "Sorvane\" in the popup to work on it here.",
                false, false, false},
        BarCase{"noShortcut", [](UiRig& rig) { rig.h.settings.setShortcutEnabled(false); }, "", false, false, false},
        BarCase{"source",
                [](UiRig& rig) { rig.desktopHost.sendShortcut(mailShortcut("captured")); },
                "Text from Mail. Choose a tool, then use \"Replace in Mail\" to put the result back.", false, false,
                true},
        BarCase{"errorNotice",
                [](UiRig& rig) { rig.desktopHost.sendShortcut(mailShortcut("elevated")); },
                "Mail is running as administrator, and Windows doesn't let Sorvane read from it. Copy and paste "
                "the text into Sorvane instead.",
                false, true, false},
        BarCase{"noticeBeforeSource",
                [](UiRig& rig) {
                  // The source is linked first, and the pump makes sure it has been handled before
                  // the notice arrives. The notice then hides the source's text together with its
                  // unlink button.
                  rig.desktopHost.sendShortcut(mailShortcut("captured"));
                  rig.pump();
                  rig.desktopHost.sendShortcut(mailShortcut("focusChanged"));
                },
                "You switched windows before the text could be read. Try again.", false, true, false},
        BarCase{"allowWhenSelectedApps",
                [](UiRig& rig) {
                  // The scope is set before the shortcut result arrives, so the notice is already
                  // made under the rule that offers the button.
                  rig.h.settings.setScope(WorkScope::selectedApps);
                  rig.desktopHost.sendShortcut(mailShortcut("notAllowed"));
                },
                "Sorvane isn't turned on for Mail, so nothing was read from it.", true, true, false},
        BarCase{"noAllowEverywhere",
                [](UiRig& rig) { rig.desktopHost.sendShortcut(mailShortcut("notAllowed")); },
                "Sorvane isn't turned on for Mail, so nothing was read from it.", false, true, false}),
    [](const testing::TestParamInfo<BarCase>& param) { return std::string(param.param.name); });

TEST(WriteShortcutBar, DismissAndUnlinkRemoveTheirBars) {
  UiRig rig(UiRigOptions{.signedIn = true});
  // With the shortcut off there is no tip to fall back on, so the bar disappears entirely after a
  // notice or a source is removed. With the tip, the bar would still be shown.
  rig.h.settings.setShortcutEnabled(false);
  rig.show(1200, 860);
  rig.desktopHost.sendShortcut(mailShortcut("clipboard"));
  rig.pump();
  // The rig did not go to the Write page itself; the shortcut result does that. The change of
  // pages has to finish before anything on the page is looked up or clicked.
  settleStack(rig);
  ASSERT_TRUE(isShown(rig, "dismissNotice")) << "the shortcut result brought the Write page forward";
  rig.click("dismissNotice");
  EXPECT_FALSE(isShown(rig, "shortcutBar"));
  rig.desktopHost.sendShortcut(mailShortcut("captured"));
  rig.pump();
  rig.click("unlinkSource");
  EXPECT_FALSE(isShown(rig, "shortcutBar"));
  // The bar could also vanish by a mere change of display, so the controller is asked whether the
  // link itself is gone.
  EXPECT_EQ(rig.writing->source(), std::nullopt);
}

// ---- write: replace in the source application -----------------------------------------

struct ReplaceCase {
  const char* name;
  // What the test host replies to the replaceSelection call. A failure carries a reason such as
  // "focus", from which the page makes its toast.
  Answer answer;
  const char* toast;
  bool buttonStays;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class WriteReplaceInSource : public testing::TestWithParam<ReplaceCase> {};

// Goes through the dialog twice with one prepared answer. The first round is cancelled, so the
// single call found at the end has to come from the second.
TEST_P(WriteReplaceInSource, AsksFirstThenPastesThroughTheHostAndToastsTheOutcome) {
  const ReplaceCase& c = GetParam();
  auto rig = writePage();
  rig->desktopHost.answer("replaceSelection", c.answer);
  rig->desktopHost.sendShortcut(mailShortcut("captured"));
  rig->pump();
  rig->h.api.writeScript.answer(resultOf("Pasted result"));
  rig->click("tool-rewrite");
  ASSERT_TRUE(isShown(*rig, "replaceInSource"));
  EXPECT_EQ(shownText(*rig, "replaceInSource"), "Replace in Mail");

  // Cancel sends nothing.
  rig->click("replaceInSource");
  rig->pumpUntil([&] { return isShown(*rig, "replaceDialogCancel"); }, std::chrono::seconds(3));
  EXPECT_EQ(shownText(*rig, "replaceDialogTitle"), "Replace text in Mail?");
  EXPECT_EQ(shownText(*rig, "replaceDialogText"),
            "Sorvane will switch to Mail and paste the result over the text that is selected there. Make sure the "
            "original text is still selected.\n\nYour clipboard is restored afterwards.");
  EXPECT_EQ(shownText(*rig, "replaceDialogConfirm"), "Replace in Mail");
  rig->click("replaceDialogCancel");
  // The dialog has to be gone before the page's button is clicked again, since an open dialog lies
  // over the page.
  rig->pumpUntil([&] { return !isShown(*rig, "replaceDialogCancel"); }, std::chrono::seconds(3));
  EXPECT_TRUE(rig->desktopHost.callsOf("replaceSelection").empty());

  rig->click("replaceInSource");
  rig->pumpUntil([&] { return isShown(*rig, "replaceDialogConfirm"); }, std::chrono::seconds(3));
  rig->click("replaceDialogConfirm");
  // No toast has been shown up to here, so the first text to appear is the outcome of the
  // replacement.
  rig->pumpUntil([&] { return !toastText(*rig).isEmpty(); }, std::chrono::seconds(3));

  std::vector<DesktopTestHost::Call> calls = rig->desktopHost.callsOf("replaceSelection");
  ASSERT_EQ(calls.size(), 1u);
  // The host gets the result and not the captured text, along with the window id from the
  // shortcut, which tells it where to paste.
  EXPECT_EQ(calls[0].argument("text"), EncodableValue("Pasted result"));
  EXPECT_EQ(calls[0].argument("windowId"), EncodableValue(std::int64_t{4242}));
  EXPECT_EQ(toastText(*rig), QString::fromUtf8(c.toast));
  // After a failure such as a busy clipboard the button stays and is enabled again, so the user
  // can retry. It goes only when there turns out to be nothing to paste into.
  EXPECT_EQ(isShown(*rig, "replaceInSource"), c.buttonStays);
  if (c.buttonStays) {
    EXPECT_TRUE(isEnabled(*rig, "replaceInSource")) << "the button returned to normal";
  }
}

// Each reason has a toast of its own that says what to do next. The answer "not implemented" is
// treated as if the text had no window, so it is the only row that takes the button away.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WriteReplaceInSource,
    testing::Values(
        ReplaceCase{"replaced", Answer::result(true), "Pasted into Mail. Your clipboard was restored.", true},
        ReplaceCase{"appClosed", Answer::result(false, "gone"),
                    "Mail was closed, so the text couldn't be replaced. Copy the result instead.", true},
        ReplaceCase{"couldNotFocus", Answer::result(false, "focus"),
                    "Sorvane couldn't switch to Mail. Copy the result and paste it yourself.", true},
        ReplaceCase{"busy", Answer::result(false, "busy"), "Sorvane is busy. Try again in a moment.", true},
        ReplaceCase{"clipboardBusy", Answer::result(false, "clipboard"),
                    "Another app was using the clipboard. Try again in a moment.", true},
        // The Linux host today: as for a text without a window.
        ReplaceCase{"notImplemented", Answer::notImplemented(), "There's no app to paste into.", false}),
    [](const testing::TestParamInfo<ReplaceCase>& param) { return std::string(param.param.name); });

// Unlinking affects only the way back to the application. The result stays on the page and can
// still be copied.
TEST(WriteReplaceInSource, GoesWithTheSourceOnUnlink) {
  auto rig = writePage();
  rig->desktopHost.sendShortcut(mailShortcut("captured"));
  rig->pump();
  rig->h.api.writeScript.answer(resultOf("Result"));
  rig->click("tool-rewrite");
  ASSERT_TRUE(isShown(*rig, "replaceInSource"));
  rig->click("unlinkSource");
  EXPECT_FALSE(isShown(*rig, "replaceInSource"));
  EXPECT_TRUE(isShown(*rig, "resultView"));
}

// The map leaves out the window id, as well as the name. The text still arrives and can be
// rewritten, but without a window there is no target, so the button is not offered at all.
TEST(WriteReplaceInSource, IsNotOfferedForATextWithoutAWindow) {
  auto rig = writePage();
  rig->desktopHost.sendShortcut(
      mapOf({{"status", "captured"}, {"executable", "mail.exe"}, {"text", "No window"}}));
  rig->pump();
  rig->h.api.writeScript.answer(resultOf("Result"));
  rig->click("tool-rewrite");
  EXPECT_TRUE(isShown(*rig, "resultView"));
  EXPECT_FALSE(isShown(*rig, "replaceInSource"));
}

// ---- create: enabled and shown ---------------------------------------------------------

// By default narrow enough for the page's own tool picker.
std::unique_ptr<UiRig> createPage(bool signedIn = true, int width = 900) {
  // The same steps as writePage() with another default width. At 900 the side bar does not list
  // the tools, so the tests can click the page's own "pick-" items.
  auto rig = std::make_unique<UiRig>(UiRigOptions{.signedIn = signedIn});
  rig->show(width, 860);
  goToPage(*rig, "create");
  return rig;
}

// `field` is the object name of one of the form's inputs, "mainInput" or "aboutInput". As in
// typeInto(), the text is replaced as a whole and then handed on by the pump.
void typeCreate(UiRig& rig, const char* field, const QString& text) {
  shown(rig, field).setProperty("text", text);
  rig.pump();
}

struct CreateFormCase {
  const char* name;
  WritingAction tool;
  const char* text;
  // The long rows give a length instead of a literal, and the test fills in that many equal
  // characters. Zero means that `text` is used, which may itself be empty.
  std::size_t textLength;  // instead of `text` when not 0
  std::size_t aboutLength;
  bool signedIn;
  bool generate;
  const char* counter;
};
void PrintTo(const CreateFormCase& c, std::ostream* os) { *os << c.name; }

class CreateFormRules : public testing::TestWithParam<CreateFormCase> {};

TEST_P(CreateFormRules, EnableGenerateByInputLimitAndSignIn) {
  const CreateFormCase& c = GetParam();
  auto rig = createPage(c.signedIn);
  // Selects the tool through the scope object and not by a click, as this test is about the limits
  // and not about the picker. The pointer is read as a C string, so the member name has to end in
  // a null.
  rig->scopes().create->select(QString::fromLatin1(memberName(c.tool).data()));
  rig->pump();
  QString text = c.textLength ? QString(static_cast<qsizetype>(c.textLength), 'a') : QString::fromUtf8(c.text);
  if (!text.isEmpty()) typeCreate(*rig, "mainInput", text);
  // A zero length leaves the second input alone. That also suits tools without one, where looking
  // it up would throw.
  if (c.aboutLength) typeCreate(*rig, "aboutInput", QString(static_cast<qsizetype>(c.aboutLength), 'b'));
  EXPECT_EQ(isEnabled(*rig, "generate"), c.generate);
  EXPECT_EQ(shownText(*rig, "generate"), "Generate");
  EXPECT_EQ(shownText(*rig, "formCounter"), c.counter);
  EXPECT_EQ(isShown(*rig, "createSignInPrompt"), !c.signedIn);
}

// The limit applies to the sum: 15000 and 6000 characters each fit, but together they make 21000
// and turn Generate off. The second input alone counts towards the total, 12 here, but it does not
// replace the main one.
INSTANTIATE_TEST_SUITE_P(
    Rules, CreateFormRules,
    testing::Values(CreateFormCase{"empty", WritingAction::email, "", 0, 0, true, false, "0 / 20000"},
                    CreateFormCase{"onlyAbout", WritingAction::email, "", 0, 12, true, false, "12 / 20000"},
                    CreateFormCase{"filled", WritingAction::email, "Monday off", 0, 0, true, true, "10 / 20000"},
                    CreateFormCase{"emailCountsBoth", WritingAction::email, "", 15000, 6000, true, false,
                                   "21000 / 20000"},
                    CreateFormCase{"signedOut", WritingAction::ask, "A poem", 0, 0, false, false, "6 / 20000"}),
    [](const testing::TestParamInfo<CreateFormCase>& param) { return std::string(param.param.name); });

struct ToolFormCase {
  WritingAction tool;
  const char* mainLabel;
  const char* aboutLabel;  // empty: no second input
  bool platforms;
  bool format;
  bool tone;
  // The label of the language option before anything is chosen. Empty stands for a tool that has
  // no "same as" choice and starts with English.
  const char* sameLanguage;
};
void PrintTo(const ToolFormCase& c, std::ostream* os) { *os << memberName(c.tool); }

class CreateToolForms : public testing::TestWithParam<ToolFormCase> {};

TEST_P(CreateToolForms, ShowTheToolsInputsAndOptions) {
  const ToolFormCase& c = GetParam();
  auto rig = createPage();
  const QString name = QString::fromLatin1(memberName(c.tool).data());
  // Clicks the picker here, and then checks both the scope's selection and the picker's mark, so
  // that the two cannot disagree unnoticed.
  rig->click("pick-" + name);
  EXPECT_EQ(rig->scopes().create->selected(), name);
  EXPECT_TRUE(shown(*rig, "pick-" + name).property("selected").toBool());
  EXPECT_EQ(shownText(*rig, "mainLabel"), c.mainLabel);
  EXPECT_EQ(isShown(*rig, "aboutInput"), std::string(c.aboutLabel) != "");
  if (std::string(c.aboutLabel) != "") {
    EXPECT_EQ(shownText(*rig, "aboutLabel"), c.aboutLabel);
  }
  EXPECT_EQ(isShown(*rig, "platformRow"), c.platforms);
  EXPECT_EQ(isShown(*rig, "formatMenu"), c.format);
  EXPECT_EQ(isShown(*rig, "toneOption"), c.tone);
  EXPECT_TRUE(isShown(*rig, "lengthMenu"));
  // The option's label is compared for each tool, with the empty string in the row turned into
  // "English" first.
  EXPECT_EQ(shown(*rig, "languageOption").property("label").toString(),
            std::string(c.sameLanguage) == "" ? QStringLiteral("English") : QString::fromUtf8(c.sameLanguage));
  if (c.tone) {
    EXPECT_EQ(shown(*rig, "toneOption").property("label").toString(), "Natural");
  }
}

// The rows differ in which inputs and options exist, so a form that kept a part of the tool shown
// before would fail. The length menu is expected for each of them and has no column.
INSTANTIATE_TEST_SUITE_P(
    Tools, CreateToolForms,
    testing::Values(
        ToolFormCase{WritingAction::email, "What should it say?", "Who is it to?", false, false, true, ""},
        ToolFormCase{WritingAction::summarize, "Text to summarize", "", false, true, false, "Same as the text"},
        ToolFormCase{WritingAction::smartReply, "The message you got", "What do you want to say? (optional)", false,
                     false, true, "Same as the message"},
        ToolFormCase{WritingAction::proposal, "The job post or client request", "Your skills and experience", true,
                     false, true, ""},
        ToolFormCase{WritingAction::socialPost, "What is the post about?", "", true, false, true, ""},
        ToolFormCase{WritingAction::ask, "What should Sorvane write?", "", false, false, false, "Same as I write"}),
    [](const testing::TestParamInfo<ToolFormCase>& param) { return std::string(memberName(param.param.tool)); });

TEST(CreateOptions, PlatformXHidesLengthButStillSendsItAndMenusUpdateTheForm) {
  auto rig = createPage();
  rig->click("pick-socialPost");
  EXPECT_TRUE(shown(*rig, "platform-facebook").property("selected").toBool());
  rig->click("platform-x");
  // Choosing X removes the length menu from view but not the value from the form: the recorded
  // call below still carries medium, which nothing in this test has set.
  EXPECT_FALSE(isShown(*rig, "lengthMenu"));
  chooseFromMenu(*rig, "languageOption", "Hindi");
  chooseFromMenu(*rig, "toneOption", "confident");
  EXPECT_EQ(shown(*rig, "toneOption").property("label").toString(), "Confident");
  typeCreate(*rig, "mainInput", "Open on Friday");
  rig->h.api.writeScript.answer(resultOf("We are open!"));
  rig->click("generate");
  ASSERT_EQ(rig->h.api.writes.size(), 1u);
  const testing_support::WriteCall& call = rig->h.api.writes[0];
  EXPECT_EQ(call.action, WritingAction::socialPost);
  EXPECT_EQ(call.language, "Hindi");
  EXPECT_EQ(call.tone, Tone::confident);
  // Asserted before the pointer-like access below, since a call without options would have nothing
  // to read.
  ASSERT_TRUE(call.options);
  EXPECT_EQ(call.options->platform, PostPlatform::x);
  EXPECT_EQ(call.options->length, TextLength::medium);
  EXPECT_EQ(shownText(*rig, "generate"), "Again");
}

// ---- create: results ------------------------------------------------------------------

struct SubjectCase {
  const char* name;
  const char* result;
  // The expected split of the answer. An empty subject means that the answer stays whole, and then
  // body, copied text and toast all refer to the full text.
  const char* subject;  // empty: not split
  const char* body;
  const char* copyToast;
  const char* copied;
};
void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

class CreateEmailSubject : public testing::TestWithParam<SubjectCase> {};

// Copying the result of a split email takes the body alone, as a subject belongs in another field
// of a mail program; the subject has its own button. The toast says "Email" or "Text" accordingly.
TEST_P(CreateEmailSubject, ShowsAndCopiesTheSubjectApartOnlyForASubjectLine) {
  const SubjectCase& c = GetParam();
  auto rig = createPage();
  rig->h.settings.setHistoryEnabled(true);
  typeCreate(*rig, "mainInput", "Monday off");
  rig->h.api.writeScript.answer(resultOf(c.result));
  rig->click("generate");
  ASSERT_TRUE(isShown(*rig, "createResultView"));
  bool split = std::string(c.subject) != "";
  EXPECT_EQ(isShown(*rig, "subjectRow"), split);
  if (split) {
    EXPECT_EQ(shownText(*rig, "subjectText"), c.subject);
  }
  EXPECT_EQ(shownText(*rig, "createResultText"), c.body);

  rig->click("copyCreateResult");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
  EXPECT_EQ(toastText(*rig), c.copyToast);
  // One run gives one entry, and copying marks it. The subject is copied after this check, so it
  // plays no part in the outcome.
  ASSERT_EQ(rig->h.history.entries().size(), 1u);
  EXPECT_EQ(rig->h.history.entries()[0].outcome(), HistoryOutcome::copied);
  if (split) {
    rig->click("copySubject");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.subject);
    EXPECT_EQ(toastText(*rig), "Subject copied to the clipboard.");
  }
}

// Only a first line starting with exactly "Subject:" is split off. Spaces and the carriage return
// around it are trimmed, so "Subject:   Day off \r\n" gives "Day off". The last row also shows
// that a line break at the end of the answer is dropped.
INSTANTIATE_TEST_SUITE_P(
    Results, CreateEmailSubject,
    testing::Values(SubjectCase{"subjectLine", "Subject: Day off on Monday\n\nHi Sam,\nI need Monday off.",
                                "Day off on Monday", "Hi Sam,\nI need Monday off.", "Email copied to the clipboard.",
                                "Hi Sam,\nI need Monday off."},
                    SubjectCase{"paddedSubject", "Subject:   Day off \r\nHi Sam", "Day off", "Hi Sam",
                                "Email copied to the clipboard.", "Hi Sam"},
                    SubjectCase{"lowerCase", "subject: Day off\n\nHi Sam", "", "subject: Day off\n\nHi Sam",
                                "Text copied to the clipboard.", "subject: Day off\n\nHi Sam"},
                    SubjectCase{"notFirstLine", "Hi Sam\nSubject: Day off\n", "", "Hi Sam\nSubject: Day off",
                                "Text copied to the clipboard.", "Hi Sam\nSubject: Day off"}),
    [](const testing::TestParamInfo<SubjectCase>& param) { return std::string(param.param.name); });

TEST(CreateResults, RevisionsEditInWriteAndStartOver) {
  auto rig = createPage();
  typeCreate(*rig, "mainInput", "Monday off");
  rig->h.api.writeScript.answer(resultOf("Subject: Monday\n\nBody text"));
  rig->click("generate");

  rig->h.api.writeScript.answer(resultOf("Subject: Monday\n\nShort"));
  rig->click("revise-shorter");
  ASSERT_EQ(rig->h.api.writes.size(), 2u);
  ASSERT_TRUE(rig->h.api.writes[1].options);
  // The draft sent along is the whole earlier answer with its subject line, not the body that the
  // page shows apart. Otherwise a revision would lose the subject.
  EXPECT_EQ(rig->h.api.writes[1].options->draft, "Subject: Monday\n\nBody text");
  EXPECT_EQ(rig->h.api.writes[1].options->change, DraftChange::shorter);
  EXPECT_EQ(shownText(*rig, "createResultText"), "Short");

  rig->h.api.writeScript.answer(resultOf("Subject: Monday\n\nWarm"));
  chooseFromMenu(*rig, "reviseTone", "friendly");
  // A change of tone needs two values in the call: the kind of change and the tone itself.
  // Shorter, above, is complete with the kind alone.
  EXPECT_EQ(rig->h.api.writes.back().options->change, DraftChange::tone);
  EXPECT_EQ(rig->h.api.writes.back().tone, Tone::friendly);

  rig->click("editInWrite");
  settleStack(*rig);
  EXPECT_EQ(rig->property("appShell", "current").toString(), "write");
  // The whole text moves to Write because that page has no separate subject. The controller and
  // the field are checked one after the other, as either could lag behind.
  EXPECT_EQ(rig->writing->input().text, "Subject: Monday\n\nWarm") << "the subject line goes along";
  EXPECT_EQ(shown(*rig, "writeInput").property("text").toString(), "Subject: Monday\n\nWarm");

  // Going away and back keeps the form and its result, which is why there is something to start
  // over. Starting over clears the input, the result and its own button together.
  goToPage(*rig, "create");
  ASSERT_TRUE(isShown(*rig, "startOver"));
  rig->click("startOver");
  EXPECT_EQ(shown(*rig, "mainInput").property("text").toString(), "");
  EXPECT_FALSE(isShown(*rig, "createResultView"));
  EXPECT_FALSE(isShown(*rig, "startOver"));
}

// Each tool keeps its own form and result, but they share a single run. The test switches tools
// during a held run to see which parts are separate and which are not.
TEST(CreateResults, WhileOneToolGeneratesAnotherShowsItsOwnFormWithGenerateDisabled) {
  auto rig = createPage();
  typeCreate(*rig, "mainInput", "Monday off");
  auto held = rig->h.api.writeScript.hold();
  rig->click("generate");
  EXPECT_TRUE(isShown(*rig, "resultLoading"));
  EXPECT_EQ(shown(*rig, "loadingMessage").property("text").toString(), "Writing your email…");
  EXPECT_TRUE(shown(*rig, "mainInput").property("readOnly").toBool());
  EXPECT_FALSE(isEnabled(*rig, "languageOption"));

  rig->click("pick-ask");
  EXPECT_FALSE(isShown(*rig, "resultLoading")) << "ask has its own, empty result area";
  typeCreate(*rig, "mainInput", "A poem");
  // The form is filled and within the limit, so the only thing that keeps Generate off is the
  // email still being written.
  EXPECT_FALSE(isEnabled(*rig, "generate"));

  // Goes back to the tool whose run is pending, so that Escape is pressed on the page that shows
  // it.
  rig->click("pick-email");
  // Window shortcuts work in the active window only.
  rig->view().requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig->view()));
  QTest::keyClick(&rig->view(), Qt::Key_Escape);
  rig->pump();
  EXPECT_TRUE(held.cancelled());
  EXPECT_FALSE(isShown(*rig, "resultLoading"));
  rig->click("pick-ask");
  // Nothing was typed again: the text entered for this tool survived the switch, and the end of
  // the other run alone enables the button.
  EXPECT_TRUE(isEnabled(*rig, "generate"));
}

// The retry sends the form again without retyping. Its answer has to be scripted before the click,
// as the failure was used up by the first run.
TEST(CreateResults, AnErrorOffersTryAgainAndDismiss) {
  auto rig = createPage();
  typeCreate(*rig, "mainInput", "Monday off");
  rig->h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::unavailable, "The service is down."));
  rig->click("generate");
  EXPECT_EQ(shownText(*rig, "errorMessage"), "The service is down.");
  rig->h.api.writeScript.answer(resultOf("Done"));
  rig->click("errorRetry");
  EXPECT_EQ(shownText(*rig, "createResultText"), "Done");
}

TEST(CreateLayout, WithoutTheToolPickerTheTitleIsTheTool) {
  auto rig = std::make_unique<UiRig>(UiRigOptions{.signedIn = true});
  rig->show(1300, 860);
  goToPage(*rig, "create");
  EXPECT_FALSE(isShown(*rig, "toolPicker")) << "the expanded side bar lists the tools";
  EXPECT_EQ(shownText(*rig, "pageTitle"), "Write an email");
  // The same page is resized instead of built anew, so the picker and the title have to follow the
  // width while the page is showing.
  rig->resize(900, 860);
  EXPECT_TRUE(isShown(*rig, "toolPicker"));
  EXPECT_EQ(shownText(*rig, "pageTitle"), "Create");
}

// ---- both pages: names for screen readers --------------------------------------

// Every control a user can reach on the page has a name for screen readers.
void expectNamedControls(QQuickItem& from, int& checked) {
  // Visits the items below `from` depth first and leaves out hidden branches, which a user cannot
  // reach. It reports every unnamed control it meets instead of stopping at the first.
  for (QQuickItem* child : from.childItems()) {
    if (!child->isVisible()) continue;
    // Plain layout items may have no accessible interface; they are passed over, but their
    // children are still visited by the call at the end of the loop.
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child)) {
      QAccessible::Role role = accessible->role();
      if (role == QAccessible::Button || role == QAccessible::EditableText || role == QAccessible::PageTab) {
        // Counts the controls that were examined, so that the caller can tell a page with good
        // names from a walk that found nothing.
        ++checked;
        EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
            << "a " << child->metaObject()->className() << " named " << child->objectName().toStdString();
      }
    }
    expectNamedControls(*child, checked);
  }
}

TEST(Accessibility, EveryButtonAndFieldOfBothPagesHasAName) {
  auto rig = writePage();
  // A linked source and a result bring out the buttons that exist only in those states, so the
  // walk covers them as well.
  rig->desktopHost.sendShortcut(mailShortcut("captured"));
  rig->pump();
  rig->h.api.writeScript.answer(resultOf("Result"));
  rig->click("tool-rewrite");
  int checked = 0;
  expectNamedControls(shown(*rig, "writeScreen"), checked);
  EXPECT_GT(checked, 15);

  goToPage(*rig, "create");
  // At 900 the page shows its own tool picker, which adds the tools to the controls that are
  // checked.
  rig->resize(900, 860);
  typeCreate(*rig, "mainInput", "Monday off");
  rig->h.api.writeScript.answer(resultOf("Subject: Monday\n\nBody"));
  rig->click("generate");
  // Starts the count again; without this, the controls of the Write page would already satisfy the
  // second expectation.
  checked = 0;
  expectNamedControls(shown(*rig, "createScreen"), checked);
  EXPECT_GT(checked, 15);
}

// ---- whole paths against the real service --------------------------------------------

constexpr char kSessionToken[] = "session-token-for-the-write-and-create-pages";

// Plays a browser that does not open. It takes the address by value so that the coroutine's frame
// holds its own copy and does not depend on the caller's.
Task<bool> openNothing(Uri) { co_return false; }

// A rig whose pages talk to `service`, signed in with a session the
// service was told about, with history on.
std::unique_ptr<UiRig> rigAgainst(StandInService& service) {
  // The order is fixed: the rig starts without a stored sign-in, as useService() requires, the
  // service learns of the session before the account is loaded with its token, and show() comes
  // after the controllers have been replaced.
  auto rig = std::make_unique<UiRig>();
  service.addSession(*rig, kSessionToken, "Ada");
  rig->useService(service.origin(), [](const Uri& uri) { return openNothing(uri); }, kSessionToken);
  rig->h.settings.setHistoryEnabled(true);
  rig->show(1300, 900);
  return rig;
}

TEST(WritePathEndToEnd, TypedTextIsRewrittenByTheServiceDrawnCopiedAndRecorded) {
  // Declared before the rig, so it is destroyed after it and the rig's clients do not outlive the
  // process they talk to.
  StandInService service(QStringLiteral(SORVANE_SERVICE_BINARY));
  auto rig = rigAgainst(service);
  goToPage(*rig, "write");
  QQuickItem& field = shown(*rig, "writeInput");
  field.forceActiveFocus();
  // Sends one key event per character to the focused field, unlike typeInto(), so the typing path
  // itself is covered. The assertion afterwards makes sure that no key was lost before the text is
  // sent.
  for (char key : std::string("thanks for yesterday, the meeting was helpfull")) QTest::keyClick(&rig->view(), key);
  rig->pump();
  ASSERT_EQ(rig->writing->input().text, "thanks for yesterday, the meeting was helpfull");

  rig->click("tool-rewrite");
  ASSERT_TRUE(rig->pumpUntil([&] { return isShown(*rig, "resultView"); }, std::chrono::seconds(60)))
      << "error: " << shownText(*rig, "errorMessage").toStdString();
  QString drawn = shownText(*rig, "resultText");
  // The wording is up to the service, so the test asks only for some text and then that the page,
  // the controller, the clipboard and the history agree on it.
  EXPECT_FALSE(drawn.isEmpty());
  EXPECT_EQ(drawn.toStdString(), rig->writing->result().value_or(""));
  EXPECT_EQ(shownText(*rig, "resultTitle"), "Result · Rewrite");

  rig->click("copyResult");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), drawn);
  // Waits for the entry instead of expecting it right after the click, because it may be written a
  // little later than the result is drawn.
  ASSERT_TRUE(rig->pumpUntil([&] { return rig->h.history.entries().size() == 1; }));
  const HistoryEntry entry = rig->h.history.entries()[0];
  EXPECT_EQ(entry.action(), WritingAction::rewrite);
  EXPECT_EQ(entry.original(), "thanks for yesterday, the meeting was helpfull");
  EXPECT_EQ(entry.result(), drawn.toStdString());
  EXPECT_EQ(entry.outcome(), HistoryOutcome::copied);
}

TEST(CreatePathEndToEnd, AnEmailFromAFewWordsIsSplitRevisedAndCarriedToWrite) {
  StandInService service(QStringLiteral(SORVANE_SERVICE_BINARY));
  auto rig = rigAgainst(service);
  goToPage(*rig, "create");
  // The second input is filled first, yet the history entry checked at the end has the main text
  // in front: the order comes from the form and not from the typing.
  typeCreate(*rig, "aboutInput", "my manager");
  typeCreate(*rig, "mainInput", "need monday off, family event, report done before");
  rig->click("generate");
  ASSERT_TRUE(rig->pumpUntil([&] { return isShown(*rig, "createResultView"); }, std::chrono::seconds(60)))
      << "error: " << rig->scopes().create->form()["error"].toString().toStdString();
  ASSERT_TRUE(isShown(*rig, "subjectRow")) << "the service's email starts with a subject line";
  QString subject = shownText(*rig, "subjectText");
  EXPECT_FALSE(subject.isEmpty());
  EXPECT_FALSE(shownText(*rig, "createResultText").startsWith("Subject:"));

  rig->click("revise-shorter");
  // The first email is generation 1 and its revision 2. Waiting for the result view would end at
  // once, as it is already showing, and a number alone could be seen while the run is still going
  // on.
  ASSERT_TRUE(rig->pumpUntil([&] { return rig->scopes().create->form()["generation"].toInt() == 2 &&
                                           !rig->create->isRunning(); },
                             std::chrono::seconds(60)));
  std::string revised = rig->create->form().result.value_or("");
  ASSERT_FALSE(revised.empty());

  rig->click("copySubject");
  // The expected subject was read before the revision, so this also checks that making the email
  // shorter left its subject as it was.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), subject);

  rig->click("editInWrite");
  settleStack(*rig);
  // What arrives in Write is the complete revised text from the controller, so it begins with the
  // subject line that the Create page showed in a row of its own.
  EXPECT_EQ(rig->writing->input().text, revised);
  EXPECT_TRUE(shown(*rig, "writeInput").property("text").toString().startsWith("Subject:"));

  // Generating and revising each leave an entry. Both carry the same original, the main text and
  // the second input joined by an empty line, as the revision goes back to the same form.
  ASSERT_TRUE(rig->pumpUntil([&] { return rig->h.history.entries().size() == 2; }));
  for (const HistoryEntry& entry : rig->h.history.entries()) {
    EXPECT_EQ(entry.action(), WritingAction::email);
    EXPECT_EQ(entry.original(), "need monday off, family event, report done before\n\nmy manager");
  }
}

}  // namespace
}  // namespace sorvane
