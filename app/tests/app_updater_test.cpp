// The updater: which releases it installs itself, where it keeps its files,
// the clean-up at start, the installer start with a harmless program of our
// own, and downloads from the real sorvane-service on 127.0.0.1, which
// with_service.sh starts around this binary. The same source runs natively
// on Linux (libcurl, posix_spawn) and, cross-built, under Wine (WinHTTP,
// CreateProcessW).
#include "app/services/app_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/services/app_info.h"
#include "app/services/installer_launch.h"
#include "app/services/sorvane_api.h"
#include "app/tests/test_support.h"
#include "base/crypto.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/task.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_loop.h"

#ifdef _WIN32
#include <windows.h>

#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane {
namespace {

using testing_support::readText;
using testing_support::ScopedEnvironment;
using testing_support::TempDir;
using testing_support::utf8;
using testing_support::writeText;

#ifdef _WIN32
using IntegrationLoop = Win32Loop;
#else
using IntegrationLoop = RunLoop;
#endif

// The tests tell failures apart by these full texts, compared with the message of UpdateException.
// They are written out here, so a change of wording in the updater has to be repeated.
constexpr const char* kNotInstallable =
    "This update can't be installed from here. Download it from the website instead.";
constexpr const char* kUnavailable = "The update isn't available right now. Please try again later.";
constexpr const char* kCancelled = "Download cancelled.";
constexpr const char* kInterrupted = "The download was interrupted. Check your internet connection and try again.";
constexpr const char* kFailedCheck =
    "The downloaded file didn't pass the safety check, so it wasn't installed. Please try again later.";
constexpr const char* kNotStarted = "Windows didn't start the installer. Please try again.";

// Goes with version 9.9.9: installerPath builds exactly this name from it, and the download
// address ends in it too.
constexpr const char* kReleaseName = "Sorvane-Setup-9.9.9.exe";
// How long the loop may run for one operation before the test gives up.
constexpr Millis kGuard{60'000};
// A stall limit that a stalled or late answer of the service always overruns.
constexpr Millis kShortLimit{1'000};
// Service-side delays, far beyond anything a test waits for.
constexpr int kLongDelayMs = 20'000;

// A well-formed digest for releases whose body is never received, so its value doesn't matter
// there. Default arguments are evaluated at each call, so releaseAt may use it once the program's
// globals are set up.
const std::string kDigestOfNothing = toHex(Sha256::of(""));

// Builds a release that is complete by default, with size, digest and a three-part version, so a
// test overrides just the one fact it is about. A malformed address throws, because otherwise a
// typing error in a test could pass for a refusal by the updater.
AppRelease releaseAt(const std::string& url, std::optional<std::uint64_t> size = 10,
                     std::optional<std::string> sha256 = kDigestOfNothing, std::string version = "1.3.0") {
  std::optional<Uri> parsed = Uri::parse(url);
  if (!parsed) throw std::invalid_argument("not a URI: " + url);
  return AppRelease{std::move(version), *parsed, std::nullopt, size, std::move(sha256)};
}

// Every entry of a folder, as names; empty when the folder is absent.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // With an error code the iterator of a missing folder is simply at its end, where the other form
  // would throw. The order of entries is unspecified, which doesn't matter while callers expect
  // one name at most.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(utf8(entry.path().filename()));
  }
  return names;
}

// The folder this test program was started from, which also holds the
// fake installer.
std::filesystem::path ownFolder() {
#ifdef _WIN32
  // Long enough for the longest path Windows supports. The call returns the length without the
  // terminator, and the resize drops the unused zeros, which would otherwise become part of the
  // path.
  std::wstring buffer(32768, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
#else
  // On Linux this link leads to the running program, whatever the current folder is.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

// ---------------------------------------------------------------------------
// Which releases install themselves.

TEST(WindowsAppUpdater, CanInstallOnlyCompletePlainReleasesFromItsOwnOrigin) {
  // The first origin is plain HTTP on a loopback address, the second HTTPS on a remote name; both
  // kinds may install.
  const WindowsAppUpdater updater(*Uri::parse("http://127.0.0.1:8765/"));
  const WindowsAppUpdater secure(*Uri::parse("https://sorvane.example/"));
  struct Case {
    const char* what;
    // A reference, so the updaters have to be declared before the table and outlive it.
    const WindowsAppUpdater& updater;
    AppRelease release;
    bool expected;
  };
  const std::string own = "http://127.0.0.1:8765/downloads/Sorvane-Setup-1.3.0.exe";
  const Case cases[] = {
      {"complete, from the service's origin", updater, releaseAt(own), true},
      {"a page elsewhere on the same origin", updater, releaseAt("http://127.0.0.1:8765/get?v=1.3.0#now"), true},
      {"no size", updater, releaseAt(own, std::nullopt), false},
      {"no digest", updater, releaseAt(own, 10, std::nullopt), false},
      {"two-part version", updater, releaseAt(own, 10, kDigestOfNothing, "1.3"), false},
      {"four-part version", updater, releaseAt(own, 10, kDigestOfNothing, "1.3.0.1"), false},
      {"suffixed version", updater, releaseAt(own, 10, kDigestOfNothing, "1.3.0-beta"), false},
      {"version with a path in it", updater, releaseAt(own, 10, kDigestOfNothing, "1.3.0/../../x"), false},
      {"version with a sign", updater, releaseAt(own, 10, kDigestOfNothing, "+1.3.0"), false},
      {"empty version piece", updater, releaseAt(own, 10, kDigestOfNothing, "1..3"), false},
      {"another port", updater, releaseAt("http://127.0.0.1:8766/downloads/a.exe"), false},
      {"another loopback name", updater, releaseAt("http://localhost:8765/downloads/a.exe"), false},
      {"another scheme", updater, releaseAt("https://127.0.0.1:8765/downloads/a.exe"), false},
      {"another host over HTTPS", updater, releaseAt("https://downloads.example/a.exe"), false},
      {"the HTTPS origin, default port spelt out", secure, releaseAt("https://sorvane.example:443/a.exe"), true},
      {"the HTTPS origin, another port", secure, releaseAt("https://sorvane.example:8443/a.exe"), false},
      {"the HTTPS origin downgraded to HTTP", secure, releaseAt("http://sorvane.example/a.exe"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.updater.canInstall(c.release), c.expected) << c.what;
  }

  // An origin that is not an allowed server never installs, even from itself.
  const WindowsAppUpdater plainRemote(*Uri::parse("http://sorvane.example/"));
  // Plain HTTP is accepted above for the loopback address only; here the release matches its
  // updater's origin and is still refused.
  EXPECT_FALSE(plainRemote.canInstall(releaseAt("http://sorvane.example/a.exe")));
}

// The version becomes part of a file name, so anything but three numeric parts must throw before a
// path is built. "../1.3.0" would otherwise lead out of the updates folder.
TEST(InstallerPath, NamesTheFileAfterThePlainVersionOnly) {
  const std::filesystem::path folder = std::filesystem::path("base") / "Sorvane" / "Updates";
  EXPECT_EQ(installerPath(folder, "1.3.0"), folder / "Sorvane-Setup-1.3.0.exe");
  EXPECT_EQ(installerPath(folder, "10.20.300"), folder / "Sorvane-Setup-10.20.300.exe");
  for (const char* version : {"", "1.3", "1.3.0.1", "../1.3.0", "1.3.0/..", "1.3.0\\x", "1.a.0", " 1.3.0"}) {
    EXPECT_THROW((void)installerPath(folder, version), std::invalid_argument) << '"' << version << '"';
  }
}

// All three folders hang below the one variable: the current updates, the updates of the older app
// and its program folder. The last two are used for cleaning up only.
TEST(UpdateFolders, LiveUnderTheLocalDataFolder) {
  TempDir base;
  ScopedEnvironment environment;
  environment.set("LOCALAPPDATA", utf8(base.path()));
  std::optional<UpdateFolders> folders = updateFolders();
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->updates, base.path() / "Sorvane" / "Updates");
  EXPECT_EQ(folders->olderUpdates, base.path() / "Nerimo" / "Updates");
  EXPECT_EQ(folders->olderInstall, base.path() / "Programs" / "Nerimo");
}

TEST(UpdateFolders, AreNoneWithoutALocalDataFolder) {
  ScopedEnvironment environment;
  // An empty value counts as no folder. On Linux the fallbacks have to go as well, or the cache
  // folder would be used instead.
  environment.set("LOCALAPPDATA", "");
#ifndef _WIN32
  environment.unset("XDG_CACHE_HOME");
  environment.unset("HOME");
#endif
  EXPECT_FALSE(updateFolders());
}

#ifndef _WIN32
// The cache folder is tried first and then .cache in the home folder. The environment is read
// again on each call, so the changes below take effect without any reset.
TEST(UpdateFolders, FallBackToTheCacheFolderOnLinux) {
  ScopedEnvironment environment;
  environment.unset("LOCALAPPDATA");
  environment.set("XDG_CACHE_HOME", "/cache-home");
  environment.set("HOME", "/home/ada");
  ASSERT_TRUE(updateFolders());
  EXPECT_EQ(updateFolders()->updates, std::filesystem::path("/cache-home/Sorvane/Updates"));

  // A relative XDG_CACHE_HOME is invalid and ignored.
  environment.set("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(updateFolders()->updates, std::filesystem::path("/home/ada/.cache/Sorvane/Updates"));
  environment.unset("XDG_CACHE_HOME");
  EXPECT_EQ(updateFolders()->updates, std::filesystem::path("/home/ada/.cache/Sorvane/Updates"));
}
#endif

// ---------------------------------------------------------------------------
// Clean-up at start, on the test loop (its background jobs are real).

class WindowsAppUpdaterFilesTest : public testing::Test {
 protected:
  // Points the local data folder at a temporary one before a test body runs. The clean-up deletes
  // whole folders, so without this line it would work on the real data of whoever runs the tests.
  WindowsAppUpdaterFilesTest() { environment_.set("LOCALAPPDATA", utf8(localData_.path())); }

  // Drives the loop until the clean-up task is finished. await_resume is called although there is
  // no value, because it passes on an exception that the task ended with. A failed assertion
  // leaves only this helper, not the calling test.
  void runCleanUp() {
    Task<void> cleaning = updater_.cleanUp();
    loop_.runUntilIdle();
    ASSERT_TRUE(cleaning.done());
    cleaning.await_resume();
  }

  // The argument must be relative: joining an absolute path would drop the temporary folder and
  // return the absolute path itself.
  std::filesystem::path local(const std::filesystem::path& relative) const { return localData_.path() / relative; }

  // Members are destroyed in reverse order, so the loop outlives the other members. The temporary
  // folder must also come before the environment's use of it in the constructor.
  TestLoop loop_;
  TempDir localData_;
  ScopedEnvironment environment_;
  WindowsAppUpdater updater_{*Uri::parse("http://127.0.0.1:8765/")};
};

TEST_F(WindowsAppUpdaterFilesTest, CleanUpRemovesBothUpdateFoldersAndAnEmptyOlderInstallFolder) {
  writeText(local("Sorvane/Updates/Sorvane-Setup-1.3.0.exe"), "installer that ran");
  writeText(local("Sorvane/Updates/Sorvane-Setup-1.3.1.exe.part"), "partial");
  // Two levels deep, so removing only the files directly inside the folder would leave it
  // standing.
  writeText(local("Sorvane/Updates/nested/deeper/file"), "x");
  writeText(local("Nerimo/Updates/Nerimo-Setup-0.9.0.exe"), "older");
  // Left empty on purpose, as the older program folder is only removed when nothing is in it.
  std::filesystem::create_directories(local("Programs/Nerimo"));
  writeText(local("Sorvane/settings-are-elsewhere"), "kept");

  runCleanUp();

  EXPECT_FALSE(std::filesystem::exists(local("Sorvane/Updates")));
  EXPECT_FALSE(std::filesystem::exists(local("Nerimo/Updates")));
  EXPECT_FALSE(std::filesystem::exists(local("Programs/Nerimo")));
  // Only those folders: their parents and neighbours stay.
  EXPECT_TRUE(std::filesystem::exists(local("Sorvane/settings-are-elsewhere")));
  EXPECT_TRUE(std::filesystem::exists(local("Nerimo")));
  EXPECT_TRUE(std::filesystem::exists(local("Programs")));
}

// The older program folder is not emptied by force, because a file in it may mean that the older
// app is still installed. The updates folder goes all the same.
TEST_F(WindowsAppUpdaterFilesTest, CleanUpKeepsAnOlderInstallFolderThatHoldsFiles) {
  writeText(local("Programs/Nerimo/Nerimo.exe"), "still installed");
  writeText(local("Sorvane/Updates/Sorvane-Setup-1.3.0.exe"), "installer that ran");

  runCleanUp();

  EXPECT_EQ(readText(local("Programs/Nerimo/Nerimo.exe")), "still installed");
  EXPECT_FALSE(std::filesystem::exists(local("Sorvane/Updates")));
}

// A plain file under that name must survive, so a call that removes files as well as empty folders
// is not enough without a check of the type.
TEST_F(WindowsAppUpdaterFilesTest, CleanUpLeavesAFileWhereTheOlderInstallFolderWouldBe) {
  writeText(local("Programs/Nerimo"), "a file, not a folder");

  runCleanUp();

  EXPECT_EQ(readText(local("Programs/Nerimo")), "a file, not a folder");
}

TEST_F(WindowsAppUpdaterFilesTest, DownloadRefusesAReleaseItCannotInstallWithoutSendingAnything) {
  // Had a request been sent, it would have failed as interrupted.
  AppRelease elsewhere = releaseAt("https://downloads.example/Sorvane-Setup-1.3.0.exe");
  // The last argument is an empty progress callback, which a caller may pass when it doesn't want
  // reports.
  Task<std::filesystem::path> downloading = updater_.download(elsewhere, std::make_shared<CancelToken>(), {});
  loop_.runUntilIdle();
  // The task must end as soon as the loop is idle, and await_resume then throws the failure stored
  // in it.
  ASSERT_TRUE(downloading.done());
  try {
    (void)downloading.await_resume();
    FAIL() << "the download succeeded";
  } catch (const UpdateException& e) {
    EXPECT_EQ(e.message(), kNotInstallable);
  }
  // The refusal comes before the updates folder is created, so not even an empty one remains.
  EXPECT_FALSE(std::filesystem::exists(local("Sorvane/Updates")));
}

TEST_F(WindowsAppUpdaterFilesTest, DownloadRefusesEveryReleaseWithoutALocalDataFolder) {
  environment_.set("LOCALAPPDATA", "");
#ifndef _WIN32
  environment_.unset("XDG_CACHE_HOME");
  environment_.unset("HOME");
#endif
  AppRelease own = releaseAt("http://127.0.0.1:8765/downloads/Sorvane-Setup-1.3.0.exe");
  // Shows that the release itself is acceptable, so the missing data folder is the only reason
  // left for the refusal below. canInstall doesn't look at folders.
  ASSERT_TRUE(updater_.canInstall(own));
  Task<std::filesystem::path> downloading = updater_.download(own, std::make_shared<CancelToken>(), {});
  loop_.runUntilIdle();
  ASSERT_TRUE(downloading.done());
  try {
    (void)downloading.await_resume();
    FAIL() << "the download succeeded";
  } catch (const UpdateException& e) {
    EXPECT_EQ(e.message(), kNotInstallable);
  }
}

// ---------------------------------------------------------------------------
// The installer start, with a program that only reports how it was started.

// The same folder, however it is spelt: with or without a trailing
// separator, or through another path to the same place.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Appending an empty part adds a trailing separator, so /tmp and /tmp/ both become /tmp/ and
  // match as text. This comparison works even for folders that don't exist.
  if ((a / "").lexically_normal() == (b / "").lexically_normal()) return true;
  std::error_code error;
  // Asks the file system when the spellings differ, for example through a symbolic link. With an
  // error code a missing path counts as different instead of throwing.
  return std::filesystem::equivalent(a, b, error);
}

// What the fake installer writes: its working folder on the first line, then one argument per
// line.
struct InstallerReport {
  std::filesystem::path folder;
  std::vector<std::string> arguments;
};

// Waits for the fake installer's report; none when it never came.
std::optional<InstallerReport> awaitReport(const std::filesystem::path& file) {
  // The installer is a process of its own and install doesn't wait for its end, so the file is
  // polled for. The steady clock keeps the limit unaffected by changes of the system time.
  const auto giveUp = std::chrono::steady_clock::now() + kGuard;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > giveUp) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string text = readText(file);
  InstallerReport report;
  std::size_t start = 0;
  bool first = true;
  // Splits the text at line ends. For "/tmp\n/SILENT\n" the first line ends at 4, the second runs
  // from 5 to 12, and start then reaches the size 13, so the final line end adds no empty
  // argument.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line end still counts and runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (first) {
      report.folder = std::filesystem::path(line);
      first = false;
    } else {
      report.arguments.push_back(line);
    }
    start = end + 1;
  }
  return report;
}

TEST_F(WindowsAppUpdaterFilesTest, InstallStartsTheInstallerWithTheFourArgumentsInTheTemporaryFolder) {
  // A folder name with spaces, so that the command line's quoting counts.
  ScopedEnvironment more;
  // The inner environment overrides the fixture's data folder for this test and is destroyed
  // before it. It must be set before updateFolders is called, since that reads the variable.
  const std::filesystem::path spaced = local("Local Data");
  more.set("LOCALAPPDATA", utf8(spaced));
  const std::filesystem::path installer = installerPath(updateFolders()->updates, "9.9.9");
  std::filesystem::create_directories(installer.parent_path());
  std::filesystem::copy_file(ownFolder() / FAKE_INSTALLER_NAME, installer);
  // As a download leaves it: readable and writable, not executable.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::filesystem::path reportFile = local("report.txt");
  // The installer learns where to report from its environment, so the variable has to be set
  // before the process starts.
  more.set("SORVANE_FAKE_INSTALLER_REPORT", utf8(reportFile));

  Task<void> installing = updater_.install(installer);
  // Ends when the start has been carried out, not when the installer has finished; awaitReport
  // covers the rest.
  ASSERT_TRUE(loop_.runUntil([&] { return installing.done(); }));
  installing.await_resume();

  std::optional<InstallerReport> report = awaitReport(reportFile);
  ASSERT_TRUE(report) << "the installer did not run";
  // Order and spelling count, and the exact list also shows that the space in the path split
  // nothing into extra arguments.
  EXPECT_EQ(report->arguments, (std::vector<std::string>{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"}));
  // The working folder must not be the updates folder. Windows keeps a running process's working
  // folder from being deleted, and that would hinder a later clean-up.
  EXPECT_TRUE(sameFolder(report->folder, platform::temporaryFolder()))
      << utf8(report->folder) << " is not " << utf8(platform::temporaryFolder());
}

TEST_F(WindowsAppUpdaterFilesTest, InstallFailsWhenTheInstallerDoesNotStart) {
  // Nothing is written at this path, so the process can't be created and the failure has to reach
  // the caller through the task.
  const std::filesystem::path missing = installerPath(local("Sorvane/Updates"), "9.9.9");
  Task<void> installing = updater_.install(missing);
  ASSERT_TRUE(loop_.runUntil([&] { return installing.done(); }));
  try {
    installing.await_resume();
    FAIL() << "the missing installer started";
  } catch (const UpdateException& e) {
    EXPECT_EQ(e.message(), kNotStarted);
  }
}

// ---------------------------------------------------------------------------
// Downloads from the service.

class AppUpdaterDownloadTest : public testing::Test {
 protected:
  // Prepares the service, the temporary data folder and the control client before each test. When
  // an assertion fails here, GoogleTest skips the test body, so the tests can rely on these
  // members being set.
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    const char* releaseFile = std::getenv("SORVANE_TEST_RELEASE_FILE");
    ASSERT_TRUE(origin && *origin && releaseFile && *releaseFile)
        << "SORVANE_TEST_SERVICE is not set: run this test through base/tests/with_service.sh "
           "(ctest -R AppUpdater does)";
    origin_ = origin;
    // The whole file is kept in memory, because tests compare the stored bytes with it and derive
    // sizes and digests from it.
    served_ = readText(std::filesystem::path(releaseFile));
    // A small body could arrive in one piece, and then neither growing progress nor a cancel
    // halfway could be observed.
    ASSERT_GT(served_.size(), 2u * 1024 * 1024) << "the release should take many pieces to arrive";
    environment_.set("LOCALAPPDATA", utf8(localData_.path()));
    // Used for the control requests and for reading the published release. The updaters under test
    // get only an origin and a limit, so this client is not part of their downloads.
    client_ = HttpClient::create(loop_, {Millis(15'000), userAgent()});
    // requestsFor counts from the last reset, so a test must not inherit the requests of the one
    // before it.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
  }

  std::filesystem::path updates() const { return localData_.path() / "Sorvane" / "Updates"; }
  // The origin has to end with a slash, as this path and those of control are appended without
  // one.
  std::string downloadUrl() const { return origin_ + "downloads/" + kReleaseName; }

  // The published release as the service client reads it.
  AppRelease published() {
    // The API object is local; that works because run returns only after the task has ended or
    // thrown.
    HttpSorvaneApi api(*Uri::parse(origin_), *client_);
    std::optional<AppRelease> release = run(api.latestRelease());
    if (!release) throw std::runtime_error("the service published no release");
    return *release;
  }

  // The served file, announced with other facts.
  AppRelease announced(std::uint64_t size, std::string sha256) const {
    // Size and digest are free, so a test can announce facts that don't fit the served bytes while
    // the service itself behaves normally.
    return releaseAt(downloadUrl(), size, std::move(sha256), "9.9.9");
  }

  template <class T>
  T run(Task<T> task) {
    // Drives the loop until the task is done, for at most 60 seconds. A hanging task throws here
    // and fails one test instead of blocking the whole run.
    if (!loop_.runUntil([&] { return task.done(); }, kGuard)) throw std::runtime_error("the task did not finish");
    // Returns the result or throws what the task ended with, which is how an UpdateException
    // reaches the callers.
    return task.await_resume();
  }

  // Exactly one of the two is set after a download: the path on success, the message when an
  // UpdateException ended it. Other exceptions are not caught and fail the test.
  struct Outcome {
    std::optional<std::filesystem::path> installer;
    std::optional<std::string> failure;
  };

  // Runs one download to its end and turns the result into an Outcome. The default token is new
  // for each call and nobody cancels it. Reports are appended to progress_, which is not emptied
  // between two downloads in the same test.
  Outcome download(WindowsAppUpdater& updater, const AppRelease& release,
                   std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>()) {
    DownloadProgress record = [this](double fraction) { progress_.push_back(fraction); };
    Outcome outcome;
    try {
      outcome.installer = run(updater.download(release, std::move(token), std::move(record)));
    } catch (const UpdateException& e) {
      outcome.failure = e.message();
    }
    return outcome;
  }

  struct ControlAnswer {
    int status = 0;
    std::string body;
  };

  // Sends one request to the service and waits for the answer. The body is turned into text before
  // sending, so the pointer needs to be valid only during this call; null sends no body and no
  // content type.
  ControlAnswer control(std::string method, std::string path, const Json* body = nullptr) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = origin_ + path;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    return run(fetch(client_->open(std::move(request))));
  }

  // Takes the shared pointer by value, so the coroutine's frame keeps the transfer alive while it
  // is suspended; the caller's temporary is gone by then. The head is awaited before the body, and
  // each has its own limit of 15 seconds.
  static Task<ControlAnswer> fetch(std::shared_ptr<HttpTransfer> transfer) {
    Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
    HttpResponseHead head = co_await heading;
    Task<std::string> reading = transfer->readBody(Millis(15'000));
    std::string text = co_await reading;
    co_return ControlAnswer{head.status, std::move(text)};
  }

  // Tells the service how to misbehave for a method and path. The answer is checked, because a
  // fault that was not accepted would let the download succeed and hide the real cause.
  void addFault(Json fault) {
    ControlAnswer answer = control("POST", "test/faults", &fault);
    ASSERT_EQ(answer.status, 204) << answer.body;
  }

  // How many requests the service saw for `path` since the last reset.
  int requestsFor(const std::string& path) {
    std::optional<Json> stats = parseJson(control("GET", "test/stats").body);
    if (!stats) throw std::runtime_error("test/stats is not JSON");
    const Json& byPath = (*stats)["byPath"];
    // A path without an entry was not requested and counts as 0. Paths are written without a
    // leading slash, as in the faults.
    return byPath.contains(path) ? byPath[path].get<int>() : 0;
  }

  void expectNothingLeftBehind(const std::string& what) {
    // An absent folder and an empty one both pass, since entriesOf returns no names for either. A
    // leftover .part file fails.
    EXPECT_EQ(entriesOf(updates()), std::vector<std::string>{}) << what;
  }

  // The loop comes first because the client keeps working on it; members are destroyed in reverse
  // order, so the client goes before its loop.
  IntegrationLoop loop_;
  std::string origin_;
  std::string served_;
  TempDir localData_;
  ScopedEnvironment environment_;
  std::unique_ptr<HttpClient> client_;
  std::vector<double> progress_;
};

TEST_F(AppUpdaterDownloadTest, StoresThePublishedInstallerWhenSizeAndDigestMatch) {
  WindowsAppUpdater updater(*Uri::parse(origin_));
  AppRelease release = published();
  // Shows that what the service publishes, as read by the real API client, meets the updater's own
  // conditions.
  ASSERT_TRUE(updater.canInstall(release));

  Outcome outcome = download(updater, release);

  ASSERT_FALSE(outcome.failure) << *outcome.failure;
  ASSERT_TRUE(outcome.installer);
  EXPECT_EQ(*outcome.installer, updates() / kReleaseName);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
  // failure.
  EXPECT_TRUE(readText(*outcome.installer) == served_) << "the stored file differs from the served bytes";
  // The single entry proves that the partial file is gone once the installer has its final name.
  EXPECT_EQ(entriesOf(updates()), std::vector<std::string>{kReleaseName});
  ASSERT_FALSE(progress_.empty());
  // Exact equality is fine here: the received count divided by an equal total gives precisely 1.0.
  EXPECT_EQ(progress_.back(), 1.0);
  // Reports must be above zero and strictly growing, so a repeated value counts as an error just
  // like a step back.
  for (std::size_t i = 0; i < progress_.size(); ++i) {
    EXPECT_GT(progress_[i], 0.0);
    if (i > 0) {
      EXPECT_GT(progress_[i], progress_[i - 1]) << "progress went back at report " << i;
    }
  }
}

// Both names the download needs are already taken. The old partial bytes must be replaced, not
// continued: appending to them would make the file too long and its digest wrong.
TEST_F(AppUpdaterDownloadTest, ReplacesAnInstallerOfTheSameVersionAndAStalePartialFile) {
  writeText(updates() / kReleaseName, "an older download of the same version");
  writeText(updates() / (std::string(kReleaseName) + ".part"), "left over from a crash");
  WindowsAppUpdater updater(*Uri::parse(origin_));

  Outcome outcome = download(updater, announced(served_.size(), toHex(Sha256::of(served_))));

  ASSERT_TRUE(outcome.installer) << outcome.failure.value_or("");
  EXPECT_TRUE(readText(*outcome.installer) == served_);
  EXPECT_EQ(entriesOf(updates()), std::vector<std::string>{kReleaseName});
}

TEST_F(AppUpdaterDownloadTest, RefusesEveryFaultyDownloadAndLeavesNoFileBehind) {
  const std::string path = std::string("downloads/") + kReleaseName;
  const std::uint64_t size = served_.size();
  const std::string digest = toHex(Sha256::of(served_));
  struct Case {
    const char* what;
    // Without a fault the service answers normally, and the release's own size, digest or address
    // is what doesn't fit.
    std::optional<Json> fault;
    AppRelease release;
    // The short limit is for the two delayed cases only: the service waits 20 seconds and the
    // updater gives up after 1.
    Millis timeout;
    const char* expected;
  };
  // Three groups of results. An answer other than the file itself, including a redirect to the
  // very same address, means unavailable. A body that ends early or stalls means interrupted, even
  // if it lacks just one byte. Too many bytes or a different digest means a failed check. For the
  // short body the digest covers the served bytes plus "x", so it fits the announced size.
  const Case cases[] = {
      {"a redirect to another download",
       Json{{"method", "GET"}, {"path", path}, {"redirectTo", origin_ + "downloads/elsewhere.exe"}},
       announced(size, digest), WindowsAppUpdater::kDefaultTimeout, kUnavailable},
      {"a permanent redirect", Json{{"method", "GET"}, {"path", path}, {"redirectTo", downloadUrl()}, {"status", 301}},
       announced(size, digest), WindowsAppUpdater::kDefaultTimeout, kUnavailable},
      {"a refusal with a body", Json{{"method", "GET"}, {"path", path}, {"status", 503}, {"body", "busy"}},
       announced(size, digest), WindowsAppUpdater::kDefaultTimeout, kUnavailable},
      {"a missing download", std::nullopt,
       releaseAt(origin_ + "downloads/Sorvane-Setup-9.9.8.exe", size, digest, "9.9.8"),
       WindowsAppUpdater::kDefaultTimeout, kUnavailable},
      {"a body cut in half", Json{{"method", "GET"}, {"path", path}, {"cutBody", true}}, announced(size, digest),
       WindowsAppUpdater::kDefaultTimeout, kInterrupted},
      {"a body one byte short of the announced size", std::nullopt,
       announced(size + 1, toHex(Sha256::of(served_ + "x"))), WindowsAppUpdater::kDefaultTimeout, kInterrupted},
      // The digest is the one of the announced bytes, so only the extra byte
      // can be the reason.
      {"a body one byte longer than announced", std::nullopt,
       announced(size - 1, toHex(Sha256::of(std::string_view(served_).substr(0, served_.size() - 1)))),
       WindowsAppUpdater::kDefaultTimeout, kFailedCheck},
      {"a wrong digest", std::nullopt, announced(size, toHex(Sha256::of("something else"))),
       WindowsAppUpdater::kDefaultTimeout, kFailedCheck},
      {"a digest in capitals", std::nullopt,
       announced(size,
                 [&] {
                   std::string upper = digest;
                   // Moves a to f into capitals and leaves digits alone: 'c' - 'a' + 'A' is 'C'.
                   // The result names the same bytes, yet it must fail, as digests are compared as
                   // lower-case text.
                   for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
                   return upper;
                 }()),
       WindowsAppUpdater::kDefaultTimeout, kFailedCheck},
      {"a body that stalls beyond the limit", Json{{"method", "GET"}, {"path", path}, {"stallBodyMs", kLongDelayMs}},
       announced(size, digest), kShortLimit, kInterrupted},
      {"a head that comes too late", Json{{"method", "GET"}, {"path", path}, {"delayHeadMs", kLongDelayMs}},
       announced(size, digest), kShortLimit, kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a reset service, so that the request count at the end belongs to this
    // case alone.
    ASSERT_EQ(control("POST", "test/reset").status, 204);
    if (c.fault) addFault(*c.fault);
    // The limit is fixed when an updater is built, so each case needs its own.
    WindowsAppUpdater updater(*Uri::parse(origin_), c.timeout);

    Outcome outcome = download(updater, c.release);

    EXPECT_FALSE(outcome.installer);
    // The substitute text makes an unexpected success readable in the failure message.
    EXPECT_EQ(outcome.failure.value_or("(succeeded)"), c.expected);
    expectNothingLeftBehind(c.what);
    // The result alone can't show this, because a followed redirect could fail with the same
    // message; the service's own count can.
    EXPECT_EQ(requestsFor("downloads/elsewhere.exe"), 0) << "a redirect was followed";
  }
}

TEST_F(AppUpdaterDownloadTest, FailsAsInterruptedWhenTheServiceCannotBeReached) {
  // Nothing listens on the discard port; the release still has the
  // updater's own origin, so only the connection can fail.
  WindowsAppUpdater updater(*Uri::parse("http://127.0.0.1:9/"));
  Outcome outcome = download(
      updater, releaseAt("http://127.0.0.1:9/downloads/Sorvane-Setup-9.9.9.exe", 10, kDigestOfNothing, "9.9.9"));
  // A refused connection gives the same message as a broken body, and not the one for an
  // unavailable update.
  EXPECT_EQ(outcome.failure.value_or("(succeeded)"), kInterrupted);
  expectNothingLeftBehind("unreachable");
}

// Cancels from inside the progress callback, so the updater has to notice the token after a report
// it has just made and before it takes the next piece.
TEST_F(AppUpdaterDownloadTest, EndsAsCancelledWhenCancelledInTheMiddleOfTheBody) {
  // The service sends half the body and then holds the rest back, so the
  // cancel surely comes while the body is still on its way.
  addFault(Json{{"method", "GET"}, {"path", std::string("downloads/") + kReleaseName}, {"stallBodyMs", kLongDelayMs}});
  WindowsAppUpdater updater(*Uri::parse(origin_));
  // Shared, so that the callback and the updater look at the same token.
  auto token = std::make_shared<CancelToken>();
  bool cancelledMidway = false;
  DownloadProgress cancelOnFirstPiece = [&](double fraction) {
    progress_.push_back(fraction);
    // Only the first report cancels. Without this check a later report would overwrite
    // cancelledMidway and hide that pieces were still being taken.
    if (!token->cancelled()) {
      // A fraction below 1.0 proves that the body was incomplete at the cancel; otherwise the test
      // would say nothing about stopping midway.
      cancelledMidway = fraction < 1.0;
      token->cancel();
    }
  };

  std::optional<std::string> failure;
  try {
    (void)run(updater.download(announced(served_.size(), toHex(Sha256::of(served_))), token, cancelOnFirstPiece));
  } catch (const UpdateException& e) {
    failure = e.message();
  }

  EXPECT_TRUE(cancelledMidway);
  EXPECT_EQ(failure.value_or("(succeeded)"), kCancelled);
  EXPECT_EQ(progress_.size(), 1u) << "pieces were still taken after the cancel";
  // The partial file already existed at the first report, so the cancel has to remove it.
  expectNothingLeftBehind("cancelled");
}

TEST_F(AppUpdaterDownloadTest, EndsAsCancelledWhenCancelledBeforeTheAnswerCame) {
  // The head is held back for 20 seconds and the cancel comes after 200 milliseconds, so the
  // updater is surely still waiting for the answer.
  addFault(Json{{"method", "GET"}, {"path", std::string("downloads/") + kReleaseName}, {"delayHeadMs", kLongDelayMs}});
  WindowsAppUpdater updater(*Uri::parse(origin_));
  auto token = std::make_shared<CancelToken>();
  // The timer belongs to the loop that run drives, so it fires during the download without a
  // second thread. It is declared after the token it refers to and is therefore destroyed first.
  Timer cancelSoon(loop_);
  cancelSoon.start(Millis(200), [&] { token->cancel(); });

  Outcome outcome = download(updater, announced(served_.size(), toHex(Sha256::of(served_))), token);

  EXPECT_EQ(outcome.failure.value_or("(succeeded)"), kCancelled);
  // No body was received, so there was nothing to report.
  EXPECT_TRUE(progress_.empty());
  expectNothingLeftBehind("cancelled before the head");
}

}  // namespace
}  // namespace sorvane
