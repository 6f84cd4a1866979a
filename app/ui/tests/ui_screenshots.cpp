// Renders the shell, the controls gallery, Home, Account, each onboarding
// step, the scope selector, the states of the Write and Create pages,
// Settings, History and the update notice and dialog in each of their
// states, in light and dark, 500 and 1200 px wide, to PNG files in the
// folder given as the only argument.

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/settings_store.h"
#include "app/ui/tests/ui_test_rig.h"
#include "base/testing/temp_dir.h"

using sorvane::AccentColor;
using sorvane::AppRelease;
using sorvane::AppUpdater;
using sorvane::ButtonAnimation;
using sorvane::CancelToken;
using sorvane::Completer;
using sorvane::DownloadProgress;
using sorvane::EncodableMap;
using sorvane::EncodableValue;
using sorvane::HistoryEntry;
using sorvane::HistoryOutcome;
using sorvane::HistoryTime;
using sorvane::SorvaneErrorKind;
using sorvane::SorvaneException;
using sorvane::TargetApp;
using sorvane::Task;
using sorvane::testing_support::repliesOf;
using sorvane::testing_support::resultOf;
using sorvane::ThemeMode;
using sorvane::Tone;
using sorvane::UpdateException;
using sorvane::Uri;
using sorvane::WorkScope;
using sorvane::WritingAction;
using sorvane::testing_support::UiRig;
using sorvane::testing_support::UiRigOptions;

namespace {

// Takes the picture and picks the PNG format from the path's suffix. A failure is printed and
// returned as false, not thrown, so callers gather it with `ok &=` and go on to the next picture;
// one bad file then costs the run its zero exit code but not the pictures after it.
bool save(UiRig& rig, const QString& path) {
  // Give animations started by the last change time to settle.
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(450));
  QImage image = rig.view().grabWindow();
  // Two failures share this branch: a grab that gave no image, and an image that could not be
  // written, for example because the folder went away.
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Passing both strings to one `arg` call fills %1 and %2 together, so text from the first is not
// scanned again for the second; the width then fills %3. "home_signed_in", "dark" and 500 give
// "home_signed_in_dark_500.png".
QString shotName(const char* screen, const char* mode, int width) {
  return QStringLiteral("%1_%2_%3.png").arg(QString::fromLatin1(screen), QString::fromLatin1(mode)).arg(width);
}

// The screens of this rig's account state, each after its page is shown.
bool saveScreens(const QDir& folder, ThemeMode mode, const char* modeName, int width, bool signedIn) {
  // The rig is new for each account state because signing in is chosen when it is built. Theme,
  // scope and app are set before the window is shown, so the first frame already has them.
  UiRig rig(UiRigOptions{.signedIn = signedIn});
  rig.h.settings.setThemeMode(mode);
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  rig.show(width, 800);
  const char* account = signedIn ? "signed_in" : "signed_out";
  bool ok = save(rig, folder.filePath(shotName(signedIn ? "home_signed_in" : "home_signed_out", modeName, width)));
  rig.call("appShell", "goTo", QStringLiteral("account"));
  // The temporary string lives until the end of the whole expression, long enough for `shotName`
  // to copy its characters. `&=` does not short-circuit, so this picture is taken even when the
  // Home one failed.
  ok &= save(rig, folder.filePath(shotName((std::string("account_") + account).c_str(), modeName, width)));
  return ok;
}

// One rig serves all the steps, which are reached by name and not by pressing the buttons in them.
// The scope step is taken twice: in the loop with "everywhere" and an excluded app, afterwards
// with "selected apps" and two chosen ones, so the settings must change between the two.
bool saveOnboarding(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setThemeMode(mode);
  rig.h.settings.setScope(WorkScope::everywhere);
  rig.h.settings.excludeApp(TargetApp("Password Vault", "vault.exe"));
  rig.show(width, 800);
  bool ok = true;
  for (const char* step : {"welcome", "signIn", "scope", "done"}) {
    rig.call("onboardingFlow", "goToStep", QString::fromLatin1(step));
    ok &= save(rig, folder.filePath(shotName((std::string("onboarding_") + step).c_str(), modeName, width)));
  }
  // The scope selector with its app picker, on the scope step.
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  rig.h.settings.addApp(TargetApp("Obsidian", "Obsidian.exe"));
  // The loop left the flow on "done", so the scope step has to be opened again before its second
  // picture.
  rig.call("onboardingFlow", "goToStep", QStringLiteral("scope"));
  ok &= save(rig, folder.filePath(shotName("scope_selected_apps", modeName, width)));
  return ok;
}

// Sets the property directly instead of typing. An item that isn't found is passed over without a
// message, so a renamed field shows up as a picture lacking its text, not as a failed run.
void setText(UiRig& rig, const char* field, const QString& text) {
  if (QQuickItem* item = rig.find(QString::fromLatin1(field))) item->setProperty("text", text);
  rig.pump();
}

// Scrolls the page frame `frame` to `y` (clamped), for shots of long pages.
void scrollPage(UiRig& rig, const char* frame, double y) {
  QQuickItem* item = rig.find(QString::fromLatin1(frame));
  if (!item) return;
  // Content 2000 px high in a frame of 800 can scroll to 1200. Content of 600 would give -200, so
  // the maximum is raised to 0; `std::clamp` must not get an upper bound below its lower one.
  double maxY = std::max(0.0, item->property("contentHeight").toDouble() - item->height());
  item->setProperty("contentY", std::clamp(y, 0.0, maxY));
  rig.pump();
}

// Returns once the page stack is no longer busy, so lookups by name that follow find the items of
// the new page. The outcome of the wait is not checked here; a page that stays busy is
// photographed as it is.
void goTo(UiRig& rig, const char* destination) {
  rig.call("appShell", "goTo", QString::fromLatin1(destination));
  rig.pumpUntil([&] { return !rig.property("pages", "busy").toBool(); });
}

// Builds the message the desktop host sends when the shortcut is pressed, with the same source app
// and text for each status. The window id is spelled as a 64-bit integer because a bare 4242 would
// be an `int` and could be stored as a different type.
EncodableValue mailCapture(const char* status) {
  EncodableMap map;
  map.emplace(EncodableValue("status"), EncodableValue(status));
  map.emplace(EncodableValue("name"), EncodableValue("Mail"));
  map.emplace(EncodableValue("executable"), EncodableValue("mail.exe"));
  map.emplace(EncodableValue("windowId"), EncodableValue(std::int64_t{4242}));
  map.emplace(EncodableValue("text"), EncodableValue("hi team, can we move the review to thursday? i wont make it "
                                                     "on wednesday because of the trip"));
  return EncodableValue(std::move(map));
}

constexpr char kDraft[] =
    "hi team, can we move the review to thursday? i wont make it on wednesday because of the trip. sorry for the "
    "short notice";

// Every state of the Write page, then of the Create page.
bool saveWriteAndCreate(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  // One rig runs through the whole sequence, so each picture starts from what the one before left
  // behind. Moving or dropping a step can change every later picture; the toast and the dialog are
  // closed on the way for that reason.
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.h.settings.setThemeMode(mode);
  rig.show(width, 800);
  goTo(rig, "write");
  auto shot = [&](const char* name) { return save(rig, folder.filePath(shotName(name, modeName, width))); };
  bool ok = shot("write_idle");

  setText(rig, "writeInput", QString::fromLatin1(kDraft));
  // The held answer must be in place before `run` sends its request. The request then stays open
  // while the loading state is photographed, and `held.answer` completes it for the result
  // picture.
  auto held = rig.h.api.writeScript.hold();
  rig.scopes().writing->run("rewrite");
  rig.pump();
  ok &= shot("write_loading");
  held.answer(resultOf("Hi team, could we move the review to Thursday? I won't be able to make it on Wednesday "
                       "because of my trip. Sorry for the short notice."));
  // The answer has been given, but the waiting code and the page still need a turn of the event
  // loop before the result is on screen.
  rig.pump();
  ok &= shot("write_result");
  rig.call("writeScreen", "copyResult");
  // The result on the page was made from the draft without these last words, so the input no
  // longer matches it. Together with the copy just before, this puts the stale mark and the copied
  // state into one picture.
  setText(rig, "writeInput", QString::fromLatin1(kDraft) + " and thanks");
  ok &= shot("write_stale_copied");
  // The later states without the toast over them.
  if (QObject* toast = rig.root().findChild<QObject*>("writeToast")) QMetaObject::invokeMethod(toast, "close");

  // Scripted before the run, like the held answer above, so the request made by "shorter" meets
  // this error. It is dismissed after its picture so that the replies start from a page without
  // it.
  rig.h.api.writeScript.fail(
      SorvaneException(SorvaneErrorKind::network, "Sorvane can't reach the service. Check your connection."));
  rig.scopes().writing->run("shorter");
  rig.pump();
  ok &= shot("write_error");
  rig.writing->dismissError();

  rig.h.api.writeScript.answer(repliesOf({"Thursday works for me, see you then.",
                                          "No problem, I'll move it to Thursday at 10.",
                                          "Thanks for the heads-up. Safe travels!"}));
  rig.scopes().writing->run("reply");
  rig.pump();
  ok &= shot("write_replies");

  // Two states share one picture: what an "elevated" capture leaves on the page, and an overlong
  // input. The capture goes first, because `setText` then replaces whatever text the page holds
  // and the long input is sure to be in the shot.
  rig.desktopHost.sendShortcut(mailCapture("elevated"));
  setText(rig, "writeInput", QString(20'001, 'a'));
  ok &= shot("write_too_long_notice");

  // A capture with the status "captured" gives the page a source window. The rewrite has to follow
  // it, since `askReplace` below offers to put a result back where the text came from.
  rig.desktopHost.sendShortcut(mailCapture("captured"));
  rig.pump();
  rig.h.api.writeScript.answer(resultOf("Hi team, could we move the review to Thursday?"));
  rig.scopes().writing->run("rewrite");
  rig.pump();
  ok &= shot("write_source");
  rig.call("writeScreen", "askReplace");
  ok &= shot("write_replace_dialog");
  // The same window goes on to the Create page, and an open dialog would cover it.
  if (QObject* dialog = rig.root().findChild<QObject*>("replaceDialog")) QMetaObject::invokeMethod(dialog, "close");
  rig.pump();

  goTo(rig, "create");
  ok &= shot("create_email");
  setText(rig, "aboutInput", "my manager");
  setText(rig, "mainInput", "need monday off for a family event, report done before");
  // Holds the reply as for the Write page, so the loading state lasts until its picture is taken.
  auto creating = rig.h.api.writeScript.hold();
  rig.scopes().create->generate();
  rig.pump();
  ok &= shot("create_loading");
  creating.answer(resultOf("Subject: Day off on Monday\n\nHi Sam,\n\nI'd like to take Monday off for a family "
                           "event. I'll finish the report before I go.\n\nThanks,\nAda"));
  rig.pump();
  ok &= shot("create_email_result");

  // Pumping after the selection lets the page react to the new kind before `setText` looks up
  // "mainInput" and fills it.
  rig.scopes().create->select("proposal");
  rig.pump();
  setText(rig, "mainInput", "Looking for a Laravel developer to build a small online shop.");
  // The rig is still signed in; the signed-out error comes from the scripted reply alone, which is
  // enough to make the page show it.
  rig.h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::signedOut, "Sign in to Sorvane to use the writing tools."));
  rig.scopes().create->generate();
  rig.pump();
  ok &= shot("create_proposal_error");
  return ok;
}

// Uses two rigs in blocks of their own, because the plain page and the page full of warnings need
// different stores, and the first rig is gone before the second is built.
bool saveSettings(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  bool ok = true;
  {
    UiRig rig;
    rig.h.settings.setThemeMode(mode);
    rig.show(width, 800);
    goTo(rig, "settings");
    for (int part = 0; part < 4; ++part) {
      // The offsets are 0, 700, 1400 and 2100 in a window 800 px high, so neighbouring parts are
      // less than a window apart. An offset past the end is clamped, so on a short page the last
      // parts can show the same bottom stretch.
      scrollPage(rig, "settingsFrame", part * 700.0);
      ok &= save(rig, folder.filePath(
                          shotName((std::string("settings_") + std::to_string(part + 1)).c_str(), modeName, width)));
    }
  }
  {
    // Every warning at once: the storage problem (a file stands where the
    // settings folder belongs), a taken shortcut, a refused start-up
    // change; tone chips and the lively preview.
    sorvane::testing_support::TempDir blocked;
    // A path that runs through a regular file can't be opened, so saving "settings.json" below it
    // fails. The stream sits in its own braces to be closed before the store touches the path, and
    // the folder is declared before the rig so that it is removed after it.
    std::filesystem::path blocker = blocked.path() / "Sorvane";
    { std::ofstream(blocker) << "not a folder"; }
    UiRig rig(UiRigOptions{.stores = {.settings =
                                          [blocker](sorvane::EventLoop& loop) {
                                            return std::make_unique<sorvane::JsonFileSettingsStore>(
                                                blocker / "settings.json", loop);
                                          },
                                      .history = nullptr}});
    rig.h.settings.setThemeMode(mode);
    rig.h.settings.setAccentColor(AccentColor::purple);
    rig.h.settings.setPopupAction(WritingAction::adjustTone);
    rig.h.settings.setPopupTone(Tone::friendly);
    rig.h.settings.setButtonAnimation(ButtonAnimation::lively);
    // Both refusals are scripted before the window is shown and before the two settings below
    // change, so the host's first answer to each request is already the refusal.
    rig.desktopHost.answer("setShortcut", sorvane::testing_support::DesktopTestHost::Answer::result(false, "inUse"));
    rig.desktopHost.answer("setBackground", sorvane::testing_support::DesktopTestHost::Answer::result(false));
    rig.show(width, 800);
    rig.h.settings.setShortcutPreset(sorvane::ShortcutPreset::ctrlAltR);
    rig.h.settings.setStartWithWindows(false);
    // The warning about storage depends on a save having failed. Waiting for zero pending saves
    // makes sure the outcome is known before the page is opened.
    rig.pumpUntil([&] { return rig.h.settings.pendingSaves() == 0; });
    goTo(rig, "settings");
    rig.pump();
    ok &= save(rig, folder.filePath(shotName("settings_warnings_1", modeName, width)));
    // `y()` is relative to the section's parent, so it serves as a scroll offset while that parent
    // starts at the top of the content. If the section isn't found, the picture is taken at the
    // current position.
    QQuickItem* shortcut = rig.find("shortcutSection");
    if (shortcut) scrollPage(rig, "settingsFrame", shortcut->y());
    ok &= save(rig, folder.filePath(shotName("settings_warnings_2", modeName, width)));
    QQuickItem* background = rig.find("backgroundSection");
    if (background) scrollPage(rig, "settingsFrame", background->y());
    ok &= save(rig, folder.filePath(shotName("settings_warnings_3", modeName, width)));
  }
  return ok;
}

// The serial becomes the id, and the id is how a card is found later: entry 3 is "card-shot-3".
// The time needs an explicit cast because a clock with ticks finer than a microsecond doesn't
// convert implicitly. An entry without a tone leaves it empty.
HistoryEntry shotEntry(int serial, std::chrono::system_clock::time_point at, WritingAction action, std::string app,
                       std::string original, std::string result, HistoryOutcome outcome,
                       std::optional<Tone> tone = std::nullopt) {
  return HistoryEntry(HistoryEntry::Fields{.id = "shot-" + std::to_string(serial),
                                           .time = std::chrono::time_point_cast<std::chrono::microseconds>(at),
                                           .action = action,
                                           .tone = tone,
                                           .original = std::move(original),
                                           .result = std::move(result),
                                           .appName = std::move(app),
                                           .source = sorvane::HistorySource::write,
                                           .outcome = outcome});
}

// Times are relative to now, so the groups look alike whenever the tool runs: 26 and 30 hours ago
// fall on an earlier calendar day at any hour. Between them the first four entries cover all four
// outcomes named here, with and without an app, and texts short and long.
std::vector<HistoryEntry> shotHistory() {
  using std::chrono::hours;
  using std::chrono::minutes;
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries{
      shotEntry(1, now - minutes(5), WritingAction::fixGrammar, "Outlook", "hello, can you send me teh report tomorow",
                "Hello, could you send me the report tomorrow?", HistoryOutcome::accepted),
      shotEntry(2, now - minutes(42), WritingAction::adjustTone, "",
                "We need the numbers by Friday or the launch slips again, this is the third time.",
                "Could we have the numbers by Friday? That keeps the launch on track; it has slipped twice already, so "
                "this would really help the whole team.",
                HistoryOutcome::copied, Tone::friendly),
      shotEntry(3, now - hours(26), WritingAction::email, "",
                "Thank the venue for hosting our workshop and ask for the invoice",
                "Subject: Thank you for hosting our workshop\n\nDear Ms. Laine,\n\nThank you for hosting our "
                "workshop last Thursday. The room, the coffee and your help made the day easy for everyone. Could you "
                "send us the invoice for the booking? We would like to settle it this month.\n\nKind regards,\nSam",
                HistoryOutcome::suggested),
      shotEntry(4, now - hours(30), WritingAction::translate, "Slack", "Wir sehen uns morgen um zehn.",
                "See you tomorrow at ten.", HistoryOutcome::replaced),
  };
  // These make the list long enough to scroll. Serials 10 to 21 keep the ids apart from 1 to 4,
  // and the ages run from 960 to 971 hours, about 40 days, so the list stays ordered from newest
  // to oldest.
  for (int i = 0; i < 12; ++i) {
    entries.push_back(shotEntry(10 + i, now - hours(24 * 40 + i), WritingAction::rewrite, "",
                                "Draft number " + std::to_string(i), "Rewritten draft number " + std::to_string(i),
                                HistoryOutcome::suggested));
  }
  return entries;
}

bool saveHistory(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  bool ok = true;
  // Each picture gets its own rig, so a search, an expanded card or an open dialog can't leak into
  // the next one. `enabled` and `withEntries` are separate because history can be off while old
  // entries remain.
  auto shoot = [&](const char* name, bool enabled, bool withEntries, const std::function<void(UiRig&)>& act) {
    UiRig rig;
    rig.h.settings.setThemeMode(mode);
    rig.h.settings.setHistoryEnabled(enabled);
    // The entries go into the store before the window is shown, so that the page's own load finds
    // them.
    if (withEntries) sorvane::spawn(rig.h.historyStore.save(shotHistory()));
    rig.show(width, 800);
    goTo(rig, "history");
    rig.pumpUntil([&] { return rig.h.history.loaded(); });
    rig.pump();
    // An empty `std::function` throws when called, and the plain states pass null here.
    if (act) act(rig);
    ok &= save(rig, folder.filePath(shotName(name, modeName, width)));
  };
  shoot("history_entries", true, true, nullptr);
  shoot("history_expanded", true, true, [](UiRig& rig) {
    QQuickItem* card = rig.find("card-shot-3");
    QQuickItem* frame = rig.find("historyFrame");
    if (!card || !frame) return;
    // The content item is what moves when the frame scrolls, so a position mapped to it doesn't
    // depend on the current offset. Subtracting 200 leaves room above the card: at 900 the page
    // scrolls to 700, and near the top the result is clamped to 0.
    auto* content = frame->property("contentItem").value<QQuickItem*>();
    scrollPage(rig, "historyFrame", card->mapToItem(content, QPointF(0, 0)).y() - 200);
    rig.click("card-shot-3");
  });
  // Far beyond the content, so the clamp in `scrollPage` turns it into the bottom of the page.
  shoot("history_more", true, true, [](UiRig& rig) { scrollPage(rig, "historyFrame", 100000); });
  // Entry 3 contains "invoice", but no entry text contains "2019", so the phrase as a whole
  // matches none of them.
  shoot("history_no_match", true, true,
        [](UiRig& rig) { rig.call("historyScreen", "setSearch", QStringLiteral("invoice 2019")); });
  shoot("history_off_with_entries", false, true, nullptr);
  shoot("history_empty_on", true, false, nullptr);
  shoot("history_empty_off", false, false, nullptr);
  shoot("history_turn_off_dialog", true, true, [](UiRig& rig) { rig.call("historyScreen", "switchHistory", false); });
  shoot("history_clear_dialog", true, true, [](UiRig& rig) {
    scrollPage(rig, "historyFrame", 200);
    rig.click("clearAll");
  });
  {
    UiRig rig;
    rig.h.settings.setThemeMode(mode);
    // `shoot` waits until history is loaded and so can't show this state. The gate goes up before
    // the page is opened, which keeps the load pending for the picture.
    rig.h.gateHistoryLoad();
    rig.show(width, 800);
    goTo(rig, "history");
    ok &= save(rig, folder.filePath(shotName("history_loading", modeName, width)));
    // Lets the load finish while the rig still exists, so nothing is left waiting when it is
    // destroyed.
    rig.h.historyStore.open();
    rig.pump();
  }
  return ok;
}

// An updater for pictures: it may install a release from the service's
// origin, and its download either stops at 42 % or fails its check.
Task<std::filesystem::path> heldDownload(std::shared_ptr<Completer<void>> never, DownloadProgress onProgress,
                                         bool fail) {
  // Thrown inside a coroutine, so the exception goes into the task and reaches the code that
  // awaits the download, not the caller of `download`.
  if (fail) {
    throw UpdateException(
        "The downloaded file didn't pass the safety check, so it wasn't installed. Please try again later.");
  }
  onProgress(0.42);
  // Stays here until `release()` completes the future. The empty path after it is no real file; it
  // merely lets the coroutine end.
  co_await never->future();
  co_return std::filesystem::path();
}
Task<void> nothingToDo() { co_return; }

// Accepts each release, and neither installs nor cleans up anything, so the pictures leave the
// machine alone. The cancel token is ignored: cancelling the update does not end a held download,
// and `release()` has to be called as well.
class PictureUpdater final : public AppUpdater {
 public:
  explicit PictureUpdater(bool failing) : failing_(failing) {}
  bool canInstall(const AppRelease&) const override { return true; }
  Task<std::filesystem::path> download(AppRelease, std::shared_ptr<CancelToken>, DownloadProgress onProgress) override {
    return heldDownload(never_, std::move(onProgress), failing_);
  }
  Task<void> install(std::filesystem::path) override { return nothingToDo(); }
  Task<void> cleanUp() override { return nothingToDo(); }
  // Ends a held download, so that nothing is left waiting when the picture
  // has been taken.
  void release() { never_->complete(); }

 private:
  bool failing_;
  // Shared with the coroutine, which takes its own copy of the pointer, so the completer outlives
  // whichever of the two ends first.
  std::shared_ptr<Completer<void>> never_ = std::make_shared<Completer<void>>();
};

bool saveUpdate(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  bool ok = true;
  // `state` is -1 for the notice alone, 0 for the open dialog, 1 for a held download and 2 for a
  // failing one. With `known` false the check finds no release, which gives the up-to-date dialog.
  auto shoot = [&](const char* name, bool known, int state) {
    // Declared before the rig, which uses it, so that it is destroyed after the rig.
    PictureUpdater updater(state == 2);
    UiRig rig;
    rig.h.settings.setThemeMode(mode);
    rig.useUpdater(updater);
    if (known) {
      // The size is 15 x 1024 x 1024 bytes. The checksum has the 64 hex digits of a SHA-256 but
      // belongs to no file, which is enough because `PictureUpdater` compares nothing.
      rig.h.api.latestReleaseScript.answer(
          AppRelease{.version = "1.3.0",
                     .url = *Uri::parse("http://127.0.0.1:8765/downloads/Sorvane-Setup-1.3.0.exe"),
                     .notes = "Faster suggestions in the popup.\nThe History page finds entries by app name.\nFixes a "
                              "shortcut that stayed registered after quitting.",
                     .size = 15728640,
                     .sha256 = std::string(64, 'a')});
    } else {
      rig.h.api.latestReleaseScript.answer(std::nullopt);
    }
    rig.show(width, 800);
    sorvane::spawn(rig.update->check());
    rig.pump();
    // The notice is photographed without opening the dialog. No download has started, so there is
    // nothing to cancel or release.
    if (state < 0) {
      ok &= save(rig, folder.filePath(shotName(name, modeName, width)));
      return;
    }
    rig.call("appShell", "openUpdateDialog");
    // Covers 1 and 2 alike: both start the install, and the updater built above decides whether it
    // hangs at its progress or fails.
    if (state >= 1) {
      sorvane::spawn(rig.update->install());
      rig.pump();
    }
    ok &= save(rig, folder.filePath(shotName(name, modeName, width)));
    // Cancelling comes first, so the empty path that `release()` sets free reaches an update
    // already cancelled. The last pump lets the coroutine run to its end before the rig and the
    // updater go.
    rig.update->cancel();
    updater.release();
    rig.pump();
  };
  shoot("update_notice", true, -1);
  shoot("update_dialog", true, 0);
  shoot("update_downloading", true, 1);
  shoot("update_error", true, 2);
  shoot("update_up_to_date", false, 0);
  return ok;
}

}  // namespace

// Exits with 2 for wrong arguments, 1 when the folder, the gallery or at least one picture failed,
// and 0 when everything was saved.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Qt needs its application object before a window can exist, so this precedes the first rig.
  sorvane::testing_support::ensureGuiApplication();
  QDir folder(QString::fromLocal8Bit(argv[1]));
  // `mkpath(".")` creates the folder itself with any missing parents, and also succeeds when it
  // already exists.
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "could not create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const char* modeName = mode == ThemeMode::light ? "light" : "dark";
    for (int width : {500, 1200}) {
      UiRig rig;
      rig.h.settings.setThemeMode(mode);
      rig.show(width, 800);
      ok &= save(rig, folder.filePath(QStringLiteral("shell_%1_%2.png").arg(modeName).arg(width)));

      QQmlComponent component(&rig.engine(), QUrl("qrc:/qt/qml/Sorvane/controls/ControlsGallery.qml"));
      // Created in the context of the shell's root, so the gallery sees the same context
      // properties. It has no owner on the QML side, hence the `unique_ptr`.
      std::unique_ptr<QObject> gallery(component.create(qmlContext(&rig.root())));
      auto* item = qobject_cast<QQuickItem*>(gallery.get());
      // Null both when the component failed to load and when its root is not a visual item. Unlike
      // a failed picture, this ends the run at once.
      if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
      }
      // A visual parent places the gallery in the window but doesn't own it. It gets the window's
      // size by hand, and the raised z lays it over the shell.
      item->setParentItem(&rig.root());
      item->setSize(QSizeF(width, 800));
      item->setZ(10);
      ok &= save(rig, folder.filePath(QStringLiteral("controls_%1_%2.png").arg(modeName).arg(width)));
      gallery.reset();
      ok &= saveScreens(folder, mode, modeName, width, true);
      ok &= saveScreens(folder, mode, modeName, width, false);
      ok &= saveOnboarding(folder, mode, modeName, width);
      ok &= saveWriteAndCreate(folder, mode, modeName, width);
      ok &= saveSettings(folder, mode, modeName, width);
      ok &= saveHistory(folder, mode, modeName, width);
      ok &= saveUpdate(folder, mode, modeName, width);
    }
  }
  return ok ? 0 : 1;
}
