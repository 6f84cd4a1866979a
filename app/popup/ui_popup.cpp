/*
 * Adapts the popup controller to QML. The getters keep no copies: they read the controller, its
 * writing state, the account or the settings when called, and convert to Qt types. Changes from
 * all of these arrive as one changed() signal, after which QML reads again. Calls from the card go
 * the other way: each spawns a task and returns without waiting, so an outcome shows up only
 * through a later changed().
 */
#include "app/popup/ui_popup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/popup/popup_controller.h"
#include "app/services/writing_catalog.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/ui/ui_text.h"
#include "base/secure_buffer.h"
#include "base/task.h"

namespace sorvane {

namespace {

using namespace ui_text;

// The switch has no default, so a compiler can warn when a status is added; the empty string after
// it is reached only by a value outside the enum.
QString accountStatusName(AccountStatus status) {
  switch (status) {
    case AccountStatus::loading:
      return QStringLiteral("loading");
    case AccountStatus::signedOut:
      return QStringLiteral("signedOut");
    case AccountStatus::signingIn:
      return QStringLiteral("signingIn");
    case AccountStatus::signedIn:
      return QStringLiteral("signedIn");
  }
  return {};
}

QVariantList toolsOf(std::initializer_list<WritingAction> tools) {
  QVariantList list;
  for (WritingAction tool : tools) {
    // `name` is the key run() parses back into a WritingAction; the other two are display text.
    list.append(QVariantMap{
        {"name", nameOf(tool)}, {"shortLabel", text(shortLabel(tool))}, {"description", text(description(tool))}});
  }
  return list;
}

}  // namespace

UiPopup::UiPopup(PopupController& controller) : controller_(controller) {
  controllerChanges_ = controller_.addListener([this] { Q_EMIT changed(); });
  // The controller forwards changes of the writing state and the account but not of the settings,
  // so without this subscription a new theme, accent or language would not reach the card by
  // itself.
  settingsChanges_ = controller_.settings().addListener([this] { Q_EMIT changed(); });
}

UiPopup::~UiPopup() = default;

bool UiPopup::hasRequest() const { return controller_.request().has_value(); }
// A double because that is QML's number type; it counts exactly up to 2^53.
double UiPopup::openCount() const { return static_cast<double>(controller_.openCount()); }
QString UiPopup::requestStatus() const {
  return controller_.request() ? nameOf(controller_.request()->status) : QString();
}
QString UiPopup::appName() const {
  return controller_.request() ? text(std::string_view(controller_.request()->appName)) : QString();
}
bool UiPopup::selection() const { return controller_.request() && controller_.request()->selection; }
bool UiPopup::viaShortcut() const { return controller_.request() && controller_.request()->viaShortcut; }
bool UiPopup::review() const { return controller_.review(); }
bool UiPopup::accepting() const { return controller_.accepting(); }
QString UiPopup::message() const { return text(controller_.message()); }
QString UiPopup::action() const { return nameOf(controller_.action()); }
bool UiPopup::canAccept() const { return controller_.canAccept(); }
bool UiPopup::unchanged() const { return controller_.unchanged(); }

QString UiPopup::accountStatus() const { return accountStatusName(controller_.account().status()); }
QString UiPopup::signInNotice() const { return text(controller_.account().error()); }

QString UiPopup::writingStatus() const { return nameOf(controller_.writing().status()); }
QString UiPopup::tone() const { return nameOf(controller_.writing().tone()); }
QString UiPopup::inputText() const { return text(std::string_view(controller_.writing().input().text)); }
bool UiPopup::hasResult() const { return controller_.writing().result().has_value(); }
QString UiPopup::result() const { return text(controller_.writing().result()); }
QStringList UiPopup::replies() const {
  QStringList list;
  for (const std::string& reply : controller_.writing().replies()) list.append(text(std::string_view(reply)));
  return list;
}
QString UiPopup::error() const {
  const std::optional<SorvaneException>& failure = controller_.writing().error();
  return failure ? text(std::string_view(failure->message())) : QString();
}
QString UiPopup::errorKind() const {
  const std::optional<SorvaneException>& failure = controller_.writing().error();
  return failure ? nameOf(failure->kind()) : QString();
}
QString UiPopup::blockedReason() const {
  std::optional<std::string_view> reason = controller_.writing().blockedReason();
  return reason ? text(*reason) : QString();
}
QString UiPopup::workingText() const {
  const WritingController& writing = controller_.writing();
  // The tool comes from the controller, which falls back to the opening's default before a first
  // run; tone and language come from the writing state.
  return text(
      std::string_view(working(controller_.action(), {.tone = writing.tone(), .language = writing.language()})));
}

// The theme's mode is the position of the settings' member, as the main
// window's settings adapter hands it to the same theme.
int UiPopup::themeMode() const { return static_cast<int>(controller_.settings().themeMode()); }
// The cast keeps the 32 bits but can turn the number negative: opaque blue, 0xFF0000FF, becomes
// -16776961. The reader has to treat it as a bit pattern, not as a magnitude.
int UiPopup::accentArgb() const { return static_cast<int>(color(controller_.settings().accentColor())); }
QString UiPopup::shortcutLabel() const { return text(label(controller_.settings().shortcutPreset())); }
QString UiPopup::translateLanguage() const {
  return text(std::string_view(controller_.settings().translateLanguage()));
}
QStringList UiPopup::languages() const {
  QStringList list;
  for (std::string_view language : writingLanguages) list.append(text(language));
  const std::string& chosen = controller_.settings().translateLanguage();
  // The stored language need not be one of the built-in ones, since run() passes on whatever
  // string it gets. Appending it last keeps the current choice in the list. The comparison is
  // exact, so a spelling that differs only in case becomes an entry of its own.
  if (std::find(writingLanguages.begin(), writingLanguages.end(), chosen) == writingLanguages.end()) {
    list.append(text(std::string_view(chosen)));
  }
  return list;
}

QVariantList UiPopup::firstRowTools() const {
  return toolsOf({WritingAction::fixGrammar, WritingAction::rewrite, WritingAction::adjustTone});
}
// These two rows name their tools by hand, so a new WritingAction appears on the card only once it
// is added to one of them; tones() walks the enum and picks up new members by itself.
QVariantList UiPopup::secondRowTools() const {
  return toolsOf({WritingAction::shorter, WritingAction::longer, WritingAction::simpler, WritingAction::translate,
                  WritingAction::reply, WritingAction::summarize, WritingAction::smartReply});
}
QVariantList UiPopup::tones() const {
  QVariantList list;
  for (Tone tone : allMembers<Tone>()) list.append(QVariantMap{{"name", nameOf(tone)}, {"label", text(label(tone))}});
  return list;
}

// An empty string means "not given": an empty `language` leaves the translation language alone,
// and an empty `tone` keeps the current one. An unknown tool or tone name drops the whole call
// before the controller is touched, so no part of the request takes effect.
void UiPopup::run(const QString& tool, const QString& about, const QString& language, const QString& tone) {
  std::optional<WritingAction> action = fromName<WritingAction>(tool);
  if (!action) return;
  std::optional<Tone> chosenTone;
  if (!tone.isEmpty()) {
    chosenTone = fromName<Tone>(tone);
    if (!chosenTone) return;
  }
  std::optional<std::string> chosenAbout;
  if (!about.isEmpty()) chosenAbout = utf8(about);
  std::optional<std::string> chosenLanguage;
  if (!language.isEmpty()) chosenLanguage = utf8(language);
  spawn(controller_.run(*action, std::move(chosenAbout), std::move(chosenLanguage), chosenTone));
}

void UiPopup::retry() { spawn(controller_.retry()); }
void UiPopup::accept() { spawn(controller_.accept()); }

void UiPopup::copy(const QString& value) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
  // From here on, closing the card records the suggestion as copied instead of dismissed.
  controller_.markCopied();
}

// This call and the two below clear the request before spawn() gets its task, because the
// controller's methods do that work directly and return only the bridge's task. QML therefore sees
// changed() and hasRequest() false while its own call is still running.
void UiPopup::dismiss() { spawn(controller_.dismiss()); }
void UiPopup::openSettings() { spawn(controller_.openSettings()); }
void UiPopup::openInTolvik() { spawn(controller_.openInTolvik()); }
// Sizing goes straight to the bridge: the controller keeps no height, so neither call changes its
// state or causes a changed().
void UiPopup::show(double height, bool dark) { spawn(controller_.bridge().show(height, dark)); }
void UiPopup::resize(double height) { spawn(controller_.bridge().resize(height)); }

}  // namespace sorvane
