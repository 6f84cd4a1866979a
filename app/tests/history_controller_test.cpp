/*
 * Checks the history controller on a loop with virtual time, first against a scripted store and
 * then against the protected file with a test double of the host. The first fixture builds the
 * controller on first use, so a test can prepare settings and stored entries beforehand. Tasks
 * that should end are driven by finish, while held loads and saves wait for releaseAll, which lets
 * a test look at the state in between. Results are read from the controller's entries and error,
 * the recorded saves and a count of notifications. The pruning function is also tested on its own.
 */
#include "app/state/history_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "app/state/history_retention.h"
#include "app/tests/protect_test_host.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::floor;
using std::chrono::microseconds;
using testing_support::finish;
using testing_support::ProtectTestHost;
using testing_support::readText;
using testing_support::TempAppData;
using testing_support::writeText;

// A fixed start, 09:00 UTC on 4 March 2025, keeps ages exact and gives the time in the file name
// that the last test expects.
const auto kStart = std::chrono::system_clock::time_point(std::chrono::sys_days(2025y / 3 / 4)) + 9h;

std::vector<std::string> idsOf(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> ids;
  for (const HistoryEntry& entry : entries) ids.push_back(entry.id());
  return ids;
}

// An entry made `age` before `now`.
HistoryEntry entryAt(const std::string& id, std::chrono::system_clock::time_point now, std::chrono::microseconds age,
                     std::string original = "text", std::string appName = "") {
  // The floor brings the clock's own tick down to microseconds, the unit of the ages, so a limit
  // can be tested to the microsecond.
  return HistoryEntry({
      .id = id,
      .time = floor<microseconds>(now) - age,
      .action = WritingAction::rewrite,
      .original = std::move(original),
      .result = "result",
      .appName = std::move(appName),
  });
}

// A store whose loads and saves the test scripts: what the load yields,
// which calls fail and how, and whether a call waits until released.
class ScriptedHistoryStore final : public HistoryStore {
 public:
  // Saves don't write back to this list: a new controller loads what the test put here, not what
  // the previous one saved.
  std::vector<HistoryEntry> stored;
  // Stays in force for later loads until the test changes it, unlike the save failures, which are
  // used up one by one.
  std::exception_ptr loadFailure;
  std::deque<std::exception_ptr> saveFailures;  // for the next saves, in order; null: succeed
  bool holdLoads = false;
  bool holdSaves = false;
  int loads = 0;
  // Each list is recorded when save is called, so held and failing saves are counted too.
  std::vector<std::vector<HistoryEntry>> saves;

  Task<std::vector<HistoryEntry>> load() override {
    ++loads;
    if (holdLoads) {
      // The load waits on the future, and the completer stays behind for releaseAll.
      Completer<void> gate;
      gates_.push_back(gate.future());
      releases_.push_back(std::move(gate));
    }
    // While loads are held this is the gate just made. releaseAll empties the list, so a load that
    // isn't held afterwards runs straight through.
    return loadAfter(gates_.empty() ? std::nullopt : std::optional(gates_.back()));
  }

  Task<void> save(std::vector<HistoryEntry> entries) override {
    saves.push_back(entries);
    std::exception_ptr failure;
    if (!saveFailures.empty()) {
      failure = saveFailures.front();
      saveFailures.pop_front();
    }
    // Each held save gets a gate of its own, but its completer joins those of the loads, so
    // releaseAll frees both kinds.
    std::optional<Completer<void>::Future> gate;
    if (holdSaves) {
      Completer<void> release;
      gate = release.future();
      releases_.push_back(std::move(release));
    }
    return saveAfter(gate, failure);
  }

  void releaseAll() {
    // The list is taken out of the member first, so a call held while these complete can add its
    // completer without disturbing the loop.
    for (Completer<void>& release : std::exchange(releases_, {})) release.complete();
    gates_.clear();
  }

 private:
  // The failure and the list are read after the gate opens, so a test can still change them while
  // the load waits. This uses the store itself, which must therefore outlive the load.
  Task<std::vector<HistoryEntry>> loadAfter(std::optional<Completer<void>::Future> gate) {
    if (gate) co_await *gate;
    if (loadFailure) std::rethrow_exception(loadFailure);
    co_return stored;
  }
  // Static, with the gate and the failure in the coroutine's own frame, so a waiting save needs
  // nothing from the store object.
  static Task<void> saveAfter(std::optional<Completer<void>::Future> gate, std::exception_ptr failure) {
    if (gate) co_await *gate;
    if (failure) std::rethrow_exception(failure);
  }

  std::vector<Completer<void>::Future> gates_;
  std::vector<Completer<void>> releases_;
};

class HistoryControllerTest : public ::testing::Test {
 protected:
  HistoryControllerTest() {
    loop.setWallStart(kStart);
    settings.setHistoryEnabled(true);
    // Nothing is dropped for its age unless a test chooses a shorter retention.
    settings.setHistoryRetention(HistoryRetention::forever);
  }

  // The listener is added together with the controller, so notifications counts from the start.
  // After destroyController the next call builds a fresh controller that hasn't loaded, over the
  // same store and settings.
  HistoryController& history() {
    if (!history_) {
      history_ = std::make_unique<HistoryController>(incoming, settings, store, loop);
      counting_ = history_->addListener([this] { ++notifications; });
    }
    return *history_;
  }
  void destroyController() {
    // The subscription ends before the controller it listens to is destroyed.
    counting_.reset();
    history_.reset();
  }

  void load() {
    Task<void> loading = history().load();
    finish(loop, loading);
  }
  std::optional<std::string> add(HistoryEntry entry) {
    Task<std::optional<std::string>> adding = history().add(std::move(entry));
    return finish(loop, adding);
  }
  HistoryEntry entry(const std::string& id, std::chrono::microseconds age = 0us) {
    return entryAt(id, loop.wallNow(), age);
  }

  TestLoop loop;
  AppSettings settings{nullptr};
  EventStream<HistoryEntry> incoming;
  ScriptedHistoryStore store;
  int notifications = 0;

 private:
  // Declared after the loop, settings, stream and store, so the controller is destroyed before the
  // objects it was given. The subscription comes last and goes first.
  std::unique_ptr<HistoryController> history_;
  Subscription counting_;
};

// The second load is asked for while the first is held, and both end with the one store load,
// which the later add doesn't repeat. The stored list is out of order on purpose, to show the
// sorting.
TEST_F(HistoryControllerTest, LoadsOnceForEveryCallerAndSortsNewestFirst) {
  store.stored = {entry("middle", 2h), entry("newest", 1h), entry("oldest", 3h)};
  store.holdLoads = true;
  Task<void> first = history().load();
  Task<void> second = history().load();
  loop.runUntilIdle();
  EXPECT_FALSE(history().loaded());
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  store.releaseAll();
  finish(loop, first);
  finish(loop, second);
  add(entry("added"));

  EXPECT_EQ(store.loads, 1);
  EXPECT_TRUE(history().loaded());
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"added", "newest", "middle", "oldest"}));
  EXPECT_EQ(history().error(), std::nullopt);
  EXPECT_GE(notifications, 1);
}

// The message of a HistoryStoreException is shown as it is, while another exception gives a fixed
// text. The second load in each round must leave the store alone.
TEST_F(HistoryControllerTest, EndsAFailedLoadLoadedWithTheMessageAndNeverRetries) {
  struct Case {
    std::exception_ptr failure;
    const char* message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(HistoryStoreException(kHistoryUnprotectFailedMessage)), kHistoryUnprotectFailedMessage},
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "Couldn't read your history."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    store.loads = 0;
    store.loadFailure = c.failure;
    notifications = 0;
    load();
    EXPECT_TRUE(history().loaded());
    EXPECT_EQ(history().error(), c.message);
    EXPECT_TRUE(history().entries().empty());
    EXPECT_EQ(notifications, 1);
    load();
    EXPECT_EQ(store.loads, 1);
    // A controller loads once in its life, so the next case needs a new one.
    destroyController();
  }
}

// With a retention of a week, the entry of 24 hours stays and the one of 8 days goes, which costs
// one save. The second half loads a list with nothing to drop and expects no save.
TEST_F(HistoryControllerTest, PrunesTheLoadedListAndSavesOnlyWhenSomethingWentAway) {
  settings.setHistoryRetention(HistoryRetention::week);
  store.stored = {entry("recent", 24h), entry("old", 8 * 24h)};
  load();
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"recent"});
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_EQ(idsOf(store.saves[0]), std::vector<std::string>{"recent"});

  destroyController();
  store.stored = {entry("recent", 24h)};
  store.saves.clear();
  load();
  EXPECT_TRUE(store.saves.empty());
}

// Both ways in are tried, a direct add and the stream. With history off, neither even makes the
// store load.
TEST_F(HistoryControllerTest, RecordsNothingWhileHistoryIsOff) {
  settings.setHistoryEnabled(false);
  EXPECT_EQ(add(entry("typed")), std::nullopt);
  incoming.emit(entry("from the popup"));
  loop.runUntilIdle();

  EXPECT_EQ(store.loads, 0);
  EXPECT_TRUE(store.saves.empty());
  load();
  EXPECT_TRUE(history().entries().empty());
}

// The new entry is 5 hours old and still lands ahead of the one of 1 hour, because adding doesn't
// sort. No load is asked for here: the add brings in the stored entries itself.
TEST_F(HistoryControllerTest, AddsAtTheFrontWithoutResortingAndSaves) {
  store.stored = {entry("older", 1h)};
  HistoryEntry backdated = entry("backdated", 5h);
  EXPECT_EQ(add(backdated), "backdated");
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"backdated", "older"}));
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_EQ(store.saves[0], history().entries());
}

// The ages run from 1 minute for e0 to 500 minutes for e499. Loading 500 entries is within the
// limit and saves nothing; the add makes 501, so e499 falls off and e498 becomes the last.
TEST_F(HistoryControllerTest, KeepsTheNewest500WhenAnAddMakes501) {
  for (int i = 0; i < 500; ++i) store.stored.push_back(entry("e" + std::to_string(i), std::chrono::minutes(i + 1)));
  load();
  EXPECT_EQ(history().entries().size(), 500u);
  EXPECT_TRUE(store.saves.empty());

  add(entry("new"));
  std::vector<HistoryEntry> entries = history().entries();
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.front().id(), "new");
  EXPECT_EQ(entries.back().id(), "e498");
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_EQ(store.saves[0].size(), 500u);
}

// A month drops the entry of 365 days, a week then drops the one of 8 days, and forever drops
// nothing. That makes two saves and two notifications, with none for the change of theme.
TEST_F(HistoryControllerTest, PrunesAtOnceWhenTheRetentionShortens) {
  store.stored = {entry("today", 1h), entry("last week", 8 * 24h), entry("last year", 365 * 24h)};
  load();
  ASSERT_EQ(history().entries().size(), 3u);
  notifications = 0;

  settings.setThemeMode(ThemeMode::dark);
  settings.setHistoryRetention(HistoryRetention::month);
  // Checked before the loop runs again, so the pruning must happen within the settings change
  // itself.
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"today", "last week"}));
  settings.setHistoryRetention(HistoryRetention::week);
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"today"});
  settings.setHistoryRetention(HistoryRetention::forever);
  loop.runUntilIdle();

  EXPECT_EQ(notifications, 2);
  ASSERT_EQ(store.saves.size(), 2u);
  EXPECT_EQ(idsOf(store.saves.back()), std::vector<std::string>{"today"});
}

// While the load is held there is no list to prune, and a save now could replace the stored
// history with an empty one. The load then applies the new retention: 40 days is over a month, so
// one entry goes, with one save.
TEST_F(HistoryControllerTest, LeavesPruningToTheLoadWhenRetentionChangesBeforeIt) {
  store.holdLoads = true;
  store.stored = {entry("today", 1h), entry("old", 40 * 24h)};
  Task<void> loading = history().load();
  settings.setHistoryRetention(HistoryRetention::month);
  loop.runUntilIdle();
  EXPECT_TRUE(store.saves.empty());

  store.releaseAll();
  finish(loop, loading);
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"today"});
  EXPECT_EQ(store.saves.size(), 1u);
}

// The limit itself still counts as kept: at exactly 7 days the first entry stays, and a
// millisecond later the next add drops it. The second entry is then a millisecond old.
TEST_F(HistoryControllerTest, DropsAWeekOldEntryOnceVirtualTimeHasPassedIt) {
  settings.setHistoryRetention(HistoryRetention::week);
  add(entry("first"));
  loop.advance(7 * 24h);
  add(entry("a week later"));
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"a week later", "first"}));
  loop.advance(1ms);
  add(entry("a moment later"));
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"a moment later", "a week later"}));
}

TEST_F(HistoryControllerTest, SetsTheOutcomeInPlaceAndSavesOnlyAChange) {
  store.stored = {entry("a", 1h), entry("b", 2h)};
  load();
  notifications = 0;

  Task<void> copying = history().setOutcome("b", HistoryOutcome::copied);
  finish(loop, copying);
  EXPECT_EQ(idsOf(history().entries()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(history().entries()[1].outcome(), HistoryOutcome::copied);
  EXPECT_EQ(history().entries()[1].fields().original, "text");
  EXPECT_EQ(notifications, 1);
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_EQ(store.saves[0][1].outcome(), HistoryOutcome::copied);

  // Setting the outcome an entry already has, or naming an unknown id, neither notifies nor saves,
  // so both counts stay at 1.
  Task<void> same = history().setOutcome("b", HistoryOutcome::copied);
  Task<void> unknown = history().setOutcome("zz", HistoryOutcome::used);
  finish(loop, same);
  finish(loop, unknown);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(store.saves.size(), 1u);

  Task<void> used = history().setOutcome("b", HistoryOutcome::used);
  finish(loop, used);
  EXPECT_EQ(history().entries()[1].outcome(), HistoryOutcome::used);
  EXPECT_EQ(store.saves.size(), 2u);
}

// Two entries share an id, and one call removes both with a single notification and a single save.
TEST_F(HistoryControllerTest, DeletesEveryEntryWithTheIdAndSavesOnlyAChange) {
  store.stored = {entry("twice", 1h), entry("keep", 2h), entry("twice", 3h)};
  load();
  notifications = 0;

  Task<void> unknown = history().deleteEntry("zz");
  finish(loop, unknown);
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(store.saves.empty());

  Task<void> deleting = history().deleteEntry("twice");
  finish(loop, deleting);
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"keep"});
  EXPECT_EQ(notifications, 1);
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_EQ(idsOf(store.saves[0]), std::vector<std::string>{"keep"});
}

// Deleting and marking look at the list as it is, still empty here, so they find no entry and end
// at once. Clearing waits for the load instead.
TEST_F(HistoryControllerTest, ActsOnTheCurrentListWithoutWaitingForTheLoad) {
  store.holdLoads = true;
  store.stored = {entry("a", 1h)};
  Task<void> loading = history().load();
  Task<void> deleting = history().deleteEntry("a");
  Task<void> marking = history().setOutcome("a", HistoryOutcome::copied);
  EXPECT_TRUE(deleting.done());
  EXPECT_TRUE(marking.done());
  Task<void> clearing = history().clear();
  loop.runUntilIdle();
  EXPECT_FALSE(clearing.done());

  store.releaseAll();
  finish(loop, loading);
  finish(loop, clearing);
  EXPECT_TRUE(history().entries().empty());
  // The one save is that of the clear. A delete or mark put off until after the load would have
  // added another.
  ASSERT_EQ(store.saves.size(), 1u);
  EXPECT_TRUE(store.saves[0].empty());
}

TEST_F(HistoryControllerTest, SearchesOriginalResultAndAppNameIgnoringCase) {
  store.stored = {
      entryAt("mail", kStart, 1h, "Meeting notes for Tuesday", "outlook"),
      entryAt("chat", kStart, 2h, "Dear Ana", "Thunderbird"),
      entryAt("accents", kStart, 3h, "Ärger über Öl", ""),
  };
  load();
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  // Blanks around a query are ignored, and a query of nothing else matches the whole list. RESULT
  // finds all three entries through the result text that entryAt gives them, and äRGER shows that
  // case is ignored beyond ASCII too.
  const Case cases[] = {
      {"OUTLOOK", {"mail"}},
      {"  ana \t", {"chat"}},
      {"meeting NOTES", {"mail"}},
      {"RESULT", {"mail", "chat", "accents"}},
      {"äRGER", {"accents"}},
      {"   ", {"mail", "chat", "accents"}},
      {"", {"mail", "chat", "accents"}},
      {"nowhere", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(history().search(c.query)), c.ids) << '"' << c.query << '"';
}

// Texts where a byte-wise match would go wrong: matches at either end,
// letters next to and inside multi-byte characters, repeated letters that
// make a search step back, a broken byte, and a query longer than 255 bytes.
TEST_F(HistoryControllerTest, SearchMatchesWholeCharactersAnywhereInTheText) {
  // 306 characters. The whole text is found as a query, but one more x in front makes the query
  // longer than the text, so it can't match.
  const std::string longText = std::string(300, 'x') + "Needle";
  store.stored = {
      entryAt("edge", kStart, 1h, "Zebra crossing \xC3\x96L"),
      entryAt("mixed", kStart, 2h, "na\xC3\x8Fve caf\xC3\xA9 aaab"),
      entryAt("long", kStart, 3h, longText),
      entryAt("broken", kStart, 4h, "bad \xFF byte"),
  };
  load();
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // The misses matter as much as the hits: "nave" must not match by skipping the ï, the query
  // ending in "!" runs past the end of its text, and "bad  byte" with two spaces shows that the
  // broken byte isn't dropped.
  const Case cases[] = {
      {"ZEBRA", {"edge"}},         {"\xC3\xB6l", {"edge"}},
      {"g \xC3\x96L", {"edge"}},   {"crossing \xC3\xB6l!", {}},
      {"NA\xC3\x8FVE", {"mixed"}}, {"nave", {}},
      {"AAAB", {"mixed"}},         {"aab caf", {}},
      {"\xC3\xA9 a", {"mixed"}},   {longText, {"long"}},
      {"x" + longText, {}},        {"XNEEDLE", {"long"}},
      {"\xFF", {"broken"}},        {"bad  byte", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(history().search(c.query)), c.ids) << '"' << c.query << '"';
}

// The failed save keeps the entry in the list and notifies twice, for the entry and for the error.
// The next add also notifies twice, as its save takes the error away, and the third just once: 2,
// 4, 5.
TEST_F(HistoryControllerTest, ShowsASaveFailureUntilTheNextSaveSucceeds) {
  load();
  store.saveFailures.push_back(std::make_exception_ptr(HistoryStoreException(kHistoryProtectFailedMessage)));
  notifications = 0;
  EXPECT_EQ(add(entry("kept")), "kept");
  EXPECT_EQ(history().error(), kHistoryProtectFailedMessage);
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"kept"});
  EXPECT_EQ(notifications, 2);

  add(entry("next"));
  EXPECT_EQ(history().error(), std::nullopt);
  EXPECT_EQ(notifications, 4);
  add(entry("third"));
  EXPECT_EQ(notifications, 5);
}

// The error is shared by loads and saves, so a save that works also removes what a failed load
// left there.
TEST_F(HistoryControllerTest, ClearsALoadErrorWithTheNextSuccessfulSave) {
  store.loadFailure = std::make_exception_ptr(HistoryStoreException(kHistoryReadFailedMessage));
  load();
  EXPECT_EQ(history().error(), kHistoryReadFailedMessage);
  add(entry("new"));
  EXPECT_EQ(history().error(), std::nullopt);
}

// Only a HistoryStoreException turns into the error text. Another exception leaves through the
// task of the add, and error() stays empty.
TEST_F(HistoryControllerTest, PassesAnUnexpectedSaveFailureToTheCaller) {
  load();
  store.saveFailures.push_back(std::make_exception_ptr(std::runtime_error("unexpected")));
  Task<std::optional<std::string>> adding = history().add(entry("x"));
  EXPECT_THROW(finish(loop, adding), std::runtime_error);
  EXPECT_EQ(history().error(), std::nullopt);
}

TEST_F(HistoryControllerTest, AddsTheEntriesOfTheStream) {
  // Called just to build the controller, so that it is listening before the entry is sent.
  history();
  incoming.emit(entry("popup"));
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"popup"});
  EXPECT_EQ(store.saves.size(), 1u);
}

// A retention of a week would drop the entry of 40 days, so its staying shows that the settings
// are no longer followed either.
TEST_F(HistoryControllerTest, StopsListeningWhenDisposed) {
  store.stored = {entry("old", 40 * 24h)};
  load();
  notifications = 0;
  history().dispose();

  incoming.emit(entry("popup"));
  settings.setHistoryRetention(HistoryRetention::week);
  loop.runUntilIdle();
  EXPECT_EQ(idsOf(history().entries()), std::vector<std::string>{"old"});
  EXPECT_TRUE(store.saves.empty());
  EXPECT_EQ(notifications, 0);
}

// The controller is destroyed once while a save is held and once while a load is. The operation
// must still end when the store lets go, without relying on the controller being there.
TEST_F(HistoryControllerTest, OutlivesItsOperationsSafely) {
  store.holdSaves = true;
  Task<std::optional<std::string>> adding = history().add(entry("x"));
  loop.runUntilIdle();
  ASSERT_FALSE(adding.done());
  destroyController();
  store.releaseAll();
  loop.runUntilIdle();
  EXPECT_TRUE(adding.done());

  store.holdSaves = false;
  store.holdLoads = true;
  // The controller was destroyed above, so this call builds a new one, whose load is then held.
  Task<void> loading = history().load();
  destroyController();
  store.releaseAll();
  finish(loop, loading);
}

TEST(PruneHistory, DropsEntriesOlderThanTheRetentionThenKeepsTheFirst500) {
  const auto now = kStart;
  struct Case {
    HistoryRetention retention;
    std::vector<std::chrono::microseconds> ages;
    std::size_t kept;
  };
  const std::chrono::microseconds day = 24h;
  // Each limit is tested at its edge: 7, 30 or 90 days is the last age kept, and a microsecond
  // more is dropped.
  const Case cases[] = {
      {HistoryRetention::week, {0us, 7 * day, 7 * day + 1us}, 2},
      {HistoryRetention::month, {29 * day, 30 * day, 30 * day + 1us, 400 * day}, 2},
      {HistoryRetention::quarter, {89 * day, 90 * day + 1us}, 1},
      {HistoryRetention::forever, {0us, 10000 * day}, 2},
  };
  for (const Case& c : cases) {
    std::vector<HistoryEntry> entries;
    for (auto age : c.ages) entries.push_back(entryAt(std::to_string(age.count()), now, age));
    // The return value tells whether something was removed, so it is true just when fewer entries
    // are kept than were given.
    EXPECT_EQ(pruneHistory(entries, c.retention, now), c.kept < c.ages.size()) << memberName(c.retention);
    EXPECT_EQ(entries.size(), c.kept) << memberName(c.retention);
  }

  // All 502 entries have the same time, so age can't decide: the cut goes by position and leaves 0
  // to 499. A second call finds nothing more to remove and returns false.
  std::vector<HistoryEntry> many;
  for (int i = 0; i < 502; ++i) many.push_back(entryAt(std::to_string(i), now, 0us));
  EXPECT_TRUE(pruneHistory(many, HistoryRetention::forever, now));
  ASSERT_EQ(many.size(), 500u);
  EXPECT_EQ(many.back().id(), "499");
  EXPECT_FALSE(pruneHistory(many, HistoryRetention::forever, now));
}

// --- With the protected file and the test double of the host ----------------------

class HistoryControllerWithFileTest : public ::testing::Test {
 protected:
  HistoryControllerWithFileTest() {
    loop.setWallStart(kStart);
    settings.setHistoryEnabled(true);
  }

  fs::path file() const { return appData.appFolder() / "history.dat"; }
  std::optional<std::string> add(HistoryController& history, HistoryEntry entry) {
    Task<std::optional<std::string>> adding = history.add(std::move(entry));
    return finish(loop, adding);
  }

  // Declared in order of need: the messenger takes the loop, and the host and the store take the
  // messenger. Destruction runs the other way round, so each goes before what it uses.
  TestLoop loop;
  TempAppData appData;
  InProcessMessenger messenger{loop};
  ProtectTestHost host{messenger.host()};
  std::unique_ptr<ProtectedFileHistoryStore> store = ProtectedFileHistoryStore::forCurrentUser(messenger.app(), loop);
  AppSettings settings{nullptr};
  EventStream<HistoryEntry> incoming;
};

TEST_F(HistoryControllerWithFileTest, WritesNoFileWhileHistoryIsOff) {
  settings.setHistoryEnabled(false);
  HistoryController history(incoming, settings, *store, loop);
  EXPECT_EQ(add(history, entryAt("1", kStart, 0us, "private words")), std::nullopt);
  incoming.emit(entryAt("2", kStart, 0us, "more private words"));
  loop.runUntilIdle();
  EXPECT_FALSE(fs::exists(file()));
  // Not even a request to protect the text may reach the host.
  EXPECT_EQ(host.protectCalls(), 0);
}

TEST_F(HistoryControllerWithFileTest, KeepsTheHistoryProtectedAcrossRuns) {
  {
    // The inner scope ends the first run before the next one reads the file; both use the same
    // store and stream.
    HistoryController history(incoming, settings, *store, loop);
    add(history, entryAt("1", kStart, 0us, "private words", "Notepad"));
    incoming.emit(entryAt("2", kStart, 0us, "popup words", "Firefox"));
    loop.runUntilIdle();
    history.dispose();
  }
  // The text must not be readable in the file as it lies on disk.
  EXPECT_EQ(readText(file()).find("private words"), std::string::npos);

  HistoryController nextRun(incoming, settings, *store, loop);
  Task<void> loading = nextRun.load();
  finish(loop, loading);
  EXPECT_EQ(nextRun.error(), std::nullopt);
  // Both entries have the same time, so this order shows that sorting on load leaves equal times
  // as they were stored.
  EXPECT_EQ(idsOf(nextRun.entries()), (std::vector<std::string>{"2", "1"}));

  Task<void> clearing = nextRun.clear();
  finish(loop, clearing);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(HistoryControllerWithFileTest, KeepsAHistoryOfAnotherAccountAsideWhenNewEntriesArrive) {
  {
    // Bob's host lives just long enough to protect one entry under his account. It is gone before
    // Alice's host is made on the same messenger.
    ProtectTestHost bob(messenger.host(), "bob");
    std::vector<std::uint8_t> blob =
        bob.protectBytes(encodeHistoryContent(std::vector<HistoryEntry>{entryAt("bob", kStart, 1h)}).view());
    writeText(file(), std::string(blob.begin(), blob.end()));
  }
  ProtectTestHost alice(messenger.host(), "alice");
  // Read before the controller touches the file, to compare with the copy set aside later.
  std::string bobsBytes = readText(file());

  HistoryController history(incoming, settings, *store, loop);
  Task<void> loading = history.load();
  finish(loop, loading);
  EXPECT_EQ(history.error(), "Your saved history couldn't be unlocked on this Windows account.");

  // The first save after the failed load clears the error, and Bob's file must be moved aside
  // rather than overwritten.
  add(history, entryAt("alice", kStart, 0us));
  EXPECT_EQ(history.error(), std::nullopt);
  Task<void> clearing = history.clear();
  finish(loop, clearing);

  EXPECT_FALSE(fs::exists(file()));
  // Clearing removes history.dat but leaves the file set aside, byte for byte as Bob's host
  // protected it. The name ends in the loop's wall time, 09:00 on 4 March 2025.
  EXPECT_EQ(readText(appData.appFolder() / "history.dat.unreadable-20250304T090000Z"), bobsBytes);
}

}  // namespace
}  // namespace sorvane
