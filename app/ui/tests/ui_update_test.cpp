// The update notice and dialog against the real sorvane-service announcing a
// release served from a local file: the real updater downloads and checks
// it; only the start of the installer is recorded instead of run.
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/app_info.h"
#include "app/services/app_updater.h"
#include "app/tests/test_support.h"
#include "app/ui/tests/ui_test_rig.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

using testing_support::DesktopTestHost;
using testing_support::ScopedEnvironment;
using testing_support::ServiceProcess;
using testing_support::TempDir;
using testing_support::UiRig;

// The real updater, except that install() records the installer it would
// start.
class RecordingLaunchUpdater final : public AppUpdater {
 public:
  // The origin has to parse as a URI, because the parse result is dereferenced on the spot.
  // UpdateRig passes the service's origin with its last character removed.
  explicit RecordingLaunchUpdater(const std::string& origin) : real_(*Uri::parse(origin)) {}

  bool canInstall(const AppRelease& release) const override { return real_.canInstall(release); }
  Task<std::filesystem::path> download(AppRelease release, std::shared_ptr<CancelToken> token,
                                       DownloadProgress onProgress) override {
    // The download and its checks are those of the real updater, so the files in the updates
    // folder and the errors the dialog shows are genuine.
    return real_.download(std::move(release), std::move(token), std::move(onProgress));
  }
  // The call does not reach real_, so no process starts. Tests wait for launched to fill up to
  // learn that a download has passed its checks.
  Task<void> install(std::filesystem::path installer) override { return record(std::move(installer)); }
  Task<void> cleanUp() override { return real_.cleanUp(); }

  std::vector<std::filesystem::path> launched;

 private:
  // The path is taken by value so that it lives in the coroutine's frame; a reference could dangle
  // if the body ran after the caller's variable was gone.
  Task<void> record(std::filesystem::path installer) {
    launched.push_back(std::move(installer));
    co_return;
  }

  WindowsAppUpdater real_;
};

// This makes 3158073 bytes, which the dialog shows as "3.0 MB": divided by 1048576 it is about
// 3.01, while a division by a million would have shown 3.2.
constexpr std::size_t kInstallerSize = 3 * 1048576 + 12345;

// A service announcing 1.3.0, whose installer is a local file; `extra`
// changes what it announces.
struct UpdateRig {
  explicit UpdateRig(QStringList extra = {}) {
    // Redirected before the updater exists, so its downloads land below localData, where
    // updatesFolder() looks, and not in the profile of whoever runs the tests.
    environment.set("LOCALAPPDATA", testing_support::utf8(localData.path()));
    std::string bytes(kInstallerSize, '\0');
    // The bytes start 7, 138, 18 and repeat after 251 of them. As 251 is odd, a block lost or
    // written twice at a power-of-two offset changes the content, which a file of equal bytes
    // would hide.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    testing_support::writeText(installer, bytes);
    // The installer is already on disk when the service starts with its path. The options in
    // `extra` come last, after the ones shared by the tests.
    service = std::make_unique<ServiceProcess>(QStringList{"--release-version", "1.3.0", "--release-file",
                                                           QString::fromStdString(installer.string()),
                                                           "--release-notes", "Faster suggestions.\nA calmer popup."} +
                                               extra);
    std::string origin = service->origin();
    origin.pop_back();  // the updater compares the origin without its slash
    updater = std::make_unique<RecordingLaunchUpdater>(origin);
    // The rig takes the origin with its slash, unlike the updater. The controller has to be
    // replaced before show() builds the screens on it.
    rig.useUpdateService(service->origin(), *updater);
    rig.show(1200, 900);
  }

  void check() {
    Task<void> checking = rig.update->check();
    // The task makes progress only while the rig pumps, so the check is polled instead of awaited.
    // A timeout throws, which fails the test at once instead of letting later expectations fail
    // confusingly.
    if (!rig.pumpUntil([&] { return checking.done(); }, std::chrono::seconds(20))) {
      throw std::runtime_error("the check did not end");
    }
    checking.await_resume();
    rig.pump();
  }
  std::filesystem::path updatesFolder() const { return localData.path() / "Sorvane" / "Updates"; }
  std::vector<std::filesystem::path> downloads() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The folder may not exist before a first download, and directory_iterator throws on a missing
    // path, so absence counts as no files.
    if (!std::filesystem::exists(updatesFolder(), error)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(updatesFolder())) files.push_back(entry.path());
    return files;
  }
  int notifications() const {
    int count = 0;
    for (const DesktopTestHost::Call& call : rig.desktopHost.calls()) count += call.method == "notify";
    return count;
  }

  // The order of the members matters. installer is built from releaseFolder, and destruction runs
  // backwards: the rig goes first, while the updater it refers to and the service it talks to
  // still exist, and the temporary folders go last.
  TempDir localData;
  TempDir releaseFolder;
  ScopedEnvironment environment;
  std::filesystem::path installer = releaseFolder.path() / "Sorvane-Setup.exe";
  std::unique_ptr<ServiceProcess> service;
  std::unique_ptr<RecordingLaunchUpdater> updater;
  UiRig rig;
};

QString textOf(UiRig& rig, const QString& name) { return rig.property(name, "text").toString(); }
// find() also returns hidden items, so both conditions count. isVisible() is false as well when a
// parent is hidden.
bool shown(UiRig& rig, const QString& name) {
  QQuickItem* item = rig.find(name);
  return item && item->isVisible();
}
// A Qt Quick popup is a QObject but not an item, so it is searched among the object children
// instead of through rig.find().
QObject* updateDialog(UiRig& rig) { return rig.root().findChild<QObject*>("updateDialog"); }
bool dialogOpen(UiRig& rig) {
  QObject* dialog = updateDialog(rig);
  return dialog && dialog->property("opened").toBool();
}

TEST(UpdateNotice, ShowsTheReleaseOnceItIsKnownAndTheHostIsToldOncePerVersion) {
  UpdateRig u;
  EXPECT_FALSE(shown(u.rig, "updateNotice")) << "no release known yet";
  u.check();
  ASSERT_TRUE(u.rig.update->release().has_value());
  EXPECT_TRUE(shown(u.rig, "updateNoticeTile"));
  EXPECT_EQ(textOf(u.rig, "updateNoticeVersion"), "Version 1.3.0");
  EXPECT_EQ(u.notifications(), 1);
  EXPECT_EQ(u.rig.h.settings.notifiedVersion(), "1.3.0");

  // The second check finds the same 1.3.0 again. The version stored in the settings after the
  // first one is what the count of one goes with.
  u.check();
  EXPECT_EQ(u.notifications(), 1) << "one notification per version";

  // Collapsed side bar: the tonal button with its tooltip.
  u.rig.resize(800, 900);
  EXPECT_TRUE(shown(u.rig, "updateNoticeButton"));
  EXPECT_FALSE(shown(u.rig, "updateNoticeTile"));
  // Narrow: the top bar's button.
  u.rig.resize(500, 900);
  EXPECT_TRUE(shown(u.rig, "updateButton"));
  EXPECT_EQ(u.rig.property("updateButton", "tip").toString(), "Update to Sorvane 1.3.0");
}

TEST(UpdateDialog, DownloadsWithProgressVerifiesAndStartsTheInstaller) {
  UpdateRig u;
  u.check();
  u.rig.click("updateNoticeTile");
  ASSERT_TRUE(u.rig.pumpUntil([&] { return dialogOpen(u.rig); }));
  EXPECT_EQ(updateDialog(u.rig)->property("title").toString(), "Sorvane 1.3.0");
  EXPECT_EQ(textOf(u.rig, "updateSizeLine"), "You have 1.2.0 · 3.0 MB");
  EXPECT_EQ(textOf(u.rig, "updateMessage"),
            "Sorvane closes for a moment and opens again by itself. Your settings, history and sign-in stay. Copy any "
            "unfinished text in Write or Create first.");
  EXPECT_TRUE(shown(u.rig, "updateNotes"));
  EXPECT_EQ(textOf(u.rig, "updatePrimary"), "Update now");
  EXPECT_FALSE(shown(u.rig, "updateInBrowser"));

  // Every change of the controller is seen as the dialog shows it.
  std::vector<std::string> progressTexts;
  // The subscription lives to the end of the test, and progressTexts is declared before it, so the
  // listener cannot write into a destroyed vector. Reading the text inside the listener catches
  // steps that a later look after a pump would miss.
  Subscription watching = u.rig.update->addListener([&] {
    if (u.rig.update->status() == UpdateStatus::downloading) {
      progressTexts.push_back(textOf(u.rig, "updateProgressText").toStdString());
    }
  });
  u.rig.click("updatePrimary");
  // install() is the last step of the path, so a recorded launch means that the download and its
  // checks are over.
  ASSERT_TRUE(u.rig.pumpUntil([&] { return !u.updater->launched.empty(); }, std::chrono::seconds(30)));
  u.rig.pump();
  ASSERT_FALSE(progressTexts.empty());
  EXPECT_EQ(progressTexts.front(), "Downloading… 0%");
  bool between = false;
  for (const std::string& text : progressTexts) between |= text != "Downloading… 0%" && text != "Downloading… 100%";
  EXPECT_TRUE(between) << "the percentage moves while the installer arrives";

  EXPECT_EQ(u.updater->launched.front(), u.updatesFolder() / "Sorvane-Setup-1.3.0.exe");
  EXPECT_EQ(testing_support::readText(u.updater->launched.front()), testing_support::readText(u.installer));
  EXPECT_EQ(u.downloads().size(), 1u) << "no partial file is left";
  // The recorded install returns without ending the application, so the controller stays in this
  // state and the dialog can still be examined.
  EXPECT_EQ(u.rig.update->status(), UpdateStatus::installing);
  EXPECT_EQ(textOf(u.rig, "updateProgressText"), "Installing. Sorvane will close and open again.");
  EXPECT_TRUE(dialogOpen(u.rig));
  // Zero is Popup.NoAutoClose: neither Escape nor a press outside closes the dialog.
  EXPECT_EQ(updateDialog(u.rig)->property("closePolicy").toInt(), 0) << "the back action cannot close it";
  bool quitAsked = false;
  for (const DesktopTestHost::Call& call : u.rig.desktopHost.calls()) quitAsked |= call.method == "quit";
  EXPECT_TRUE(quitAsked);
}

struct FaultCase {
  const char* name;
  QStringList announce;
  const char* message;
};
// GoogleTest finds this operator through the namespace of FaultCase and prints the case's name in
// its messages instead of the raw bytes.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }
class UpdateDialogRefuses : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UpdateDialogRefuses, ADownloadThatFailsItsChecksShowsTheErrorAndStartsNothing) {
  UpdateRig u(GetParam().announce);
  u.check();
  u.rig.click("updateNoticeTile");
  ASSERT_TRUE(u.rig.pumpUntil([&] { return dialogOpen(u.rig); }));
  u.rig.click("updatePrimary");
  ASSERT_TRUE(u.rig.pumpUntil([&] { return u.rig.update->error().has_value(); }, std::chrono::seconds(30)));
  u.rig.pump();
  EXPECT_EQ(textOf(u.rig, "updateMessage"), GetParam().message);
  // The expression is evaluated in the root's own context, so the expected colour comes from the
  // theme the screens use and follows it when the theme changes.
  QQmlExpression errorColor(qmlContext(&u.rig.root()), &u.rig.root(), QStringLiteral("AppTheme.colors.error"));
  EXPECT_EQ(u.rig.property("updateMessage", "color").value<QColor>(), errorColor.evaluate().value<QColor>())
      << "in the error colour";
  EXPECT_EQ(textOf(u.rig, "updatePrimary"), "Try again");
  EXPECT_TRUE(shown(u.rig, "updateInBrowser"));
  EXPECT_TRUE(shown(u.rig, "updateLater"));
  EXPECT_TRUE(u.updater->launched.empty()) << "nothing is started";
  EXPECT_TRUE(u.downloads().empty()) << "neither the partial file nor an installer stays";

  // The dialog grows with the error and centres itself again on a later
  // frame; the click waits for that frame.
  QQuickItem* later = u.rig.find("updateLater");
  ASSERT_TRUE(later);
  // Starts at (0, 0), so the first poll normally differs and only stores the position. The wait
  // ends once two polls in a row agree.
  QPointF before;
  ASSERT_TRUE(u.rig.pumpUntil([&] {
    QPointF now = later->mapToScene(QPointF(0, 0));
    bool still = now == before;
    before = now;
    return still;
  }));
  u.rig.click("updateLater");
  EXPECT_FALSE(dialogOpen(u.rig));
  EXPECT_TRUE(u.rig.update->postponed());
  EXPECT_FALSE(shown(u.rig, "updateNotice"));
}

constexpr char kSafetyCheck[] =
    "The downloaded file didn't pass the safety check, so it wasn't installed. Please try again later.";

// The file has 3158073 bytes. Announced as 3158072 it is one byte too long and fails the safety
// check; announced as 3158074 it ends one byte early and reads as an interrupted download. The
// third case keeps the right size with a well-formed digest of 64 hex digits that does not match.
INSTANTIATE_TEST_SUITE_P(
    Announcements, UpdateDialogRefuses,
    ::testing::Values(FaultCase{"SizeTooSmall", {"--release-size", QString::number(kInstallerSize - 1)}, kSafetyCheck},
                      FaultCase{"SizeTooLarge",
                                {"--release-size", QString::number(kInstallerSize + 1)},
                                "The download was interrupted. Check your internet connection and try again."},
                      FaultCase{"WrongDigest", {"--release-sha256", QString(64, QLatin1Char('a'))}, kSafetyCheck}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// A plain UiRig has an idle updater and knows no release, so there is no notice to click and the
// dialog is opened through the shell's QML function.
TEST(UpdateDialog, WithoutAReleaseSaysSorvaneIsUpToDate) {
  UiRig rig;
  rig.show(500, 900);
  rig.call("appShell", "openUpdateDialog");
  ASSERT_TRUE(rig.pumpUntil([&] { return dialogOpen(rig); }));
  EXPECT_TRUE(shown(rig, "upToDate"));
  EXPECT_EQ(textOf(rig, "upToDate"), "Sorvane is up to date.");
  rig.click("updateClose");
  EXPECT_FALSE(dialogOpen(rig));
}

}  // namespace
}  // namespace sorvane
