/*
 * Checks when TolvikAppState creates, starts, refreshes and disposes its controllers, judged by
 * the order of entries in one shared journal. FakeFactory gives the root fakes that write to that
 * journal, and marks an entry when the root passed a dependency other than the expected object.
 * Time is the virtual clock of the TestLoop and resumes come from the lifecycle stream, so a test
 * moves both by hand. Most checks note the journal's length, act, and compare only the entries
 * added since.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Entries = std::vector<std::string>;

// What the fake controllers were asked to do, in order. Account loads stay
// open until the test releases them, so that a root that waited for one
// would be caught.
struct Journal {
  Entries entries;
  // One completer for each account load not yet released, so its size is the number of loads still
  // waiting.
  std::vector<Completer<void>> openLoads;
  // What FakeAccount reports to the root. It is read at each question, so a test can change it
  // after the start.
  bool signedIn = true;

  // `start` must not exceed the number of entries. With 4 entries at the mark and 2 added later,
  // since(4) gives those 2; with none added it gives an empty list.
  Entries since(std::size_t start) const {
    return Entries(entries.begin() + static_cast<std::ptrdiff_t>(start), entries.end());
  }
  // Callers run the loop afterwards, so that the waiting loads get to log "account.load finished".
  void releaseLoads() {
    for (Completer<void>& load : openLoads) load.complete();
    openLoads.clear();
  }
};

class FakeAccount final : public AccountControl {
 public:
  explicit FakeAccount(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  Task<void> load() override { return loadInto(journal_); }
  bool isSignedIn() const override { return journal_->signedIn; }
  void dispose() override { journal_->entries.push_back("dispose account"); }

 private:
  // Touches only the journal after waiting: the controller may be gone.
  static Task<void> loadInto(std::shared_ptr<Journal> journal) {
    // Logged before the wait, so the entry shows that a load began even if it is never released.
    // The shared pointer is a by-value parameter and keeps the journal alive while the coroutine
    // waits.
    journal->entries.push_back("account.load");
    journal->openLoads.emplace_back();
    // Taken out as a local because, during the wait, another load may grow openLoads and
    // releaseLoads clears it.
    Completer<void>::Future released = journal->openLoads.back().future();
    co_await released;
    journal->entries.push_back("account.load finished");
  }
  std::shared_ptr<Journal> journal_;
};

class FakeUpdate final : public UpdateControl {
 public:
  explicit FakeUpdate(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void start() override { journal_->entries.push_back("update.start"); }
  void checkIfStale() override { journal_->entries.push_back("update.checkIfStale"); }
  void dispose() override { journal_->entries.push_back("dispose update"); }

 private:
  std::shared_ptr<Journal> journal_;
};

// Serves the interfaces of which these tests observe only the disposal; the name tells the entries
// of the instances apart.
template <class Interface>
class FakeController final : public Interface {
 public:
  FakeController(std::shared_ptr<Journal> journal, std::string name)
      : journal_(std::move(journal)), name_(std::move(name)) {}
  void dispose() override { journal_->entries.push_back("dispose " + name_); }

 private:
  std::shared_ptr<Journal> journal_;
  std::string name_;
};

// Logs each creation with where its dependencies came from: "ours" when the
// root passed exactly the objects this factory made or the app's own
// settings and services.
class FakeFactory final : public ControllerFactory {
 public:
  FakeFactory(std::shared_ptr<Journal> journal, TolvikApp& app) : journal_(std::move(journal)), app_(app) {}

  std::unique_ptr<AccountControl> createAccount(const AppServices& services, AppSettings& settings) override {
    log("account", ours(services) && ours(settings));
    auto account = std::make_unique<FakeAccount>(journal_);
    // The root owns the account. The plain pointer is kept only to compare addresses when a later
    // controller is created.
    account_ = account.get();
    return account;
  }
  std::unique_ptr<UpdateControl> createUpdate(const AppServices& services, bool justUpdated,
                                              AppSettings& settings) override {
    log(std::string("update justUpdated=") + (justUpdated ? "yes" : "no"), ours(services) && ours(settings));
    return std::make_unique<FakeUpdate>(journal_);
  }
  std::unique_ptr<HistoryControl> createHistory(const AppServices& services, AppSettings& settings) override {
    log("history", ours(services) && ours(settings));
    auto history = std::make_unique<FakeController<HistoryControl>>(journal_, "history");
    history_ = history.get();
    return history;
  }
  std::unique_ptr<WritingControl> createWriting(const AppServices& services, AccountControl& account,
                                                AppSettings& settings, HistoryControl& history) override {
    // Compares addresses, not contents, so an equal copy of the settings or a second history would
    // count as foreign.
    log("writing", ours(services) && &account == account_ && ours(settings) && &history == history_);
    auto writing = std::make_unique<FakeController<WritingControl>>(journal_, "writing");
    writing_ = writing.get();
    return writing;
  }
  std::unique_ptr<CreateControl> createCreate(const AppServices& services, AccountControl& account,
                                              HistoryControl& history) override {
    log("create", ours(services) && &account == account_ && &history == history_);
    return std::make_unique<FakeController<CreateControl>>(journal_, "create");
  }
  std::unique_ptr<DesktopControl> createDesktop(const AppServices& services, AppSettings& settings,
                                                WritingControl& writing) override {
    log("desktop", ours(services) && ours(settings) && &writing == writing_);
    return std::make_unique<FakeController<DesktopControl>>(journal_, "desktop");
  }

 private:
  bool ours(const AppServices& services) const { return &services == app_.services.get(); }
  bool ours(const AppSettings& settings) const { return &settings == app_.settings.get(); }
  // A wrong dependency changes the text, for instance to "create writing (from foreign objects)",
  // so the exact lists in the tests fail without a check of their own.
  void log(const std::string& what, bool fromOurs) {
    journal_->entries.push_back("create " + what + (fromOurs ? "" : " (from foreign objects)"));
  }

  std::shared_ptr<Journal> journal_;
  TolvikApp& app_;
  AccountControl* account_ = nullptr;
  HistoryControl* history_ = nullptr;
  WritingControl* writing_ = nullptr;
};

class RootStateTest : public ::testing::Test {
 protected:
  // The app gets its settings and services before the state is built, since the factory compares
  // against these pointers. The state is created at virtual time zero, from which the first minute
  // runs.
  RootStateTest() {
    app.settings = std::make_unique<AppSettings>(nullptr);
    app.services = std::make_unique<AppServices>();
    app.justUpdated = true;
    state = std::make_unique<TolvikAppState>(app, std::make_unique<FakeFactory>(journal, app), lifecycle, loop);
  }
  // The root goes first, while loads may still be open. Releasing them and running the loop then
  // lets the waiting coroutines end instead of staying suspended.
  ~RootStateTest() override {
    state.reset();
    journal->releaseLoads();
    loop.runUntilIdle();
  }

  std::size_t mark() const { return journal->entries.size(); }
  void resume() { lifecycle.emit(AppLifecycleState::resumed); }

  TestLoop loop;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  TolvikApp app;
  EventStream<AppLifecycleState> lifecycle;
  // Declared after the loop, app and stream it is built with, which therefore outlive it.
  std::unique_ptr<TolvikAppState> state;
};

TEST_F(RootStateTest, StartLoadsTheAccountWithoutWaitingThenStartsUpdates) {
  state->start();
  // The list has no "account.load finished", which shows that the start went on to the updates
  // while the load was still open.
  EXPECT_EQ(journal->entries,
            (Entries{"create account", "account.load", "create update justUpdated=yes", "update.start"}));
  EXPECT_EQ(journal->openLoads.size(), 1u);

  journal->releaseLoads();
  loop.runUntilIdle();
  EXPECT_EQ(journal->entries.back(), "account.load finished");
}

TEST_F(RootStateTest, SecondStartIsALogicError) {
  state->start();
  // The mark shows that the second start throws before it creates or starts anything.
  std::size_t before = mark();
  EXPECT_THROW(state->start(), std::logic_error);
  EXPECT_EQ(mark(), before);
}

TEST_F(RootStateTest, RefreshesAtMostOnceAMinuteAfterTheFirstMinute) {
  state->start();
  // Two minutes after creation the first minute is over, so the resume refreshes. The load from
  // the start is still open and does not hold back the new one.
  loop.advance(2min);
  std::size_t before = mark();
  resume();
  EXPECT_EQ(journal->since(before), (Entries{"update.checkIfStale", "account.load"}));

  before = mark();
  loop.advance(30s);
  resume();
  EXPECT_EQ(journal->since(before), Entries{});

  // 30 s and 29.999 s make 59.999 s since the last refresh, so this resume is still ignored; the
  // next millisecond completes the minute. It also shows that the ignored resume at 30 s did not
  // restart the count.
  loop.advance(29s + 999ms);
  resume();
  EXPECT_EQ(journal->since(before), Entries{});

  loop.advance(1ms);
  resume();
  EXPECT_EQ(journal->since(before), (Entries{"update.checkIfStale", "account.load"}));
}

TEST_F(RootStateTest, CountsTheFirstMinuteFromCreationNotFromStart) {
  loop.advance(50s);
  state->start();
  // 50 s and 9 s make 59 s since creation, though only 9 s since the start. One second more is
  // enough, which a minute counted from the start would not allow.
  loop.advance(9s);
  std::size_t before = mark();
  resume();
  EXPECT_EQ(journal->since(before), Entries{});

  loop.advance(1s);
  resume();
  EXPECT_EQ(journal->since(before), (Entries{"update.checkIfStale", "account.load"}));
}

TEST_F(RootStateTest, ResumeWhileSignedOutChecksUpdatesButDoesNotReloadTheAccount) {
  state->start();
  journal->signedIn = false;
  // Long past the minute limit, so the missing account load can only come from being signed out.
  loop.advance(5min);
  std::size_t before = mark();
  resume();
  EXPECT_EQ(journal->since(before), Entries{"update.checkIfStale"});
}

TEST_F(RootStateTest, IgnoresOtherLifecycleStatesAndResumesBeforeStart) {
  // Five minutes rule out the minute limit as the reason for the silence: before the start the
  // root ignores resumes altogether.
  loop.advance(5min);
  resume();
  EXPECT_EQ(journal->entries, Entries{});

  state->start();
  std::size_t before = mark();
  // A resume would refresh at this point, so the empty list comes from the states themselves.
  for (AppLifecycleState other : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused}) {
    lifecycle.emit(other);
  }
  EXPECT_EQ(journal->since(before), Entries{});
}

TEST_F(RootStateTest, CreatesEachControllerOnceFromItsDependencies) {
  DesktopControl& desktop = state->desktop();
  // Asking for the desktop creates what it needs first: it takes the writing controller, which
  // takes the account and the history.
  EXPECT_EQ(journal->entries, (Entries{"create account", "create history", "create writing", "create desktop"}));

  std::size_t before = mark();
  EXPECT_EQ(&state->desktop(), &desktop);
  WritingControl& writing = state->writing();
  EXPECT_EQ(&state->writing(), &writing);
  state->history();
  state->account();
  EXPECT_EQ(journal->since(before), Entries{});

  state->create();
  state->create();
  state->update();
  state->update();
  // The create controller reuses the account and history made above, so each request adds one
  // entry and its repetition none.
  EXPECT_EQ(journal->since(before), (Entries{"create create", "create update justUpdated=yes"}));

  before = mark();
  state->start();
  // Starting after the controllers exist uses them and creates none again.
  EXPECT_EQ(journal->since(before), (Entries{"account.load", "update.start"}));
}

TEST_F(RootStateTest, DisposesInTheFixedOrderAndStopsListening) {
  state->start();
  state->desktop();
  state->create();
  loop.advance(2min);
  std::size_t before = mark();

  state->dispose();
  // Users go before what they use: desktop before writing, then writing and create before the
  // history and account that both were given.
  EXPECT_EQ(journal->since(before), (Entries{"dispose update", "dispose desktop", "dispose writing", "dispose create",
                                             "dispose history", "dispose account"}));

  before = mark();
  // Two minutes have passed without a refresh, so a root still listening would log one here. The
  // second dispose must add nothing either.
  resume();
  state->dispose();
  EXPECT_EQ(journal->since(before), Entries{});
  EXPECT_THROW(state->account(), std::logic_error);
  EXPECT_THROW(state->start(), std::logic_error);
}

TEST_F(RootStateTest, DisposesOnlyTheControllersThatExistWhenDestroyed) {
  state->start();
  std::size_t before = mark();
  // Without a call to dispose, destruction does the same work. Controllers nobody asked for, such
  // as the history, are not created just to be disposed.
  state.reset();
  EXPECT_EQ(journal->since(before), (Entries{"dispose update", "dispose account"}));
}

}  // namespace
}  // namespace sorvane
