// The History page in a real window over the real history controller: day
// and time labels, search, paging, the switch and its dialogs, restoring
// into Write and Create, and 500 entries in a protected history file that
// is read back after every step.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/services/data_protector.h"
#include "app/services/history_store.h"
#include "app/tests/protect_test_host.h"
#include "app/ui/history_list_model.h"
#include "app/ui/tests/ui_test_rig.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing_support::HarnessStores;
using testing_support::ProtectTestHost;
using testing_support::TempDir;
using testing_support::UiRig;
using testing_support::UiRigOptions;

// The clock may tick finer than microseconds, and chrono does not narrow implicitly; the cast cuts
// off the rest.
HistoryTime historyTime(std::chrono::system_clock::time_point at) {
  return std::chrono::time_point_cast<std::chrono::microseconds>(at);
}

// Defaults for what a test does not care about: a rewrite from no app, without a tone. Tests name
// the fields they need with designated initializers, which must follow the order declared here.
struct EntrySpec {
  WritingAction action = WritingAction::rewrite;
  std::string appName{};
  std::string original = "Original";
  std::string result = "Suggestion";
  std::optional<Tone> tone{};
  HistoryOutcome outcome = HistoryOutcome::suggested;
};

// Serial 7 gets the id "entry-7", and the page's cards are then found as "card-entry-7". The
// source is write even for create tools, so a "Create" tag on a card must come from the action.
HistoryEntry makeEntry(int serial, std::chrono::system_clock::time_point at, EntrySpec wanted = {}) {
  return HistoryEntry(HistoryEntry::Fields{.id = "entry-" + std::to_string(serial),
                                           .time = historyTime(at),
                                           .action = wanted.action,
                                           .tone = wanted.tone,
                                           .original = wanted.original,
                                           .result = wanted.result,
                                           .appName = wanted.appName,
                                           .source = HistorySource::write,
                                           .outcome = wanted.outcome});
}

// `count` entries a minute apart, newest first, each with its number in
// its texts.
std::vector<HistoryEntry> numberedEntries(int count) {
  // Read once, so that the entries are exactly a minute apart. Just after midnight they can span
  // two days, which is why tests using them count cards and not rows.
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back(
        makeEntry(i, now - minutes(i),
                  {.original = "Original " + std::to_string(i), .result = "Suggestion number " + std::to_string(i)}));
  }
  return entries;
}

// Opens the History page over a history that holds `entries`.
void openHistory(UiRig& rig, int width = 1200) {
  // Seed the store before calling this, as the function returns only once the history is loaded.
  rig.show(width, 900);
  rig.call("appShell", "goTo", QStringLiteral("history"));
  // Three conditions: the page exists, the history has loaded, and the change of pages is over, so
  // that later clicks do not meet items still on the move.
  if (!rig.pumpUntil([&] {
        return rig.find("historyScreen") && rig.h.history.loaded() && !rig.property("pages", "busy").toBool();
      })) {
    throw std::runtime_error("the history page did not load");
  }
  rig.pump();
}
// Starts the save without waiting for its result.
void seed(UiRig& rig, std::vector<HistoryEntry> entries) { spawn(rig.h.historyStore.save(std::move(entries))); }

// Throws with the missing name, where a null item would bring down the whole test run.
QQuickItem& require(UiRig& rig, const QString& name) {
  QQuickItem* item = rig.find(name);
  if (!item) throw std::runtime_error("no item named " + name.toStdString());
  return *item;
}
QString textOf(UiRig& rig, const QString& name) { return rig.property(name, "text").toString(); }
// isVisible() is also false when a parent is hidden, and an item that does not exist counts as not
// shown. Tests thus need not know whether the page hides a part or unloads it.
bool shown(UiRig& rig, const QString& name) {
  QQuickItem* item = rig.find(name);
  return item && item->isVisible();
}

// Scrolls the page so that `name` is in view, then clicks it.
void clickOnPage(UiRig& rig, const QString& name) {
  QQuickItem& item = require(rig, name);
  QQuickItem& frame = require(rig, "historyFrame");
  auto* content = frame.property("contentItem").value<QQuickItem*>();
  QPointF at = item.mapToItem(content, QPointF(0, 0));
  // A page shorter than its frame would give a negative limit, and std::clamp needs its lower
  // bound not to exceed the upper.
  double maxY = std::max(0.0, frame.property("contentHeight").toDouble() - frame.height());
  // Leaves 120 pixels above the item where the page allows. With a content height of 2000 and a
  // frame of 800 the limit is 1200: an item at 1500 asks for 1380 and gets 1200, one at 50 asks
  // for -70 and gets 0.
  frame.setProperty("contentY", std::clamp(at.y() - 120, 0.0, maxY));
  // The click goes to the item's place on screen, so the scroll has to take effect first.
  rig.pump();
  rig.click(name);
}
// Taken from the model, because the cards show no more than the pages loaded so far.
int matching(UiRig& rig) {
  QObject* list = rig.root().findChild<QObject*>("historyList");
  if (!list) throw std::runtime_error("no history list");
  return list->property("matching").toInt();
}
// Dialogs of Qt Quick Controls are plain objects and not items, so they are looked up among the
// object children.
QObject& dialog(UiRig& rig, const char* name) {
  QObject* found = rig.root().findChild<QObject*>(name);
  if (!found) throw std::runtime_error(std::string("no dialog named ") + name);
  return *found;
}
// True only when the opening transition is over. Tests wait for it before clicking in a dialog,
// and read `visible` to learn that a dialog is fully gone.
bool opened(UiRig& rig, const char* name) { return dialog(rig, name).property("opened").toBool(); }

void search(UiRig& rig, const QString& text) { rig.call("historyScreen", "setSearch", text); }

// The cards shown, by entry id, in order.
std::vector<std::string> shownCards(UiRig& rig) {
  std::vector<std::string> ids;
  for (QQuickItem* row : require(rig, "historyEntries").childItems()) {
    QString name = row->objectName();
    // Headings and cards are siblings, told apart by the prefix of their names. The prefix has 10
    // characters, so "row-entry:entry-3" gives "entry-3".
    if (name.startsWith("row-entry:")) ids.push_back(name.mid(10).toStdString());
  }
  return ids;
}
std::vector<std::string> dayHeadings(UiRig& rig) {
  std::vector<std::string> days;
  for (QQuickItem* row : require(rig, "historyEntries").childItems()) {
    if (row->objectName().startsWith("row-day:")) days.push_back(row->property("dayLabel").toString().toStdString());
  }
  return days;
}

// ---- labels ----------------------------------------------------------------------

TEST(HistoryLabels, TimesUseA12HourClockWithoutALeadingZero) {
  struct Case {
    int hour, minute;
    const char* label;
  };
  // The edges of the clock: hour 0 and hour 12 both read as 12, hour 23 as 11, and minutes keep
  // their leading zero.
  for (Case c : {Case{0, 7, "12:07 AM"}, Case{9, 5, "9:05 AM"}, Case{11, 59, "11:59 AM"}, Case{12, 0, "12:00 PM"},
                 Case{12, 30, "12:30 PM"}, Case{23, 1, "11:01 PM"}}) {
    EXPECT_EQ(historyTimeLabel(QTime(c.hour, c.minute)), c.label);
  }
}

TEST(HistoryLabels, DaysAreTodayYesterdayOrTheDateWithTheYearOnlyWhenItDiffers) {
  QDate today(2025, 6, 10);
  struct Case {
    QDate day;
    const char* label;
  };
  // Two days back already takes the date form. The year appears for a day in the year before and
  // for one in the year after, so it depends on the difference and not on the past.
  for (Case c : {Case{today, "Today"}, Case{QDate(2025, 6, 9), "Yesterday"}, Case{QDate(2025, 3, 4), "Tue, Mar 4"},
                 Case{QDate(2025, 6, 8), "Sun, Jun 8"}, Case{QDate(2024, 12, 31), "Tue, Dec 31, 2024"},
                 Case{QDate(2026, 1, 1), "Thu, Jan 1, 2026"}}) {
    EXPECT_EQ(historyDayLabel(c.day, today), c.label) << c.label;
  }
  EXPECT_EQ(historyDayLabel(QDate(2025, 1, 1), QDate(2025, 1, 2)), "Yesterday");
  // The day before wins over the differing year: no date and no year are shown.
  EXPECT_EQ(historyDayLabel(QDate(2024, 12, 31), QDate(2025, 1, 1)), "Yesterday") << "across the new year";
}

// ---- the page ----------------------------------------------------------------------

struct PagingCase {
  // One state of the page: after `presses` clicks on "Load more" the limit is 10 * (presses + 1),
  // and the cards shown are that or all entries, whichever is fewer.
  int entries;
  int presses;
  int shownCards;
  const char* loadMore;  // "" when absent
  const char* showing;
};
// Lets a failing case print its numbers in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const PagingCase& c) {
  return out << c.entries << " entries, " << c.presses << " presses";
}
class HistoryPaging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(HistoryPaging, ShowsTenAtATimeAndCountsTheRest) {
  const PagingCase& c = GetParam();
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  seed(rig, numberedEntries(c.entries));
  openHistory(rig);
  // A press without a button throws in require(), so a case must not ask for more presses than
  // there are pages left.
  for (int i = 0; i < c.presses; ++i) clickOnPage(rig, "loadMore");
  EXPECT_EQ(static_cast<int>(shownCards(rig).size()), c.shownCards);
  // Compared as std::string, since comparing two char pointers would compare addresses.
  EXPECT_EQ(shown(rig, "loadMore"), std::string(c.loadMore) != "");
  if (shown(rig, "loadMore")) {
    EXPECT_EQ(textOf(rig, "loadMore"), c.loadMore);
  }
  EXPECT_EQ(textOf(rig, "showingCount"), c.showing);
}

// Both sides of a page's edge: 10 entries fill it and need no button, 11 leave one over. With 25
// entries two presses raise the limit to 30, and the list ends at 25.
INSTANTIATE_TEST_SUITE_P(PageSize, HistoryPaging,
                         ::testing::Values(PagingCase{1, 0, 1, "", "Showing 1 of 1"},
                                           PagingCase{10, 0, 10, "", "Showing 10 of 10"},
                                           PagingCase{11, 0, 10, "Load more (1 more)", "Showing 10 of 11"},
                                           PagingCase{11, 1, 11, "", "Showing 11 of 11"},
                                           PagingCase{25, 0, 10, "Load more (15 more)", "Showing 10 of 25"},
                                           PagingCase{25, 1, 20, "Load more (5 more)", "Showing 20 of 25"},
                                           PagingCase{25, 2, 25, "", "Showing 25 of 25"}));

// `nothing` quotes the query without its surrounding spaces: " invoice " is reported as "invoice".
struct SearchCase {
  const char* query;
  int matching;
  const char* nothing;  // the message when nothing matches
};
std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << '"' << c.query << '"'; }
class HistorySearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(HistorySearch, MatchesTextsAndAppNamesIgnoringCaseAndSurroundingSpaces) {
  const SearchCase& c = GetParam();
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries;
  // Multiples of 3 carry the app name, 10 of the 30. Entry 7 alone has the report text, and it is
  // not one of those 10.
  for (int i = 0; i < 30; ++i) {
    entries.push_back(makeEntry(i, now - minutes(i),
                                {.appName = i % 3 == 0 ? "slack" : "",
                                 .original = "Dear team " + std::to_string(i),
                                 .result = i == 7 ? "The Quarterly report" : "Thanks"}));
  }
  seed(rig, entries);
  openHistory(rig);
  // Loads a second page first; without it, a search that failed to return to the first page would
  // go unnoticed.
  clickOnPage(rig, "loadMore");
  ASSERT_EQ(shownCards(rig).size(), 20u);
  // A different query comes first so that the empty one is a change too; otherwise the list would
  // still show 20 cards in that case.
  search(rig, "x");
  search(rig, c.query);
  EXPECT_EQ(matching(rig), c.matching);
  EXPECT_EQ(static_cast<int>(shownCards(rig).size()), std::min(10, c.matching)) << "a search shows the first page";
  EXPECT_EQ(shown(rig, "nothingMatches"), c.matching == 0);
  if (c.matching == 0) {
    EXPECT_EQ(textOf(rig, "nothingMatches"), c.nothing);
  }
  // Depends on the raw text: three spaces match everything, yet there is something to clear.
  EXPECT_EQ(shown(rig, "clearSearch"), std::string(c.query) != "");
}

// "dear team 2" matches entry 2 and entries 20 to 29, which makes 11.
INSTANTIATE_TEST_SUITE_P(Queries, HistorySearch,
                         ::testing::Values(SearchCase{"", 30, ""}, SearchCase{"   ", 30, ""},
                                           SearchCase{"SLACK", 10, ""}, SearchCase{"  quarterly ", 1, ""},
                                           SearchCase{"dear team 2", 11, ""},
                                           SearchCase{" invoice ", 0, "Nothing matches \"invoice\"."}));

TEST(HistoryPage, CardsShowTagsTimeAndOutcomeUnderTheirDayHeadings) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  // One date for the entries and for the list's "today", so that a run
  // across midnight reads the same.
  QDate today = QDate::currentDate();
  // Seven minutes past midnight checks the hour that reads as 12, and leaves room for an entry one
  // minute earlier on the same day.
  QDateTime midnight(today, QTime(0, 7));
  // Goes through milliseconds since the epoch, which QDateTime and system_clock share; the labels
  // are then made from local time again.
  auto todayAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(midnight.toMSecsSinceEpoch()));
  auto lastYear = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(QDateTime(QDate(today.year() - 1, 3, 4), QTime(12, 0)).toMSecsSinceEpoch()));
  seed(rig,
       {makeEntry(1, todayAt,
                  {.action = WritingAction::adjustTone, .tone = Tone::friendly, .outcome = HistoryOutcome::accepted}),
        makeEntry(2, todayAt - minutes(1), {.action = WritingAction::adjustTone}),
        makeEntry(3, todayAt - hours(24), {.action = WritingAction::email, .outcome = HistoryOutcome::copied}),
        makeEntry(4, lastYear, {.appName = "Outlook", .outcome = HistoryOutcome::replaced})});
  openHistory(rig);
  // Pins the list's day to the one the entries were built from, before the headings are read.
  rig.root().findChild<QObject*>("historyList")->setProperty("today", today);
  rig.pump();
  QString year = QString::number(today.year() - 1);
  // The weekday of March 4 changes from year to year, so the expected text comes from the label
  // function, whose form has its own test above. Only the year at the end is checked here.
  QString lastYearDay = historyDayLabel(QDate(today.year() - 1, 3, 4), today);
  EXPECT_TRUE(lastYearDay.endsWith(", " + year));
  // Four cards but three headings, since the first two entries share a day.
  EXPECT_EQ(dayHeadings(rig), (std::vector<std::string>{"Today", "Yesterday", lastYearDay.toStdString()}));
  EXPECT_EQ(shownCards(rig), (std::vector<std::string>{"entry-1", "entry-2", "entry-3", "entry-4"}));

  struct Expected {
    const char* card;
    const char* tool;
    const char* app;
    const char* meta;
    const char* open;
  };
  // Entry 2 has no tone and reads as Professional. Entry 3 names no app and uses a create tool,
  // hence "Create"; entry 4 shows its app's name in place of "Write".
  for (Expected e : {Expected{"card-entry-1", "Tone: Friendly", "Write", "12:07 AM · Accepted", "Open in Write"},
                     Expected{"card-entry-2", "Tone: Professional", "Write", "12:06 AM · Suggested", "Open in Write"},
                     Expected{"card-entry-3", "Email", "Create", "12:07 AM · Copied", "Open in Create"},
                     Expected{"card-entry-4", "Rewrite", "Outlook", "12:00 PM · Replaced in app", "Open in Write"}}) {
    QQuickItem& card = require(rig, e.card);
    EXPECT_EQ(card.property("toolTag").toString(), e.tool) << e.card;
    EXPECT_EQ(card.property("appTag").toString(), e.app) << e.card;
    // The parts have the same names in all cards, so the search starts from the one card.
    QQuickItem* meta = testing_support::findItem(card, "cardMeta");
    QQuickItem* open = testing_support::findItem(card, "cardOpen");
    ASSERT_TRUE(meta && open);
    EXPECT_EQ(meta->property("text").toString(), e.meta) << e.card;
    EXPECT_EQ(open->property("text").toString(), e.open) << e.card;
  }
}

TEST(HistoryPage, ACardUnfoldsOnAClickAndKeepsItWhenAnotherEntryGoes) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  seed(rig, numberedEntries(3));
  openHistory(rig);
  QQuickItem* original = testing_support::findItem(require(rig, "card-entry-1"), "cardOriginal");
  ASSERT_TRUE(original);
  // Two lines while folded; the limit rises when the card unfolds.
  EXPECT_EQ(original->property("maximumLineCount").toInt(), 2);
  rig.click("card-entry-1");
  EXPECT_TRUE(rig.property("card-entry-1", "expanded").toBool());
  EXPECT_GT(original->property("maximumLineCount").toInt(), 2);

  QQuickItem* other = testing_support::findItem(require(rig, "card-entry-0"), "cardDelete");
  ASSERT_TRUE(other);
  // rig.click() takes a name, and "cardDelete" occurs once per card. Renaming this button makes
  // the name unique; later tests do the same.
  other->setObjectName("deleteNewest");
  rig.click("deleteNewest");
  EXPECT_EQ(shownCards(rig), (std::vector<std::string>{"entry-1", "entry-2"}));
  // Holds because the model removes just the row that went. A full reset would build the cards
  // anew, and this one would be folded again.
  EXPECT_TRUE(rig.property("card-entry-1", "expanded").toBool()) << "the card that stays keeps its state";
}

TEST(HistoryPage, CopyPutsTheResultOnTheClipboardAndKeepsTheOutcome) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  seed(rig, numberedEntries(2));
  openHistory(rig);
  QQuickItem* copy = testing_support::findItem(require(rig, "card-entry-1"), "cardCopy");
  ASSERT_TRUE(copy);
  copy->setObjectName("copyOne");
  rig.click("copyOne");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Suggestion number 1");
  EXPECT_TRUE(shown(rig, "copiedToast"));
  // Entries are newest first, so index 1 is entry-1. Copying from the history must not turn
  // "suggested" into "copied".
  EXPECT_EQ(rig.h.history.entries()[1].outcome(), HistoryOutcome::suggested);
}

struct RetentionCase {
  const char* segment;
  HistoryRetention retention;
  // Counts add up, as a longer period keeps what a shorter one does: 30 days keeps the entries of
  // 1 and 10 days.
  std::size_t kept;  // of entries 1, 10, 40, 100 and 400 days old
};
class HistoryRetentionChoice : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(HistoryRetentionChoice, StoresTheChoiceAndPrunesAtOnce) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries;
  int serial = 0;
  for (int days : {1, 10, 40, 100, 400}) entries.push_back(makeEntry(serial++, now - hours(24 * days)));
  seed(rig, entries);
  openHistory(rig);
  ASSERT_TRUE(rig.property("retentionControl", "visible").toBool());
  // The segments are named after their visible labels, as in "segment-7 days", so a changed label
  // needs a change in the cases below.
  clickOnPage(rig, QStringLiteral("segment-") + GetParam().segment);
  EXPECT_EQ(rig.h.settings.historyRetention(), GetParam().retention);
  // Read without pumping the loop first: the entries in memory are pruned as part of the click.
  EXPECT_EQ(rig.h.history.entries().size(), GetParam().kept);
  EXPECT_EQ(shownCards(rig).size(), GetParam().kept);
  // The control holds the QML mirror's value, and the numbers agree because both enumerations keep
  // the same order.
  EXPECT_EQ(rig.property("retentionControl", "currentValue").toInt(), static_cast<int>(GetParam().retention));
}

INSTANTIATE_TEST_SUITE_P(Choices, HistoryRetentionChoice,
                         ::testing::Values(RetentionCase{"7 days", HistoryRetention::week, 1},
                                           RetentionCase{"30 days", HistoryRetention::month, 2},
                                           RetentionCase{"90 days", HistoryRetention::quarter, 3},
                                           RetentionCase{"Forever", HistoryRetention::forever, 5}));

// Keeping the entries separates two things: the setting goes off, while the list stays usable
// under a note.
TEST(HistorySwitch, OffWithEntriesAsksAndKeepThemLeavesTheListWithTheNote) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  seed(rig, numberedEntries(4));
  openHistory(rig);
  EXPECT_FALSE(shown(rig, "historyOffNote"));
  rig.click("historySwitch");
  ASSERT_TRUE(rig.pumpUntil([&] { return opened(rig, "turnOffDialog"); }));
  EXPECT_TRUE(rig.h.settings.historyEnabled()) << "nothing changes before an answer";
  // The click alone must not leave the switch off; it follows the setting, which waits for the
  // answer.
  EXPECT_TRUE(rig.property("historySwitch", "checked").toBool()) << "the switch shows the setting";
  EXPECT_EQ(dialog(rig, "turnOffDialog").property("message").toString(),
            "Sorvane will stop saving new suggestions. Do you also want to delete the 4 saved ones?");
  rig.click("turnOffKeep");
  EXPECT_FALSE(rig.h.settings.historyEnabled());
  EXPECT_EQ(rig.h.history.entries().size(), 4u);
  EXPECT_TRUE(shown(rig, "historyOffNote"));
  EXPECT_EQ(textOf(rig, "historyOffNote"), "History is off. These are entries saved earlier.");
  EXPECT_EQ(shownCards(rig).size(), 4u);
  // The choice of a period goes with the setting, not with the entries: it is hidden although four
  // of them remain.
  EXPECT_FALSE(shown(rig, "retentionControl"));
}

TEST(HistorySwitch, DeleteThemTurnsOffAndClearsAndCancelChangesNothing) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  seed(rig, numberedEntries(3));
  openHistory(rig);
  rig.click("historySwitch");
  ASSERT_TRUE(rig.pumpUntil([&] { return opened(rig, "turnOffDialog"); }));
  rig.click("turnOffCancel");
  // Waits until the dialog is gone, closing transition included, because the next click on the
  // switch would otherwise meet the dialog.
  rig.pumpUntil([&] { return !dialog(rig, "turnOffDialog").property("visible").toBool(); });
  EXPECT_TRUE(rig.h.settings.historyEnabled());
  EXPECT_TRUE(rig.property("historySwitch", "checked").toBool()) << "the switch shows the setting again";
  EXPECT_EQ(rig.h.history.entries().size(), 3u);

  rig.click("historySwitch");
  ASSERT_TRUE(rig.pumpUntil([&] { return opened(rig, "turnOffDialog"); }));
  rig.click("turnOffDelete");
  EXPECT_FALSE(rig.h.settings.historyEnabled());
  // The setting changes at once, but the entries may take some turns of the loop to go, so this is
  // polled.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.h.history.entries().empty(); }));
  EXPECT_TRUE(shown(rig, "historyEmpty"));
  EXPECT_EQ(textOf(rig, "emptyTitle"), "History is off");
  EXPECT_EQ(textOf(rig, "emptyText"), "Turn it on to find your earlier suggestions here.");
  rig.click("turnOnHistory");
  EXPECT_TRUE(rig.h.settings.historyEnabled());
  // The list is still empty, so the same placeholder stays and only its words follow the setting.
  EXPECT_EQ(textOf(rig, "emptyTitle"), "No history yet");
  EXPECT_EQ(textOf(rig, "emptyText"), "Suggestions you get in Write or in other apps will appear here.");
}

TEST(HistorySwitch, OffWithoutEntriesNeedsNoQuestion) {
  UiRig rig;
  rig.h.settings.setHistoryEnabled(true);
  openHistory(rig);
  EXPECT_TRUE(shown(rig, "historyEmpty"));
  rig.click("historySwitch");
  EXPECT_FALSE(rig.h.settings.historyEnabled());
  // `visible` is the stricter check here: `opened` would also be false for a dialog that is just
  // opening.
  EXPECT_FALSE(dialog(rig, "turnOffDialog").property("visible").toBool());
  EXPECT_EQ(rig.find("historyPrivacy")->property("text").toString(),
            "History is off, so nothing is saved. When it's on, entries are saved only on this PC, encrypted for your "
            "Windows account, and never sent anywhere.");
}

TEST(HistoryPage, TheLoadingPlaceholderShowsUntilTheFirstLoadEnds) {
  UiRig rig;
  // Holds back the load before the page is shown. openHistory() cannot be used in this test, as it
  // waits for the load to end.
  rig.h.gateHistoryLoad();
  seed(rig, numberedEntries(2));
  rig.show(1200, 900);
  rig.call("appShell", "goTo", QStringLiteral("history"));
  rig.pumpUntil([&] { return rig.find("historyLoading") != nullptr; });
  EXPECT_TRUE(shown(rig, "historyLoading"));
  EXPECT_FALSE(shown(rig, "historyContent"));
  // An unfinished load must not pass for an empty history.
  EXPECT_FALSE(shown(rig, "historyEmpty"));
  // Lets the held load go on.
  rig.h.historyStore.open();
  ASSERT_TRUE(rig.pumpUntil([&] { return shown(rig, "historyContent"); }));
  EXPECT_FALSE(shown(rig, "historyLoading"));
}

// ---- 500 entries in a protected file -------------------------------------------------

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  // Binary mode and a stream buffer iterator keep all bytes as they are, including line ends and
  // spaces. A file that cannot be opened gives an empty vector.
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A rig whose history lives in a protected file of a temporary folder. Members are destroyed from
// the last up: first the protect host, which uses the rig's messenger, then the rig, and the
// folder only after the store that writes to it.
struct ProtectedHistory {
  TempDir folder;
  std::filesystem::path file = folder.path() / "history.dat";
  std::unique_ptr<UiRig> rig;
  std::unique_ptr<ProtectTestHost> protect;

  explicit ProtectedHistory(const std::vector<HistoryEntry>& entries) {
    UiRigOptions options;
    // The harness calls this while it builds the rig, handing over its own messenger and loop. The
    // path is copied into the function, so it does not depend on this object.
    options.stores.history = [path = file](BinaryMessenger& app, EventLoop& loop) -> std::unique_ptr<HistoryStore> {
      return std::make_unique<ProtectedFileHistoryStore>(path, std::make_unique<PlatformDataProtector>(app), loop);
    };
    rig = std::make_unique<UiRig>(std::move(options));
    // Needs the rig's messenger, so it comes second. It both seals the file below and answers the
    // store's requests, which is why the store can unlock what is written here.
    protect = std::make_unique<ProtectTestHost>(rig->h.messenger.host());
    SecureBuffer plain = encodeHistoryContent(entries);
    std::vector<std::uint8_t> blob =
        protect->protectBytes(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // history page is opened.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  }

  // What the file holds now; none when it is gone.
  std::optional<std::vector<HistoryEntry>> onDisk() const {
    // A missing file and an empty history are different answers: nullopt for the first, an empty
    // vector for the second.
    if (!std::filesystem::exists(file)) return std::nullopt;
    std::vector<std::uint8_t> blob = readBytes(file);
    // "Suggestion" is part of the result text of all 500 entries, so finding it in the raw bytes
    // would mean the file was written unprotected.
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("Suggestion"), std::string::npos)
        << "no plain text reaches the disk";
    std::optional<std::string> plain = protect->unprotectBytes(blob);
    if (!plain) throw std::runtime_error("the history file cannot be unlocked");
    return decodeHistoryContent(*plain);
  }
  // A missing file counts as no ids here.
  std::vector<std::string> idsOnDisk() const {
    std::vector<std::string> ids;
    if (auto entries = onDisk()) {
      for (const HistoryEntry& entry : *entries) ids.push_back(entry.id());
    }
    return ids;
  }
  std::vector<std::string> idsInMemory() const {
    std::vector<std::string> ids;
    for (const HistoryEntry& entry : rig->h.history.entries()) ids.push_back(entry.id());
    return ids;
  }
};

std::vector<HistoryEntry> fiveHundredEntries() {
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries;
  // Half an hour apart, the oldest is a little over 10 days old, well within the default 30 days,
  // so pruning takes none. Every fifth entry uses a create tool, and every third, 167 in all,
  // names an app.
  for (int i = 0; i < 500; ++i) {
    bool create = i % 5 == 0;
    entries.push_back(makeEntry(i, now - minutes(30 * i),
                                {.action = create ? WritingAction::smartReply : WritingAction::rewrite,
                                 .appName = i % 3 == 0 ? "Slack" : "",
                                 .original = "Original text " + std::to_string(i),
                                 .result = "Suggestion number " + std::to_string(i)}));
  }
  return entries;
}

TEST(HistoryFile, FiveHundredEntriesOpenSearchRestoreDeleteAndClearWithTheFileInStep) {
  ProtectedHistory history(fiveHundredEntries());
  UiRig& rig = *history.rig;
  rig.h.settings.setHistoryEnabled(true);
  openHistory(rig);

  // Open.
  ASSERT_EQ(rig.h.history.entries().size(), 500u);
  EXPECT_EQ(rig.h.history.error(), std::nullopt);
  EXPECT_EQ(textOf(rig, "showingCount"), "Showing 10 of 500");
  EXPECT_EQ(shownCards(rig).front(), "entry-0");
  // Compares the order as well as the ids.
  EXPECT_EQ(history.idsOnDisk(), history.idsInMemory());

  // Search.
  search(rig, "  suggestion NUMBER 42");
  // Entry 42 and entries 420 to 429, which makes 11; case and the leading spaces do not count.
  EXPECT_EQ(matching(rig), 11);
  EXPECT_EQ(shownCards(rig).front(), "entry-42");
  search(rig, "slack");
  EXPECT_EQ(matching(rig), 167);
  EXPECT_EQ(textOf(rig, "loadMore"), "Load more (157 more)");
  search(rig, "");

  // Restore into Write, then into Create.
  QQuickItem* open = testing_support::findItem(require(rig, "card-entry-1"), "cardOpen");
  ASSERT_TRUE(open);
  open->setObjectName("openEdit");
  clickOnPage(rig, "openEdit");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("appShell", "current").toString() == "write"; }));
  EXPECT_EQ(rig.writing->input().text, "Original text 1");
  EXPECT_EQ(rig.writing->result(), "Suggestion number 1");
  rig.call("appShell", "goTo", QStringLiteral("history"));
  // Waits for the card and for the end of the page change, since the button is looked up and
  // clicked next.
  rig.pumpUntil([&] { return rig.find("card-entry-5") && !rig.property("pages", "busy").toBool(); });
  // Looked up again after the return, as the page may have been built anew in between.
  open = testing_support::findItem(require(rig, "card-entry-5"), "cardOpen");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->property("text").toString(), "Open in Create");
  open->setObjectName("openCreate");
  clickOnPage(rig, "openCreate");
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.property("appShell", "current").toString() == "create"; }));
  // 5 is a multiple of 5, so this entry was made with the create tool.
  EXPECT_EQ(rig.create->selected(), WritingAction::smartReply);
  EXPECT_EQ(rig.create->form().text, "Original text 5");
  EXPECT_EQ(rig.create->form().result, "Suggestion number 5");
  EXPECT_EQ(history.idsOnDisk().size(), 500u) << "restoring changes nothing on disk";

  // Delete one.
  rig.call("appShell", "goTo", QStringLiteral("history"));
  rig.pumpUntil([&] { return rig.find("card-entry-3") && !rig.property("pages", "busy").toBool(); });
  QQuickItem* remove = testing_support::findItem(require(rig, "card-entry-3"), "cardDelete");
  ASSERT_TRUE(remove);
  remove->setObjectName("deleteThree");
  clickOnPage(rig, "deleteThree");
  // The file is written some time after the click, so the disk itself is polled. Each look also
  // unlocks the file and repeats the plain text check.
  ASSERT_TRUE(rig.pumpUntil([&] { return history.idsOnDisk().size() == 499u; }));
  std::vector<std::string> ids = history.idsOnDisk();
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "entry-3"), ids.end());
  EXPECT_EQ(ids, history.idsInMemory());
  EXPECT_EQ(textOf(rig, "showingCount"), "Showing 10 of 499");

  // Clear all: the dialog counts every entry, and only "Delete all" clears.
  search(rig, "slack");
  clickOnPage(rig, "clearAll");
  ASSERT_TRUE(rig.pumpUntil([&] { return opened(rig, "clearDialog"); }));
  // The search is still active and matches 166 entries, entry-3 having been one of the 167. The
  // message must give all 499, because that is what the button deletes.
  EXPECT_EQ(dialog(rig, "clearDialog").property("message").toString(),
            "This permanently deletes all 499 saved suggestions from this PC.");
  rig.click("clearConfirm");
  // Either outcome will do: the file removed, or a file that holds an empty history.
  ASSERT_TRUE(rig.pumpUntil([&] { return !history.onDisk() || history.onDisk()->empty(); }));
  EXPECT_TRUE(rig.h.history.entries().empty());
  EXPECT_TRUE(shown(rig, "historyEmpty"));
  EXPECT_EQ(textOf(rig, "emptyTitle"), "No history yet");
}

}  // namespace
}  // namespace sorvane
