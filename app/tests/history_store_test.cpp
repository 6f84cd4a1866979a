/*
 * Drives saving and loading of the encrypted history on a virtual clock and in a temporary app
 * folder. A store encodes entries, its protector sends the bytes over an in-process messenger to a
 * fake host, and the reply is written to disk; loading goes the other way. The host can refuse,
 * answer with nothing or hold its replies, which exposes failure messages and the order of
 * overlapping saves. Stores also carry state between calls: a file that could not be unlocked or
 * decoded is moved aside by the next save that succeeds.
 */
#include "app/services/history_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/tests/protect_test_host.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::finish;
using testing_support::ProtectTestHost;
using testing_support::readText;
using testing_support::ScopedEnvironment;
using testing_support::TempAppData;
using testing_support::utf8;
using testing_support::writeText;
using Answer = ProtectTestHost::Answer;

// The virtual wall clock of every test below.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::sys_days(2025y / 3 / 4)) + 9h + 15min + 26s;
// The stamp is kNow without separators, 09:15:26 becoming 091526, so the name matches while the
// virtual clock stays within that second.
constexpr char kAsideName[] = "history.dat.unreadable-20250304T091526Z";

// Equal arguments build equal entries, since the time is fixed, so tests can rebuild the expected
// entry instead of keeping the saved one.
HistoryEntry entry(const std::string& id, const std::string& text = "Some text") {
  return HistoryEntry({
      .id = id,
      .time = std::chrono::floor<std::chrono::microseconds>(kNow),
      .action = WritingAction::rewrite,
      .original = text,
      .result = text + ", rewritten",
      .appName = "Notepad",
  });
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const SecureBuffer& buffer) { return std::string(buffer.view()); }

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(utf8(item.path().filename()));
  // Directory iteration has no defined order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `task` to its end and gives the message of the HistoryStoreException
// it failed with; a test failure when it succeeded or failed otherwise.
template <class T>
std::string storeFailure(TestLoop& loop, Task<T>& task) {
  try {
    finish(loop, task);
  } catch (const HistoryStoreException& e) {
    return e.message();
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure without leaving the function; the empty text returned next
    // then makes the caller's comparison fail as well.
    ADD_FAILURE() << "failed with another exception: " << e.what();
    return {};
  }
  ADD_FAILURE() << "succeeded";
  return {};
}

// --- PlatformDataProtector ---------------------------------------------------

class PlatformDataProtectorTest : public ::testing::Test {
 protected:
  // Declaration order matters: the messenger needs the loop, and the host and the protector are
  // built on the messenger's two ends.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  ProtectTestHost host{messenger.host()};
  PlatformDataProtector protector{messenger.app()};
};

TEST_F(PlatformDataProtectorTest, SendsTheBytesToTheHostAndBack) {
  // Empty content takes the same route as other content and must come back as empty content, not
  // as a missing value.
  for (std::string_view plain : {std::string_view("{\"version\":1}"), std::string_view()}) {
    Task<std::vector<std::uint8_t>> protecting = protector.protect(SecureBuffer(plain));
    std::vector<std::uint8_t> blob = finish(loop, protecting);
    EXPECT_EQ(blob, host.protectBytes(plain));
    Task<SecureBuffer> unprotecting = protector.unprotect(blob);
    EXPECT_EQ(textOf(finish(loop, unprotecting)), plain);
  }
  // Each of the two texts makes one call per direction; the expected blobs, made with protectBytes
  // directly, do not count.
  EXPECT_EQ(host.protectCalls(), 2);
  EXPECT_EQ(host.unprotectCalls(), 2);
}

TEST_F(PlatformDataProtectorTest, TurnsEachHostFailureIntoItsMessage) {
  struct Case {
    const char* what;
    std::function<void(ProtectTestHost&)> setUp;
    const char* protectMessage;
    const char* unprotectMessage;
  };
  // A success without a value has its own message in both directions. A handler that answers not
  // implemented and a missing handler share one, since either way encryption is not available.
  const Case cases[] = {
      {"an error reply",
       [](ProtectTestHost& h) {
         h.answerProtect(Answer::refuse);
         h.answerUnprotect(Answer::refuse);
       },
       kHistoryProtectFailedMessage, kHistoryUnprotectFailedMessage},
      {"a success without a value",
       [](ProtectTestHost& h) {
         h.answerProtect(Answer::nothing);
         h.answerUnprotect(Answer::nothing);
       },
       kHistoryNoDataMessage, kHistoryNoDataMessage},
      {"the empty reply from a handler",
       [](ProtectTestHost& h) {
         h.answerProtect(Answer::notImplemented);
         h.answerUnprotect(Answer::notImplemented);
       },
       kHistoryProtectUnavailableMessage, kHistoryProtectUnavailableMessage},
      {"no handler at all", [](ProtectTestHost& h) { h.removeHandler(); }, kHistoryProtectUnavailableMessage,
       kHistoryProtectUnavailableMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh objects for each case keep a removed handler or a changed answer from reaching the
    // next one.
    TestLoop caseLoop;
    InProcessMessenger caseMessenger(caseLoop);
    ProtectTestHost caseHost(caseMessenger.host());
    PlatformDataProtector caseProtector(caseMessenger.app());
    c.setUp(caseHost);

    Task<std::vector<std::uint8_t>> protecting = caseProtector.protect(SecureBuffer(std::string_view("plain")));
    EXPECT_EQ(storeFailure(caseLoop, protecting), c.protectMessage);
    // The blob is one this host would normally unlock, so the failure comes from the answer set
    // above and not from the bytes.
    Task<SecureBuffer> unprotecting = caseProtector.unprotect(caseHost.protectBytes("plain"));
    EXPECT_EQ(storeFailure(caseLoop, unprotecting), c.unprotectMessage);
  }
}

TEST_F(PlatformDataProtectorTest, RefusesToUnlockBytesThatAreNoBlobOfThisAccount) {
  // The channel has one handler, and a newly made host takes it over. Removing this one leaves
  // none, so aliceAgain is needed to answer the calls below.
  ProtectTestHost otherAccount(messenger.host(), "bob");
  std::vector<std::uint8_t> bobsBlob = otherAccount.protectBytes("bob's history");
  otherAccount.removeHandler();
  ProtectTestHost aliceAgain(messenger.host(), "alice");

  // Zero bytes are refused too. Protected empty content unlocks in the first test, so even its
  // blob is not empty.
  for (const std::vector<std::uint8_t>& blob : {bobsBlob, bytesOf("plain JSON, never protected"), bytesOf("")}) {
    Task<SecureBuffer> unprotecting = protector.unprotect(blob);
    EXPECT_EQ(storeFailure(loop, unprotecting), kHistoryUnprotectFailedMessage);
  }
}

TEST_F(PlatformDataProtectorTest, LetsAReplyOfTheWrongTypeFailAsAnUnexpectedError) {
  host.answerProtect(Answer::text);
  Task<std::vector<std::uint8_t>> protecting = protector.protect(SecureBuffer(std::string_view("plain")));
  // The loop is run by hand because storeFailure would count this expected error as a test
  // failure. Once the task is done, await_resume() rethrows its exception.
  loop.runUntilIdle();
  ASSERT_TRUE(protecting.done());
  try {
    (void)protecting.await_resume();
    ADD_FAILURE() << "succeeded";
  } catch (const HistoryStoreException& e) {
    ADD_FAILURE() << "reported as a storage failure: " << e.message();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("protect"), std::string::npos) << e.what();
  }
}

// --- ProtectedFileHistoryStore -------------------------------------------------

class ProtectedFileHistoryStoreTest : public ::testing::Test {
 protected:
  // The clock is set before a save can run, which makes the stamp in a set-aside file's name
  // predictable.
  ProtectedFileHistoryStoreTest() { loop.setWallStart(kNow); }

  fs::path folder() const { return appData.appFolder(); }
  fs::path file() const { return folder() / "history.dat"; }
  fs::path aside() const { return folder() / kAsideName; }

  // This helper and the load and save ones below start one call and run the loop until it ends.
  // Tests of overlapping saves use the store directly instead.
  std::vector<HistoryEntry> load() {
    Task<std::vector<HistoryEntry>> loading = store.load();
    return finish(loop, loading);
  }
  void save(std::vector<HistoryEntry> entries) {
    Task<void> saving = store.save(std::move(entries));
    finish(loop, saving);
  }
  std::string loadFailure() {
    Task<std::vector<HistoryEntry>> loading = store.load();
    return storeFailure(loop, loading);
  }
  std::string saveFailure(std::vector<HistoryEntry> entries) {
    Task<void> saving = store.save(std::move(entries));
    return storeFailure(loop, saving);
  }
  void writeFile(const fs::path& path, std::string_view bytes) { writeText(path, std::string(bytes)); }
  void writeProtected(const ProtectTestHost& account, std::string_view plain) {
    std::vector<std::uint8_t> blob = account.protectBytes(plain);
    writeFile(file(), std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  }
  // The plain content of the file on disk, read as this account's host would.
  std::optional<std::string> plainOnDisk() const {
    // Asking the host object directly works even while its channel calls are held.
    std::string raw = readText(file());
    return host.unprotectBytes(bytesOf(raw));
  }

  // The store takes its path, messenger and loop from the members above it, so it must be declared
  // after them.
  TestLoop loop;
  TempAppData appData;
  InProcessMessenger messenger{loop};
  ProtectTestHost host{messenger.host()};
  ProtectedFileHistoryStore store{appData.appFolder() / "history.dat",
                                  std::make_unique<PlatformDataProtector>(messenger.app()), loop};
};

TEST_F(ProtectedFileHistoryStoreTest, ForCurrentUserUsesHistoryDatInTheAppFolder) {
  std::unique_ptr<ProtectedFileHistoryStore> current = ProtectedFileHistoryStore::forCurrentUser(messenger.app());
  EXPECT_EQ(current->file(), appData.base() / "Sorvane" / "history.dat");
}

TEST(ProtectedFileHistoryStore, ForCurrentUserFailsWithoutAnAppFolder) {
  TestLoop loop;
  InProcessMessenger messenger(loop);
  ScopedEnvironment environment;
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) environment.unset(name);
  try {
    (void)ProtectedFileHistoryStore::forCurrentUser(messenger.app());
    ADD_FAILURE() << "made a store without an app folder";
  } catch (const HistoryStoreException& e) {
    EXPECT_EQ(e.message(), "Couldn't find your app data folder, so history can't be saved.");
    EXPECT_STREQ(e.what(), "HistoryStoreException: Couldn't find your app data folder, so history can't be saved.");
  }
}

TEST(CurrentUserHistoryStore, IsTheProtectedFileOrMemoryWithoutAnAppFolder) {
  TestLoop loop;
  InProcessMessenger messenger(loop);
  {
    TempAppData appData;
    std::unique_ptr<HistoryStore> store = currentUserHistoryStore(messenger.app(), loop);
    auto* file = dynamic_cast<ProtectedFileHistoryStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->file(), appData.appFolder() / "history.dat");
  }
  // The block above has ended TempAppData before the variables are cleared. Without an app folder
  // this function falls back to memory, where forCurrentUser throws.
  ScopedEnvironment environment;
  for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) environment.unset(name);
  std::unique_ptr<HistoryStore> store = currentUserHistoryStore(messenger.app(), loop);
  EXPECT_NE(dynamic_cast<InMemoryHistoryStore*>(store.get()), nullptr);
}

TEST_F(ProtectedFileHistoryStoreTest, LoadsNothingWhenThereIsNoFile) {
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(host.unprotectCalls(), 0);
}

TEST_F(ProtectedFileHistoryStoreTest, WritesOnlyProtectedBytesAndReadsThemBack) {
  std::vector<HistoryEntry> entries{entry("2", "Second secret sentence"), entry("1", "First secret sentence")};
  save(entries);

  std::string raw = readText(file());
  EXPECT_EQ(raw.find("secret sentence"), std::string::npos);
  EXPECT_EQ(raw.find("\"entries\""), std::string::npos);
  EXPECT_EQ(plainOnDisk(), std::string(encodeHistoryContent(entries).view()));
  // A temporary file left over from the write would show in this listing.
  EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"history.dat"});

  EXPECT_EQ(load(), entries);
}

TEST_F(ProtectedFileHistoryStoreTest, SavingAnEmptyListRemovesTheFileOrDoesNothing) {
  save({});
  // With nothing stored and nothing to store, not even the folder is created.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(host.protectCalls(), 0);

  save({entry("1")});
  ASSERT_TRUE(fs::exists(file()));
  save({});
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(load().empty());
}

TEST_F(ProtectedFileHistoryStoreTest, ReadsContentOfAnotherShapeAsEmptyWithoutError) {
  Json withInvalid = Json::parse(R"({"version":1,"entries":[{"id":"x"}]})");
  withInvalid["entries"].push_back(entry("kept").toJson());
  struct Case {
    std::string plain;
    std::size_t entries;
  };
  const Case cases[] = {
      {R"({"version":1})", 0}, {R"({"entries":{"a":1}})", 0}, {"[1,2,3]", 0},
      {"{\"entries\":[", 0},   {"\xFF\xFE\x00", 0},           {dumpJson(withInvalid), 1},
  };
  for (const Case& c : cases) {
    writeProtected(host, c.plain);
    EXPECT_EQ(load().size(), c.entries) << c.plain;
  }
}

TEST_F(ProtectedFileHistoryStoreTest, FailsToLoadAFileItCannotReadOrUnlock) {
  fs::create_directories(file());  // a folder where the file belongs cannot be read as one
  EXPECT_EQ(loadFailure(), "Couldn't read your history.");
  fs::remove(file());

  // Bob's host makes the file's bytes, and alice's, created later, takes over the channel, so the
  // file belongs to another account when it is loaded.
  ProtectTestHost bob(messenger.host(), "bob");
  writeProtected(bob, R"({"version":1,"entries":[]})");
  ProtectTestHost alice(messenger.host(), "alice");
  EXPECT_EQ(loadFailure(), "Your saved history couldn't be unlocked on this Windows account.");

  // A readable document that was not encrypted is refused as well; there is no fallback to plain
  // text.
  writeFile(file(), R"({"version":1,"entries":[]})");
  EXPECT_EQ(loadFailure(), "Your saved history couldn't be unlocked on this Windows account.");

  alice.removeHandler();
  EXPECT_EQ(loadFailure(), "Encrypted history isn't available here.");
}

TEST_F(ProtectedFileHistoryStoreTest, KeepsThePreviousFileWhenEncryptionFails) {
  save({entry("old")});
  std::string before = readText(file());
  host.answerProtect(Answer::refuse);
  // Encryption comes before the file is touched, so a refusal leaves the old bytes as they were.
  EXPECT_EQ(saveFailure({entry("new")}), "Your history couldn't be encrypted, so it wasn't saved.");
  EXPECT_EQ(readText(file()), before);
}

TEST_F(ProtectedFileHistoryStoreTest, ReportsFileSystemFailuresOfASave) {
  writeFile(folder(), "a file where the app folder belongs");
  EXPECT_EQ(saveFailure({entry("1")}), "Couldn't save your history.");
  fs::remove(folder());

  // The inner folder is what makes this fail: fs::remove deletes an empty folder, as the test
  // above relies on, but not one with content.
  fs::create_directories(file() / "inside");  // a folder that cannot be removed as a file
  EXPECT_EQ(saveFailure({}), "Couldn't save your history.");
}

TEST_F(ProtectedFileHistoryStoreTest, LandsSavesInOrderWithEachCallersOutcome) {
  // The three saves are issued before the loop runs, and just the first is refused. Its caller
  // gets the failure, and the queue goes on with the other two.
  host.refuseNextProtects(1);
  Task<void> first = store.save({entry("a", "first")});
  Task<void> second = store.save({entry("b", "second")});
  Task<void> third = store.save({entry("c", "third")});
  EXPECT_EQ(storeFailure(loop, first), kHistoryProtectFailedMessage);
  finish(loop, second);
  finish(loop, third);

  std::vector<std::string> inputs = host.protectedInputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_NE(inputs[0].find("second"), std::string::npos);
  EXPECT_NE(inputs[1].find("third"), std::string::npos);
  EXPECT_EQ(load(), std::vector<HistoryEntry>{entry("c", "third")});
}

TEST_F(ProtectedFileHistoryStoreTest, StartsASaveOnlyWhenThePreviousWriteHasFinished) {
  host.holdCalls();
  Task<void> first = store.save({entry("a", "first")});
  Task<void> second = store.save({entry("b", "second")});
  loop.runUntilIdle();
  // Two saves are waiting but one call has reached the host, so the second has not got as far as
  // encryption.
  EXPECT_EQ(host.heldCalls(), 1u);
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());

  host.releaseHeld();
  // Holding again before the loop runs catches the second save's call. Otherwise it could be
  // answered in the same run, and the checks between the two writes would prove nothing.
  host.holdCalls();
  finish(loop, first);
  EXPECT_EQ(host.heldCalls(), 1u);
  EXPECT_FALSE(second.done());
  EXPECT_EQ(plainOnDisk(), std::string(encodeHistoryContent(std::vector<HistoryEntry>{entry("a", "first")}).view()));

  host.releaseHeld();
  finish(loop, second);
  EXPECT_EQ(load(), std::vector<HistoryEntry>{entry("b", "second")});
}

TEST_F(ProtectedFileHistoryStoreTest, LandsAnEmptySaveAfterTheWriteIssuedBeforeIt) {
  Task<void> write = store.save({entry("a")});
  // An empty save needs no reply from the host and could finish first. The earlier write would
  // then bring back a history that had just been cleared.
  Task<void> remove = store.save({});
  finish(loop, write);
  finish(loop, remove);
  EXPECT_FALSE(fs::exists(file()));

  Task<void> removeFirst = store.save({});
  Task<void> writeAfter = store.save({entry("b")});
  finish(loop, removeFirst);
  finish(loop, writeAfter);
  EXPECT_EQ(load(), std::vector<HistoryEntry>{entry("b")});
}

// A file that could not be unlocked (here: encrypted on another account)
// is never replaced; the first save moves it aside.
TEST_F(ProtectedFileHistoryStoreTest, SetsAnUnreadableFileAsideBeforeTheFirstSave) {
  ProtectTestHost bob(messenger.host(), "bob");
  // The content is a valid empty history, but alice's host cannot unlock it, so the store has to
  // keep it.
  writeProtected(bob, dumpJson(Json::parse(R"({"version":1,"entries":[]})")));
  std::string bobsBytes = readText(file());
  ProtectTestHost alice(messenger.host(), "alice");
  EXPECT_EQ(loadFailure(), kHistoryUnprotectFailedMessage);

  save({entry("1")});
  EXPECT_EQ(filesIn(folder()), (std::vector<std::string>{"history.dat", kAsideName}));
  EXPECT_EQ(readText(aside()), bobsBytes);
  EXPECT_EQ(load(), std::vector<HistoryEntry>{entry("1")});

  // A later clock would give a second move another name, ending in 091528Z, which would then
  // appear in the listing.
  loop.advance(2s);
  save({entry("2")});
  EXPECT_EQ(filesIn(folder()), (std::vector<std::string>{"history.dat", kAsideName}));
  EXPECT_EQ(readText(aside()), bobsBytes);
}

// Content that unlocks but does not decode reads as empty, without a
// message, and is still kept aside before the first save replaces it.
TEST_F(ProtectedFileHistoryStoreTest, SetsContentThatDoesNotDecodeAsideBeforeTheFirstSave) {
  struct Case {
    const char* what;
    std::string plain;
    bool setAside;
  };
  // In the first case 0x28 is no continuation byte after 0xC3. The deep case is well-formed JSON,
  // 5001 arrays inside one another, and fails on its depth. The empty history decodes, so it is
  // overwritten without a copy.
  const Case cases[] = {
      {"ill-formed UTF-8", "{\"version\":1,\"entries\":[\"\xC3\x28\"]}", true},
      {"JSON cut short", R"({"version":1,"entries":[)", true},
      {"no entries", R"({"version":1})", true},
      {"entries that are no list", R"({"entries":{"a":1}})", true},
      {"a list", "[1,2,3]", true},
      {"nesting too deep", "{\"entries\":[" + std::string(5000, '[') + std::string(5000, ']') + "]}", true},
      {"an empty history", R"({"version":1,"entries":[]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one clock second and so one name. With the old copy still in place, the new
    // one would get a suffix and the checks would read the wrong file.
    fs::remove(aside());
    writeProtected(host, c.plain);
    std::string stored = readText(file());
    EXPECT_TRUE(load().empty());
    save({entry("1")});
    EXPECT_EQ(fs::exists(aside()), c.setAside);
    if (c.setAside) {
      EXPECT_EQ(readText(aside()), stored);
    }
    EXPECT_EQ(load(), std::vector<HistoryEntry>{entry("1")});
  }
}

TEST_F(ProtectedFileHistoryStoreTest, SetsAnUnreadableFileAsideInsteadOfDeletingIt) {
  writeFile(file(), "damaged");
  EXPECT_EQ(loadFailure(), kHistoryUnprotectFailedMessage);
  // Saving an empty list normally deletes the file. After the failed load it is moved away
  // instead, and no new file is written.
  save({});
  EXPECT_EQ(filesIn(folder()), std::vector<std::string>{kAsideName});
  EXPECT_EQ(readText(aside()), "damaged");
}

TEST_F(ProtectedFileHistoryStoreTest, LeavesAnUnreadableFileInPlaceWhenTheSaveFailsFirst) {
  writeFile(file(), "damaged");
  EXPECT_EQ(loadFailure(), kHistoryUnprotectFailedMessage);
  host.answerProtect(Answer::refuse);
  EXPECT_EQ(saveFailure({entry("1")}), kHistoryProtectFailedMessage);
  // The move waits until the new content has been encrypted. The failed save does not clear the
  // unreadable state, so the next save still sets the file aside.
  EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"history.dat"});
  EXPECT_EQ(readText(file()), "damaged");

  host.answerProtect(Answer::transform);
  save({entry("1")});
  EXPECT_EQ(readText(aside()), "damaged");
}

TEST_F(ProtectedFileHistoryStoreTest, NeverOverwritesAFileSetAsideEarlier) {
  writeFile(aside(), "set aside earlier");
  writeFile(file(), "damaged");
  EXPECT_EQ(loadFailure(), kHistoryUnprotectFailedMessage);
  save({entry("1")});
  EXPECT_EQ(readText(aside()), "set aside earlier");
  // The name for this second is taken, so the new copy gets -2 at its end and the earlier one
  // stays.
  EXPECT_EQ(readText(folder() / (std::string(kAsideName) + "-2")), "damaged");
}

TEST_F(ProtectedFileHistoryStoreTest, ReplacesTheFileNormallyAfterALoadSucceeded) {
  writeFile(file(), "damaged");
  EXPECT_EQ(loadFailure(), kHistoryUnprotectFailedMessage);
  writeProtected(host, encodeHistoryContent(std::vector<HistoryEntry>{entry("1")}).view());
  // This successful load cancels the effect of the failed one; otherwise the save below would move
  // a good file aside.
  EXPECT_EQ(load().size(), 1u);
  save({entry("2")});
  EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"history.dat"});
}

// --- InMemoryHistoryStore ------------------------------------------------------

TEST(InMemoryHistoryStore, KeepsACopyOfTheLastSave) {
  TestLoop loop;
  InMemoryHistoryStore store;
  Task<std::vector<HistoryEntry>> first = store.load();
  EXPECT_TRUE(finish(loop, first).empty());

  std::vector<HistoryEntry> entries{entry("1"), entry("2")};
  Task<void> saving = store.save(entries);
  finish(loop, saving);
  // Changing the caller's list here and the loaded one further down must not reach the store,
  // which needs its own copy both ways.
  entries.clear();
  Task<std::vector<HistoryEntry>> loading = store.load();
  std::vector<HistoryEntry> loaded = finish(loop, loading);
  EXPECT_EQ(loaded, (std::vector<HistoryEntry>{entry("1"), entry("2")}));

  loaded.pop_back();
  Task<std::vector<HistoryEntry>> again = store.load();
  EXPECT_EQ(finish(loop, again).size(), 2u);
}

}  // namespace
}  // namespace sorvane
