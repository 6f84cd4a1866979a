#pragma once

// Thin QML faces of the settings, the services and the six controllers.
// Each shows its object's state as read-only properties that share one
// `changed` signal, re-emitted whenever the object notifies, and forwards
// its invokables; enumerations cross as their member names. No decision of
// the controllers is repeated here. Loop (GUI) thread only; each adapter
// must be destroyed before the object it wraps.

#include <QtQml/qqml.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <string>

#include "base/json.h"
#include "base/notifier.h"

namespace sorvane {

class AccountController;
class AppSettings;
class CreateController;
class DesktopController;
class HistoryController;
class UpdateController;
class WritingController;
struct AppServices;

// A JSON value as QML sees it: objects as maps, arrays as lists.
QVariant variantOfJson(const Json& value);

// Keeps `changed` in step with one notifier.
class UiAdapter : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
 public:
  explicit UiAdapter(Notifier* source);

 Q_SIGNALS:
  void changed();

 private:
  Subscription subscription_;
};

// The process's services as far as screens use them.
class UiServices final : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
 public:
  explicit UiServices(AppServices& services);

  QString appVersion() const;
  // Hands an http or https page to the browser; anything else is refused
  // by the browser service itself.
  Q_INVOKABLE void openUrl(const QString& url);
  // Colours as ARGB; sent to the host only when it has a desktop channel.
  Q_INVOKABLE void setTitleBar(int backgroundArgb, bool dark, int textArgb);
  // Asks the host for the applications with open windows; the answer comes
  // through `runningAppsListed` with the number returned here, so a caller
  // can tell its latest request from older ones. A host without the
  // desktop channel, or one that fails, answers an empty list.
  Q_INVOKABLE int listRunningApps();

 Q_SIGNALS:
  // `apps`: {name, executable} maps in the host's order.
  void runningAppsListed(int request, const QVariantList& apps);

 private:
  AppServices& services_;
  int lastRunningAppsRequest_ = 0;
};

class UiAccount final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString computerName READ computerName NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(QString signInUrl READ signInUrl NOTIFY changed)
  Q_PROPERTY(QString dashboardUrl READ dashboardUrl NOTIFY changed)
  // The profile's trimmed name, else its e-mail; "Signed in" before a
  // profile arrives. `initial`: its first grapheme upper-cased, "?" if none.
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString initial READ initial NOTIFY changed)
 public:
  explicit UiAccount(AccountController& account);

  QString status() const;
  bool signedIn() const;
  bool hasAccount() const;
  QString name() const;
  QString email() const;
  QString computerName() const;
  QString error() const;
  bool refreshing() const;
  QString signInUrl() const;
  QString dashboardUrl() const;
  QString displayName() const;
  QString initial() const;

  // `signInEnded` follows once the attempt is over, whatever its outcome.
  Q_INVOKABLE void signIn();
  Q_INVOKABLE void cancelSignIn();
  Q_INVOKABLE void reopenSignInPage();
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openDashboard();

 Q_SIGNALS:
  void signInEnded();

 private:
  AccountController& account_;
};

class UiUpdate final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool hasRelease READ hasRelease NOTIFY changed)
  Q_PROPERTY(QString releaseVersion READ releaseVersion NOTIFY changed)
  Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed)
  // Bytes; -1 when the release does not say.
  Q_PROPERTY(double releaseSize READ releaseSize NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool postponed READ postponed NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(bool justUpdated READ justUpdated NOTIFY changed)
  Q_PROPERTY(bool installsItself READ installsItself NOTIFY changed)
 public:
  explicit UiUpdate(UpdateController& update);

  QString currentVersion() const;
  QString status() const;
  bool hasRelease() const;
  QString releaseVersion() const;
  QString releaseNotes() const;
  double releaseSize() const;
  double progress() const;
  QString error() const;
  bool postponed() const;
  bool checking() const;
  bool justUpdated() const;
  bool installsItself() const;

  Q_INVOKABLE void check();
  Q_INVOKABLE bool takeJustUpdated();
  Q_INVOKABLE void install();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void postpone();
  Q_INVOKABLE void openInBrowser();

 private:
  UpdateController& update_;
};

class UiHistory final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // Each entry in its JSON form.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
 public:
  explicit UiHistory(HistoryController& history);

  bool enabled() const;
  bool loaded() const;
  QString error() const;
  QVariantList entries() const;

  HistoryController& controller() const { return history_; }

  // Starts the one load; later calls wait for the same.
  Q_INVOKABLE void load();
  Q_INVOKABLE QVariantList search(const QString& query) const;
  // The entry with `id` in its JSON form, or an empty map.
  Q_INVOKABLE QVariantMap entry(const QString& id) const;
  Q_INVOKABLE void setOutcome(const QString& id, const QString& outcome);
  Q_INVOKABLE void deleteEntry(const QString& id);
  Q_INVOKABLE void clear();

 private:
  HistoryController& history_;
};

class UiWriting final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString action READ action NOTIFY changed)
  Q_PROPERTY(QString tone READ tone NOTIFY changed)
  Q_PROPERTY(QString inputText READ inputText NOTIFY changed)
  Q_PROPERTY(QString result READ result NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
  Q_PROPERTY(bool resultIsStale READ resultIsStale NOTIFY changed)
  Q_PROPERTY(QStringList replies READ replies NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString errorKind READ errorKind NOTIFY changed)
  Q_PROPERTY(QString sourceName READ sourceName NOTIFY changed)
  Q_PROPERTY(QString resultSource READ resultSource NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString language READ language NOTIFY changed)
  Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY changed)
  // The edit tools in order, each {name, label, shortLabel, description, icon}.
  Q_PROPERTY(QVariantList tools READ tools CONSTANT)
  // The tones in order, each {name, label}.
  Q_PROPERTY(QVariantList tones READ tones CONSTANT)
  // The 27 output languages in order.
  Q_PROPERTY(QStringList languages READ languages CONSTANT)
  // What the running tool is doing ("Rewriting your text…"), with the
  // current tone and translation language; "Working…" before any tool.
  Q_PROPERTY(QString workingText READ workingText NOTIFY changed)
  // The text came from an application window (the host may still refuse to
  // paste there; the desktop adapter knows).
  Q_PROPERTY(bool sourceHasWindow READ sourceHasWindow NOTIFY changed)
 public:
  // `settings` holds the translation language; changes of either notify.
  UiWriting(WritingController& writing, AppSettings& settings);
  ~UiWriting() override;

  QString status() const;
  QString action() const;
  QString tone() const;
  QString inputText() const;
  QString result() const;
  bool hasResult() const;
  bool resultIsStale() const;
  QStringList replies() const;
  QString error() const;
  QString errorKind() const;
  QString sourceName() const;
  QString resultSource() const;
  bool running() const;
  QString language() const;
  QString blockedReason() const;
  QVariantList tools() const;
  QVariantList tones() const;
  QStringList languages() const;
  QString workingText() const;
  bool sourceHasWindow() const;

  // `about` empty: none.
  Q_INVOKABLE void run(const QString& tool, const QString& about = {});
  // Stores the translation language setting; blank is ignored.
  Q_INVOKABLE void setLanguage(const QString& language);
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void load(const QString& text);
  // Positions in UTF-16 code units, as QML's text fields count them.
  Q_INVOKABLE void setInput(const QString& text, int selectionStart, int selectionEnd);
  Q_INVOKABLE void setTone(const QString& name);
  Q_INVOKABLE void discardResult();
  Q_INVOKABLE void useResult();
  Q_INVOKABLE void markOutcome(const QString& outcome);
  Q_INVOKABLE void dismissError();
  Q_INVOKABLE void clearSource();
  // An entry in its JSON form, as `UiHistory.entries` gives it.
  Q_INVOKABLE void restore(const QVariantMap& entry);

 private:
  WritingController& writing_;
  AppSettings& settings_;
  Subscription settingsSubscription_;
  // The input as the field last gave it, so that reading it back while the
  // user types needs no conversion of the whole text.
  mutable QString inputCache_;
  mutable std::string inputCacheUtf8_;
};

class UiCreate final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString selected READ selected NOTIFY changed)
  // The create tools in order, each {name, label, shortLabel, description, icon}.
  Q_PROPERTY(QVariantList tools READ tools CONSTANT)
  // The selected tool's form: {action, text, about, tone, length, format,
  // platform, language, status, result, error, errorKind, chars, hasResult,
  // generation, workingText, platforms}; absent optional values are empty
  // texts; `platforms` are the tool's {name, label} in order.
  Q_PROPERTY(QVariantMap form READ form NOTIFY changed)
  // The option menus' entries in order: tones, lengths and summary formats
  // as {name, label}, the 27 languages as names.
  Q_PROPERTY(QVariantList tones READ tones CONSTANT)
  Q_PROPERTY(QVariantList lengths READ lengths CONSTANT)
  Q_PROPERTY(QVariantList formats READ formats CONSTANT)
  Q_PROPERTY(QStringList languages READ languages CONSTANT)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY changed)
 public:
  explicit UiCreate(CreateController& create);

  QString selected() const;
  QVariantList tools() const;
  QVariantMap form() const;
  bool running() const;
  QString blockedReason() const;
  QVariantList tones() const;
  QVariantList lengths() const;
  QVariantList formats() const;
  QStringList languages() const;

  Q_INVOKABLE QVariantMap formOf(const QString& tool) const;
  Q_INVOKABLE void select(const QString& tool);
  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void setAbout(const QString& about);
  // An empty name chooses "Natural" (tone) or the input's language.
  Q_INVOKABLE void setTone(const QString& name);
  Q_INVOKABLE void setLanguage(const QString& language);
  Q_INVOKABLE void setLength(const QString& name);
  Q_INVOKABLE void setFormat(const QString& name);
  Q_INVOKABLE void setPlatform(const QString& name);
  Q_INVOKABLE void generate();
  Q_INVOKABLE void revise(const QString& change, const QString& tone = {});
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void dismissError();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void markCopied();
  // An entry in its JSON form, as `UiHistory.entry` gives it.
  Q_INVOKABLE void restore(const QVariantMap& entry);

 private:
  CreateController& create_;
};

class UiDesktop final : public UiAdapter {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString registration READ registration NOTIFY changed)
  Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
  Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY changed)
  Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY changed)
  // The app the notice offers to allow, {name, executable}, or empty.
  Q_PROPERTY(QVariantMap allowCandidate READ allowCandidate NOTIFY changed)
  // Counters as numbers: exact far beyond any count of events.
  Q_PROPERTY(double noticeSerial READ noticeSerial NOTIFY changed)
  Q_PROPERTY(double settingsRequestSerial READ settingsRequestSerial NOTIFY changed)
  Q_PROPERTY(bool startupFailed READ startupFailed NOTIFY changed)
  Q_PROPERTY(QString shortcutProblem READ shortcutProblem NOTIFY changed)
  // "Replace in …" can be offered: the Write page's text came from a window
  // the host can paste into.
  Q_PROPERTY(bool canReplace READ canReplace NOTIFY changed)
  // The notice's candidate may be allowed: it has one and the work scope is
  // the selected apps.
  Q_PROPERTY(bool offersAllow READ offersAllow NOTIFY changed)
  // The shortcut is switched on and the host registered it.
  Q_PROPERTY(bool shortcutWorks READ shortcutWorks NOTIFY changed)
  Q_PROPERTY(bool worksEverywhere READ worksEverywhere NOTIFY changed)
  Q_PROPERTY(QString shortcutLabel READ shortcutLabel NOTIFY changed)
 public:
  // Also re-emits `changed` when the settings the controller reads change.
  UiDesktop(DesktopController& desktop, AppSettings& settings);

  QString registration() const;
  bool hasNotice() const;
  QString noticeMessage() const;
  bool noticeIsError() const;
  QVariantMap allowCandidate() const;
  double noticeSerial() const;
  double settingsRequestSerial() const;
  bool startupFailed() const;
  QString shortcutProblem() const;
  bool canReplace() const;
  bool offersAllow() const;
  bool shortcutWorks() const;
  bool worksEverywhere() const;
  QString shortcutLabel() const;

  Q_INVOKABLE void dismissNotice();
  // Allows the notice's candidate app; nothing without one.
  Q_INVOKABLE void allowCandidateApp();
  // The outcome's member name arrives through `replaced`.
  Q_INVOKABLE void replaceInSource(const QString& text);

 Q_SIGNALS:
  // `outcome` empty: nothing was tried (no source, or the module ended).
  void replaced(const QString& outcome);

 private:
  DesktopController& desktop_;
  Subscription settingsSubscription_;
};

}  // namespace sorvane
