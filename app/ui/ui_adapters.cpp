/*
 * Turns controller state into Qt values and string-named UI requests into controller calls. Apart
 * from UiServices, the adapters here hold a reference to a controller, read it afresh in their
 * getters, and re-emit its notifications as changed(); UiWriting and UiDesktop also relay changes
 * of the settings. Text crosses the boundary through text() and utf8(), and enums travel as names,
 * with unknown names dropped before they reach a controller. Asynchronous work is handed to
 * spawn(), and its result, where one is reported, comes back as a signal sent through a QPointer,
 * since the adapter may be destroyed meanwhile. The referenced controllers must outlive any call
 * on their adapter.
 */
#include "app/ui/ui_adapters.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/app_info.h"
#include "app/services/uri.h"
#include "app/state/account_controller.h"
#include "app/state/app_services.h"
#include "app/state/app_settings.h"
#include "app/state/create_controller.h"
#include "app/state/desktop_controller.h"
#include "app/state/history_controller.h"
#include "app/state/update_controller.h"
#include "app/state/writing_controller.h"
#include "app/ui/ui_text.h"
#include "base/secure_buffer.h"
#include "base/task.h"

namespace sorvane {

namespace {

using namespace ui_text;

// Keeps the order of the input. The keys "name" and "executable" are what the UI reads, and
// allowCandidate() builds its map with the same two.
QVariantList appsOf(const std::vector<TargetApp>& apps) {
  QVariantList list;
  for (const TargetApp& app : apps) {
    list.append(QVariantMap{{"name", text(app.name())}, {"executable", text(app.executable())}});
  }
  return list;
}

// Goes through each entry's JSON form, so the keys the UI sees are those of toJson(). entryOf()
// reads the same shape when the UI hands an entry back for restoring.
QVariantList entriesOf(const std::vector<HistoryEntry>& entries) {
  QVariantList list;
  for (const HistoryEntry& entry : entries) list.append(variantOfJson(entry.toJson()));
  return list;
}

// The names are spelled out by hand instead of coming from nameOf(), so a new status needs a case
// here as well. A value outside the listed cases falls through to a null QString.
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

QString updateStatusName(UpdateStatus status) {
  switch (status) {
    case UpdateStatus::none:
      return QStringLiteral("none");
    case UpdateStatus::available:
      return QStringLiteral("available");
    case UpdateStatus::downloading:
      return QStringLiteral("downloading");
    case UpdateStatus::installing:
      return QStringLiteral("installing");
  }
  return {};
}

// These strings are what registration() exposes, so changing one also changes what the UI must
// compare against. The enumerator can be renamed without affecting them.
QString registrationName(ShortcutRegistration registration) {
  switch (registration) {
    case ShortcutRegistration::disabled:
      return QStringLiteral("disabled");
    case ShortcutRegistration::ok:
      return QStringLiteral("ok");
    case ShortcutRegistration::inUse:
      return QStringLiteral("inUse");
    case ShortcutRegistration::failed:
      return QStringLiteral("failed");
    case ShortcutRegistration::unavailable:
      return QStringLiteral("unavailable");
  }
  return {};
}

template <class E>
QString optionalName(const std::optional<E>& value) {
  // An unset value becomes an empty string, which lets the UI test for "nothing chosen" without a
  // separate flag.
  return value ? nameOf(*value) : QString();
}

// Every member of E in declaration order as {name, label}.
template <class E>
QVariantList namedLabels() {
  QVariantList list;
  // E needs both an EnumTable specialisation and a label() overload. A member added to the table
  // then appears in the UI list without any change here.
  for (const auto& entry : EnumTable<E>::entries) {
    list.append(QVariantMap{{"name", text(entry.name)}, {"label", text(label(entry.member))}});
  }
  return list;
}
QVariantList toneList() { return namedLabels<Tone>(); }
QStringList languageList() {
  QStringList list;
  // The order of writingLanguages is the order offered, and both the write page and the create
  // page use this list.
  for (std::string_view language : writingLanguages) list.append(text(language));
  return list;
}

}  // namespace

// Converts recursively, so nested objects become nested QVariantMaps and arrays become
// QVariantLists. Object keys come out sorted, because QVariantMap orders by key whatever the
// source order was.
QVariant variantOfJson(const Json& value) {
  if (value.is_object()) {
    QVariantMap map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(text(it.key()), variantOfJson(it.value()));
    return map;
  }
  if (value.is_array()) {
    QVariantList list;
    for (const Json& item : value) list.append(variantOfJson(item));
    return list;
  }
  if (value.is_string()) return text(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>();
  // Must come before the general number test, which also accepts integers. With this order 3
  // arrives as a qint64 and 3.5 as a double; swapped, both would be doubles.
  if (value.is_number_integer()) return QVariant::fromValue(value.get<qint64>());
  if (value.is_number()) return value.get<double>();
  // JSON null, like any kind not matched above, becomes an invalid QVariant, while its key or list
  // position is kept by the caller.
  return {};
}

UiAdapter::UiAdapter(Notifier* source) {
  // The notifier goes quiet for good on disposal, so the subscription never
  // calls into an adapter about a dead controller.
  if (source) subscription_ = source->addListener([this] { Q_EMIT changed(); });
}

// ---- services

UiServices::UiServices(AppServices& services) : services_(services) {}

QString UiServices::appVersion() const { return text(sorvane::appVersion); }

// Text that does not parse as a Uri is dropped silently, as is the request when the host has
// supplied no openUrl function. The function is therefore only ever called with a parsed Uri.
void UiServices::openUrl(const QString& url) {
  std::optional<Uri> uri = Uri::parse(utf8(url));
  if (!uri || !services_.openUrl) return;
  spawn(services_.openUrl(*uri));
}

// Colours arrive as signed ints because that is what the signature can carry. The cast keeps the
// bit pattern: opaque black comes in as -16777216 and goes out as 0xFF000000. Without a desktop
// service the call does nothing.
void UiServices::setTitleBar(int backgroundArgb, bool dark, int textArgb) {
  if (!services_.desktop) return;
  spawn(services_.desktop->setTitleBar(static_cast<std::uint32_t>(backgroundArgb), dark,
                                       static_cast<std::uint32_t>(textArgb)));
}

namespace {
// Takes the listing task and the adapter pointer by value so that both live in the coroutine frame
// across the suspension. The request number is passed through untouched, letting the receiver
// match an answer to its question and ignore an older one.
Task<void> reportRunningApps(Task<std::vector<TargetApp>> listing, int request, QPointer<UiServices> adapter) {
  std::vector<TargetApp> apps;
  try {
    apps = co_await listing;
  } catch (const std::exception&) {
    // A host that fails the request has nothing to offer; the dialog then
    // shows its empty state instead of waiting for ever.
  }
  // The check belongs after the await, because the adapter can be destroyed while the listing is
  // pending. After a failure apps is still empty, so the signal carries an empty list.
  if (adapter) Q_EMIT adapter->runningAppsListed(request, appsOf(apps));
}
}  // namespace

// Returns the number that the later runningAppsListed signal will carry. Numbers rise by one per
// call, so two overlapping requests, say 4 and 5, can be told apart even if 5 is answered first.
int UiServices::listRunningApps() {
  int request = ++lastRunningAppsRequest_;
  if (!services_.desktop) {
    QPointer<UiServices> self(this);
    // The empty answer is queued instead of emitted directly, so the caller gets its request
    // number back first. A direct emit would announce a number the caller had not yet seen.
    QMetaObject::invokeMethod(
        this,
        [self, request] {
          if (self) Q_EMIT self->runningAppsListed(request, {});
        },
        Qt::QueuedConnection);
    return request;
  }
  spawn(reportRunningApps(services_.desktop->listRunningApps(), request, QPointer<UiServices>(this)));
  return request;
}

// ---- account

UiAccount::UiAccount(AccountController& account) : UiAdapter(&account), account_(account) {}

QString UiAccount::status() const { return accountStatusName(account_.status()); }
// True only for the signedIn state, while hasAccount() looks at whether account data is present.
// The two are separate questions, so neither should be derived from the other here.
bool UiAccount::signedIn() const { return account_.status() == AccountStatus::signedIn; }
bool UiAccount::hasAccount() const { return account_.account().has_value(); }
QString UiAccount::name() const { return account_.account() ? text(account_.account()->name) : QString(); }
QString UiAccount::email() const { return account_.account() ? text(account_.account()->email) : QString(); }
QString UiAccount::computerName() const {
  return account_.account() ? text(account_.account()->computerName) : QString();
}
QString UiAccount::error() const { return text(account_.error()); }
bool UiAccount::refreshing() const { return account_.refreshing(); }
// Empty when the controller holds no sign-in address, so the UI can use the string itself to
// decide whether there is a page to offer.
QString UiAccount::signInUrl() const {
  return account_.signInUrl() ? text(account_.signInUrl()->toString()) : QString();
}
QString UiAccount::dashboardUrl() const { return text(account_.dashboardUrl().toString()); }

// Falls back in steps: a fixed label without an account, then the trimmed name, then the email. A
// name of two spaces trims to nothing, so the email is shown. The email is not trimmed and may
// itself be empty.
QString UiAccount::displayName() const {
  if (!account_.account()) return QStringLiteral("Signed in");
  QString name = text(account_.account()->name).trimmed();
  return name.isEmpty() ? text(account_.account()->email) : name;
}
QString UiAccount::initial() const {
  QString name = displayName();
  // Reached when an account exists but both its name and email give nothing to show.
  if (name.isEmpty()) return QStringLiteral("?");
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  // Cuts at a grapheme boundary, not after one QChar, so a letter is not split from its accent. An
  // "e" followed by a combining acute accent is two code units: end is 2 and both are kept. If no
  // boundary is found the result is not positive, and one code unit is taken.
  qsizetype end = graphemes.toNextBoundary();
  return name.left(end > 0 ? end : 1).toUpper();
}

namespace {
// The signal has no payload; it says only that the attempt is over. Listeners read status() and
// error() to learn how it went.
Task<void> reportSignIn(Task<void> signingIn, QPointer<UiAccount> adapter) {
  co_await signingIn;
  if (adapter) Q_EMIT adapter->signInEnded();
}
}  // namespace

void UiAccount::signIn() { spawn(reportSignIn(account_.signIn(), QPointer<UiAccount>(this))); }
void UiAccount::cancelSignIn() { spawn(account_.cancelSignIn()); }
void UiAccount::reopenSignInPage() { spawn(account_.reopenSignInPage()); }
void UiAccount::signOut() { spawn(account_.signOut()); }
void UiAccount::refresh() { spawn(account_.refresh()); }
// Called directly, unlike its neighbours, because it returns no task to spawn.
void UiAccount::openDashboard() { account_.openDashboard(); }

// ---- updates

UiUpdate::UiUpdate(UpdateController& update) : UiAdapter(&update), update_(update) {}

QString UiUpdate::currentVersion() const { return text(update_.currentVersion()); }
QString UiUpdate::status() const { return updateStatusName(update_.status()); }
bool UiUpdate::hasRelease() const { return update_.release().has_value(); }
QString UiUpdate::releaseVersion() const { return update_.release() ? text(update_.release()->version) : QString(); }
QString UiUpdate::releaseNotes() const { return update_.release() ? text(update_.release()->notes) : QString(); }
// -1 stands for an unknown size and covers both a missing release and a release without a size, so
// 0 remains a real value. A double holds byte counts exactly up to 2^53.
double UiUpdate::releaseSize() const {
  return update_.release() && update_.release()->size ? static_cast<double>(*update_.release()->size) : -1;
}
double UiUpdate::progress() const { return update_.progress(); }
QString UiUpdate::error() const { return text(update_.error()); }
bool UiUpdate::postponed() const { return update_.postponed(); }
bool UiUpdate::checking() const { return update_.checking(); }
bool UiUpdate::justUpdated() const { return update_.justUpdated(); }
bool UiUpdate::installsItself() const { return update_.installsItself(); }

void UiUpdate::check() { spawn(update_.check()); }
// Passes on the controller's own take operation and returns its answer, whereas justUpdated() is a
// const read. Use the property for display and this call to act on the flag.
bool UiUpdate::takeJustUpdated() { return update_.takeJustUpdated(); }
void UiUpdate::install() { spawn(update_.install()); }
void UiUpdate::cancel() { update_.cancel(); }
void UiUpdate::postpone() { update_.postpone(); }
void UiUpdate::openInBrowser() { update_.openInBrowser(); }

// ---- history

UiHistory::UiHistory(HistoryController& history) : UiAdapter(&history), history_(history) {}

bool UiHistory::enabled() const { return history_.enabled(); }
bool UiHistory::loaded() const { return history_.loaded(); }
QString UiHistory::error() const { return text(history_.error()); }
// Builds a fresh list on each read, converting every entry through JSON. Callers that need it
// repeatedly should keep the returned list until changed() is emitted.
QVariantList UiHistory::entries() const { return entriesOf(history_.entries()); }
// Matching is left entirely to the controller; only the query and the hits are converted here.
QVariantList UiHistory::search(const QString& query) const { return entriesOf(history_.search(utf8(query))); }
void UiHistory::load() { spawn(history_.load()); }
// A linear search over the controller's current entries that returns the first match. The id is
// converted once, before the loop, so that the comparisons are made in UTF-8. An unknown id gives
// an empty map.
QVariantMap UiHistory::entry(const QString& id) const {
  std::string wanted = utf8(id);
  for (const HistoryEntry& entry : history_.entries()) {
    if (entry.id() == wanted) return variantOfJson(entry.toJson()).toMap();
  }
  return {};
}

void UiHistory::setOutcome(const QString& id, const QString& outcome) {
  // An outcome name that is not in the enum leaves the entry as it is and starts no task.
  if (auto value = fromName<HistoryOutcome>(outcome)) spawn(history_.setOutcome(utf8(id), *value));
}
void UiHistory::deleteEntry(const QString& id) { spawn(history_.deleteEntry(utf8(id))); }
void UiHistory::clear() { spawn(history_.clear()); }

// ---- write page

UiWriting::UiWriting(WritingController& writing, AppSettings& settings)
    : UiAdapter(&writing),
      writing_(writing),
      settings_(settings),
      settingsSubscription_(settings.addListener([this] { Q_EMIT changed(); })) {}

// The UTF-8 cache is a second copy of what the user wrote, separate from the controller's, so it
// is wiped here before its memory is released.
UiWriting::~UiWriting() { wipe(inputCacheUtf8_); }

QVariantList UiWriting::tones() const { return toneList(); }
QStringList UiWriting::languages() const { return languageList(); }
QString UiWriting::workingText() const {
  // With no action there is nothing specific to describe, so a general text is used. Otherwise the
  // current tone and language are passed along so that working() can use them in its wording.
  if (!writing_.action()) return QStringLiteral("Working…");
  WorkingInputs inputs;
  inputs.tone = writing_.tone();
  inputs.language = writing_.language();
  return text(working(*writing_.action(), inputs));
}
bool UiWriting::sourceHasWindow() const { return writing_.source() && writing_.source()->windowId().has_value(); }
// Writes to the shared settings, not to the writing controller, and the settings subscription is
// what then emits changed(). Blank or whitespace-only input is ignored, so the language cannot be
// cleared from here.
void UiWriting::setLanguage(const QString& language) {
  if (language.trimmed().isEmpty()) return;
  settings_.setTranslateLanguage(utf8(language));
}

QVariantList UiWriting::tools() const {
  // The array sets both which tools the write page offers and their order. A new WritingAction
  // stays off this page until it is added here.
  static constexpr WritingAction kEditTools[] = {
      WritingAction::rewrite, WritingAction::fixGrammar, WritingAction::adjustTone, WritingAction::translate,
      WritingAction::shorter, WritingAction::longer,     WritingAction::simpler,    WritingAction::reply};
  QVariantList list;
  for (WritingAction tool : kEditTools) {
    list.append(QVariantMap{{"name", nameOf(tool)},
                            {"label", text(label(tool))},
                            {"shortLabel", text(shortLabel(tool))},
                            {"description", text(description(tool))},
                            {"icon", text(iconName(tool))}});
  }
  return list;
}

QString UiWriting::status() const { return nameOf(writing_.status()); }
QString UiWriting::action() const { return optionalName(writing_.action()); }
QString UiWriting::tone() const { return nameOf(writing_.tone()); }
// Returns a cached QString so that repeated reads do not convert the whole text again. The UTF-8
// copy is the key: if it differs from the controller's text, for example after load() or
// restore(), both copies are renewed. This happens inside a const getter, so even reading changes
// the adapter.
QString UiWriting::inputText() const {
  const std::string& input = writing_.input().text;
  if (input != inputCacheUtf8_) {
    // Wiping comes before the assignment, since assigning may move to a new buffer and leave the
    // old text behind in freed memory.
    wipe(inputCacheUtf8_);
    inputCacheUtf8_ = input;
    inputCache_ = text(input);
  }
  return inputCache_;
}
QString UiWriting::result() const { return text(writing_.result()); }
bool UiWriting::hasResult() const { return writing_.hasResult(); }
bool UiWriting::resultIsStale() const { return writing_.resultIsStale(); }
QStringList UiWriting::replies() const {
  QStringList list;
  for (const std::string& reply : writing_.replies()) list.append(text(reply));
  return list;
}
QString UiWriting::error() const { return writing_.error() ? text(writing_.error()->message()) : QString(); }
QString UiWriting::errorKind() const { return writing_.error() ? nameOf(writing_.error()->kind()) : QString(); }
QString UiWriting::sourceName() const { return writing_.source() ? text(writing_.source()->name()) : QString(); }
QString UiWriting::resultSource() const { return text(writing_.resultSource()); }
bool UiWriting::running() const { return writing_.isRunning(); }
QString UiWriting::language() const { return text(writing_.language()); }
QString UiWriting::blockedReason() const {
  // The reason is a view, not an owned string, so it is converted at once instead of being kept.
  std::optional<std::string_view> reason = writing_.blockedReason();
  return reason ? text(*reason) : QString();
}

void UiWriting::run(const QString& tool, const QString& about) {
  std::optional<WritingAction> action = fromName<WritingAction>(tool);
  if (!action) return;
  std::optional<std::string> aboutText;
  // An empty about is passed as nullopt, so the controller sees "not given" instead of a given but
  // empty text.
  if (!about.isEmpty()) aboutText = utf8(about);
  spawn(writing_.run(*action, std::move(aboutText)));
}
void UiWriting::cancel() { writing_.cancel(); }
void UiWriting::load(const QString& value) { writing_.load(utf8(value)); }
// The selection is clamped to the text: for a value of length 5, a selection from -1 to 9 becomes
// 0 to 5. Offsets count UTF-16 units, as QString does, and are not converted to byte positions in
// the UTF-8 text.
void UiWriting::setInput(const QString& value, int selectionStart, int selectionEnd) {
  auto clamp = [&](int offset) { return static_cast<std::size_t>(std::clamp<int>(offset, 0, value.size())); };
  std::string converted = utf8(value);
  // The cache is filled before the controller is told, so if setInput() notifies at once and the
  // UI reads inputText(), the texts match and the very QString just typed is returned. It must
  // also precede the move of converted below, which gives its contents away.
  wipe(inputCacheUtf8_);
  inputCacheUtf8_ = converted;
  inputCache_ = value;
  writing_.setInput(TextInput{std::move(converted), clamp(selectionStart), clamp(selectionEnd)});
}
void UiWriting::setTone(const QString& name) {
  // Unknown names, including the empty one, leave the tone unchanged. On the create page an empty
  // name has a meaning of its own.
  if (auto value = fromName<Tone>(name)) writing_.setTone(*value);
}
void UiWriting::discardResult() { writing_.discardResult(); }
void UiWriting::useResult() { writing_.useResult(); }
void UiWriting::markOutcome(const QString& outcome) {
  if (auto value = fromName<HistoryOutcome>(outcome)) writing_.markOutcome(*value);
}
void UiWriting::dismissError() { writing_.dismissError(); }
void UiWriting::clearSource() { writing_.clearSource(); }
namespace {
// Undoes variantOfJson() by writing the map as compact JSON text and parsing that into the
// application's Json type. Either step can fail, in the parser or in fromJson(), and both give
// nullopt. The two restore() methods then do nothing and keep the current page state.
std::optional<HistoryEntry> entryOf(const QVariantMap& entry) {
  std::optional<Json> json = parseJson(QJsonDocument::fromVariant(entry).toJson(QJsonDocument::Compact).toStdString());
  return json ? HistoryEntry::fromJson(*json) : std::nullopt;
}
}  // namespace

void UiWriting::restore(const QVariantMap& entry) {
  if (std::optional<HistoryEntry> parsed = entryOf(entry)) writing_.restore(*parsed);
}

// ---- create page

namespace {
QVariantList platformList(WritingAction tool) {
  QVariantList list;
  // The choices depend on the tool, which is why formMap() carries them with each form instead of
  // offering one fixed list.
  for (PostPlatform platform : postPlatformsOf(tool)) {
    list.append(QVariantMap{{"name", nameOf(platform)}, {"label", text(label(platform))}});
  }
  return list;
}

// A snapshot by value: the map does not follow later changes to the form, so the UI has to read it
// again after changed(). Unset tone, platform and error become empty strings. Counters are cast to
// qulonglong, a type QVariant can hold on every platform.
QVariantMap formMap(const CreateForm& form) {
  return QVariantMap{
      {"action", nameOf(form.action)},
      {"text", text(form.text)},
      {"about", text(form.about)},
      {"tone", optionalName(form.tone)},
      {"length", nameOf(form.length)},
      {"format", nameOf(form.format)},
      {"platform", optionalName(form.platform)},
      {"language", text(form.language)},
      {"status", nameOf(form.status)},
      {"result", text(form.result)},
      {"error", form.error ? text(form.error->message()) : QString()},
      {"errorKind", form.error ? nameOf(form.error->kind()) : QString()},
      {"chars", static_cast<qulonglong>(form.chars())},
      {"hasResult", form.hasResult()},
      {"generation", static_cast<qulonglong>(form.generation)},
      {"workingText", text(working(form.action))},
      {"platforms", platformList(form.action)},
  };
}
}  // namespace

UiCreate::UiCreate(CreateController& create) : UiAdapter(&create), create_(create) {}

QString UiCreate::selected() const { return nameOf(create_.selected()); }
QVariantList UiCreate::tools() const {
  QVariantList list;
  for (WritingAction tool : kCreateTools) {
    list.append(QVariantMap{{"name", nameOf(tool)},
                            {"label", text(label(tool))},
                            {"shortLabel", text(shortLabel(tool))},
                            {"description", text(description(tool))},
                            {"icon", text(iconName(tool))}});
  }
  return list;
}
QVariantMap UiCreate::form() const { return formMap(create_.form()); }
QVariantMap UiCreate::formOf(const QString& tool) const {
  std::optional<WritingAction> action = fromName<WritingAction>(tool);
  // isCreate() is checked before the controller is asked, so a valid tool of the write page such
  // as "translate" gives an empty map just as an unknown name does.
  if (!action || !isCreate(*action)) return {};
  return formMap(create_.formOf(*action));
}
bool UiCreate::running() const { return create_.isRunning(); }
QVariantList UiCreate::tones() const { return toneList(); }
QVariantList UiCreate::lengths() const { return namedLabels<TextLength>(); }
QVariantList UiCreate::formats() const { return namedLabels<SummaryFormat>(); }
QStringList UiCreate::languages() const { return languageList(); }
QString UiCreate::blockedReason() const {
  std::optional<std::string_view> reason = create_.blockedReason();
  return reason ? text(*reason) : QString();
}

// The same test as in formOf() keeps the selection within the create tools; other names leave it
// where it was.
void UiCreate::select(const QString& tool) {
  std::optional<WritingAction> action = fromName<WritingAction>(tool);
  if (action && isCreate(*action)) create_.select(*action);
}
void UiCreate::setText(const QString& value) { create_.setText(utf8(value)); }
void UiCreate::setAbout(const QString& about) { create_.setAbout(utf8(about)); }
void UiCreate::setTone(const QString& name) {
  // An empty name clears the choice. A name that is not empty but unknown falls through both lines
  // and changes nothing, so a misspelling cannot erase a tone already chosen.
  if (name.isEmpty()) return create_.update(ToneChoice{std::nullopt});
  if (auto value = fromName<Tone>(name)) create_.update(ToneChoice{*value});
}
void UiCreate::setLanguage(const QString& language) {
  // Clearing is allowed here, in contrast to the write page, where a blank language is ignored.
  if (language.isEmpty()) return create_.update(LanguageChoice{std::nullopt});
  create_.update(LanguageChoice{utf8(language)});
}
void UiCreate::setLength(const QString& name) {
  // The type of the argument tells update() which field is meant, so length, format and platform
  // share one function without a field name. Unknown names change nothing.
  if (auto value = fromName<TextLength>(name)) create_.update(*value);
}
void UiCreate::setFormat(const QString& name) {
  if (auto value = fromName<SummaryFormat>(name)) create_.update(*value);
}
void UiCreate::setPlatform(const QString& name) {
  if (auto value = fromName<PostPlatform>(name)) create_.update(*value);
}
void UiCreate::generate() { spawn(create_.generate()); }
// Only the change has to be valid. An empty or unknown tone becomes nullopt and the revision still
// starts, which suits changes that need no tone.
void UiCreate::revise(const QString& change, const QString& tone) {
  std::optional<DraftChange> draftChange = fromName<DraftChange>(change);
  if (!draftChange) return;
  spawn(create_.revise(*draftChange, fromName<Tone>(tone)));
}
void UiCreate::cancel() { create_.cancel(); }
void UiCreate::dismissError() { create_.dismissError(); }
void UiCreate::clear() { create_.clear(); }
void UiCreate::markCopied() { create_.markCopied(); }
void UiCreate::restore(const QVariantMap& entry) {
  if (std::optional<HistoryEntry> parsed = entryOf(entry)) create_.restore(*parsed);
}

// ---- desktop

UiDesktop::UiDesktop(DesktopController& desktop, AppSettings& settings)
    : UiAdapter(&desktop),
      desktop_(desktop),
      settingsSubscription_(settings.addListener([this] { Q_EMIT changed(); })) {}

bool UiDesktop::canReplace() const { return desktop_.canReplaceInSource(); }
// Needs both a notice that names an app and the selectedApps scope. When the scope is everywhere
// there is no list to add the app to, so nothing is offered even if a candidate is present.
bool UiDesktop::offersAllow() const {
  return desktop_.notice() && desktop_.notice()->allowCandidate &&
         desktop_.settings().scope() == WorkScope::selectedApps;
}
// Being enabled is not enough: registration can still end as inUse, failed or unavailable, and
// then this is false.
bool UiDesktop::shortcutWorks() const {
  return desktop_.settings().shortcutEnabled() && desktop_.registration() == ShortcutRegistration::ok;
}
bool UiDesktop::worksEverywhere() const { return desktop_.settings().scope() == WorkScope::everywhere; }
QString UiDesktop::shortcutLabel() const { return text(label(desktop_.settings().shortcutPreset())); }

QString UiDesktop::registration() const { return registrationName(desktop_.registration()); }
bool UiDesktop::hasNotice() const { return desktop_.notice().has_value(); }
QString UiDesktop::noticeMessage() const { return desktop_.notice() ? text(desktop_.notice()->message) : QString(); }
bool UiDesktop::noticeIsError() const { return desktop_.notice() && desktop_.notice()->isError; }
QVariantMap UiDesktop::allowCandidate() const {
  if (!desktop_.notice() || !desktop_.notice()->allowCandidate) return {};
  // The reference points into the controller's current notice and is valid only while that notice
  // stays. Both strings are converted into the map before returning, so nothing outlives it.
  const SourceApp& app = *desktop_.notice()->allowCandidate;
  return QVariantMap{{"name", text(app.name())}, {"executable", text(app.executable())}};
}
// A serial lets the UI tell a new notice from the previous one even when the message is the same.
// As a double it stays exact up to 2^53.
double UiDesktop::noticeSerial() const { return static_cast<double>(desktop_.noticeSerial()); }
double UiDesktop::settingsRequestSerial() const { return static_cast<double>(desktop_.settingsRequestSerial()); }
bool UiDesktop::startupFailed() const { return desktop_.startupFailed(); }
QString UiDesktop::shortcutProblem() const { return text(desktop_.shortcutProblem()); }

void UiDesktop::dismissNotice() { desktop_.dismissNotice(); }
void UiDesktop::allowCandidateApp() {
  if (!desktop_.notice() || !desktop_.notice()->allowCandidate) return;
  // Copied on purpose: allowApp() may change or remove the notice, and a reference into it would
  // then dangle during the call.
  SourceApp candidate = *desktop_.notice()->allowCandidate;
  desktop_.allowApp(candidate);
}

namespace {
// The adapter may be gone when the outcome arrives; QPointer tells.
Task<void> reportReplace(Task<std::optional<ReplaceOutcome>> replacing, QPointer<UiDesktop> adapter) {
  std::optional<ReplaceOutcome> outcome = co_await replacing;
  // A missing outcome is reported as an empty string, so replaced is emitted whenever the task
  // finishes normally and the UI is not left waiting.
  if (adapter) Q_EMIT adapter->replaced(outcome ? nameOf(*outcome) : QString());
}
}  // namespace

void UiDesktop::replaceInSource(const QString& value) {
  std::string suggestion = utf8(value);
  Task<std::optional<ReplaceOutcome>> replacing = desktop_.replaceInSource(suggestion);
  // Wiped once the task has been created, before its result is awaited. replaceInSource() must
  // therefore hold its own copy of the text by the time it returns; a task that kept a reference
  // to this local would read wiped memory.
  wipe(suggestion);
  spawn(reportReplace(std::move(replacing), QPointer<UiDesktop>(this)));
}

}  // namespace sorvane
