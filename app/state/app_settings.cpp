/*
 * Holds the user's settings in memory and mirrors them to a SettingsStore as one JSON object.
 * load() fills the fields through apply(), which keeps the current value where a key is missing or
 * unusable. Changes to the app lists and the setup flag go through _changed(), which notifies
 * listeners and starts a save of the whole object without waiting for it. Coroutines hold a weak
 * pointer to `life_` across their waits and check it before touching the settings again.
 */
#include "app/state/app_settings.h"

#include <algorithm>
#include <unordered_set>

#include "app/services/unicode_text.h"
#include "base/crypto.h"
#include "base/utf.h"

namespace sorvane {

namespace {

constexpr int kFileVersion = 1;
// Counted in UTF-16 units, not bytes, so a character outside the basic plane counts as two.
constexpr std::size_t kMaxTranslateLanguageUnits = 40;

// Both bounds are inclusive. An id from makeDeviceId() passes with 36 characters: 32 hex digits
// and 4 hyphens.
bool isValidDeviceId(std::string_view text) {
  if (text.size() < 8 || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool contains(const std::vector<TargetApp>& apps, const TargetApp& app) {
  return std::find(apps.begin(), apps.end(), app) != apps.end();
}

// Lets an unordered_set hold apps. Apps that compare equal must return the same hash(), or
// duplicates would slip through.
struct TargetAppHash {
  std::size_t operator()(const TargetApp& app) const { return app.hash(); }
};

// Removes every equal entry and reports whether there was one, so callers can skip the save when
// nothing changed.
bool removeEqual(std::vector<TargetApp>& apps, const TargetApp& app) { return std::erase(apps, app) > 0; }

Json appsToJson(const std::vector<TargetApp>& apps) {
  Json array = Json::array();
  for (const TargetApp& app : apps) array.push_back(app.toJson());
  return array;
}

// Needs one or two entries: an empty list would be read out of bounds, and a third name would be
// left out.
std::string joinedWithAnd(const std::vector<TargetApp>& apps) {
  return apps.size() == 1 ? apps[0].name() : apps[0].name() + " and " + apps[1].name();
}

}  // namespace

// The key is built from the member `executable_`, because the parameter has been moved from by
// then. This relies on `executable_` being declared before `key_`.
TargetApp::TargetApp(std::string name, std::string executable)
    : name_(std::move(name)), executable_(std::move(executable)), key_(foldCase(executable_)) {}

// Both members must be present and the executable not empty. An empty name falls back to the
// executable, so "" with "a.exe" gives an app named "a.exe".
std::optional<TargetApp> TargetApp::fromJson(const Json& value) {
  std::optional<std::string> name = stringMember(value, "name");
  std::optional<std::string> executable = stringMember(value, "executable");
  if (!name || !executable || executable->empty()) return std::nullopt;
  if (name->empty()) name = *executable;
  return TargetApp(std::move(*name), std::move(*executable));
}

Json TargetApp::toJson() const {
  Json object = Json::object();
  object["name"] = name_;
  object["executable"] = executable_;
  return object;
}

// Builds a random version 4 UUID from 16 secure random bytes.
std::string makeDeviceId() {
  std::vector<std::uint8_t> bytes = secureRandom(16);
  // Sets the version and variant bits and keeps the remaining bits random: 0xFF becomes 0x4F here
  // and 0xBF on the next line.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string hex = toHex(bytes);
  // Inserted from the back so that the earlier offsets stay valid, giving groups of 8, 4, 4, 4 and
  // 12 digits.
  for (std::size_t at : {20, 16, 12, 8}) hex.insert(at, 1, '-');
  return hex;
}

AppSettings::AppSettings(std::unique_ptr<SettingsStore> store) : store_(std::move(store)) {}

// Saves still in flight run on; they see through `life_` that the settings
// are gone and leave them alone.
AppSettings::~AppSettings() = default;

// A `storageError` from the caller is kept unless reading the store fails with one of its own.
// Listeners are notified once at the end, even when nothing was read.
Task<void> AppSettings::load(std::optional<std::string> storageError) {
  std::weak_ptr<Life> life = life_;
  storageError_ = std::move(storageError);
  bool readFailed = false;
  if (store_) {
    std::optional<Json> saved;
    std::optional<std::string> readError;
    try {
      saved = co_await store_->load();
    } catch (const SettingsStoreException& e) {
      readError = e.message();
    }
    // The settings may have been destroyed during the wait, so this comes before any member is
    // touched.
    if (life.expired()) co_return;
    if (saved) apply(*saved);
    if (readError) {
      storageError_ = std::move(readError);
      readFailed = true;
    }
  }
  // Without a usable saved id a new one is made and saved at once, so that the next start finds
  // the same one.
  if (!deviceId_ && store_) {
    deviceId_ = makeDeviceId();
    // After a failed read the fields do not reflect what is stored, and saving them would
    // overwrite settings that merely could not be read.
    if (!readFailed) {
      co_await _persist();
      if (life.expired()) co_return;
    }
  }
  notifyListeners();
}

// Each key is read on its own, so one bad value does not cost the others. Nothing is notified
// here; load() does that.
void AppSettings::apply(const Json& object) {
  auto readBool = [&](std::string_view key, bool& field) {
    if (std::optional<bool> value = boolMember(object, key)) field = *value;
  };
  // A name the enum does not know leaves the field unchanged.
  auto readMember = [&]<class E>(std::string_view key, E& field) {
    std::optional<std::string> text = stringMember(object, key);
    if (!text) return;
    if (std::optional<E> member = memberFromName<E>(*text)) field = *member;
  };
  // A missing array keeps the current list, while a present one replaces it, even when it is empty
  // or has no valid entry.
  auto readApps = [&](std::string_view key, std::vector<TargetApp>& field) {
    const Json* array = arrayMember(object, key);
    if (!array) return;
    // A set of what is already kept keeps the load linear in the entries.
    std::vector<TargetApp> apps;
    std::unordered_set<TargetApp, TargetAppHash> seen;
    for (const Json& item : *array) {
      std::optional<TargetApp> app = TargetApp::fromJson(item);
      // The set stores its own copy, so the app can be moved afterwards. The first of several
      // equal entries is kept, in file order.
      if (app && seen.insert(*app).second) apps.push_back(std::move(*app));
    }
    field = std::move(apps);
  };

  readBool("setupComplete", setupComplete_);
  readBool("shortcutEnabled", shortcutEnabled_);
  readBool("fieldButtonEnabled", fieldButtonEnabled_);
  readBool("historyEnabled", historyEnabled_);
  readBool("runInBackground", runInBackground_);
  readBool("startWithWindows", startWithWindows_);

  readMember("themeMode", themeMode_);
  readMember("scope", scope_);
  readMember("shortcutPreset", shortcutPreset_);
  readMember("accentColor", accentColor_);
  readMember("buttonIcon", buttonIcon_);
  readMember("buttonAnimation", buttonAnimation_);
  readMember("historyRetention", historyRetention_);
  readMember("popupAction", popupAction_);
  readMember("popupTone", popupTone_);

  readApps("selectedApps", selectedApps_);
  readApps("excludedApps", excludedApps_);

  if (std::optional<std::string> id = stringMember(object, "deviceId"); id && isValidDeviceId(*id)) deviceId_ = *id;
  if (std::optional<std::string> version = stringMember(object, "notifiedVersion")) notifiedVersion_ = *version;
  if (std::optional<std::string> language = stringMember(object, "translateLanguage")) {
    std::string_view trimmed = trimWhitespace(*language);
    // The length is measured before trimming: 39 letters and two spaces make 41 units and are
    // refused. The view points into `language`, so the text is copied while that still exists.
    if (utf16Length(*language) <= kMaxTranslateLanguageUnits && !trimmed.empty()) translateLanguage_ = trimmed;
  }
}

// The keys must match those in apply(). Enum values are stored by name, so reordering the members
// does not change what a saved file means.
Json AppSettings::toJson() const {
  Json object = Json::object();
  object["version"] = kFileVersion;
  object["setupComplete"] = setupComplete_;
  object["themeMode"] = memberName(themeMode_);
  object["scope"] = memberName(scope_);
  object["selectedApps"] = appsToJson(selectedApps_);
  object["excludedApps"] = appsToJson(excludedApps_);
  object["deviceId"] = deviceId_ ? Json(*deviceId_) : Json(nullptr);
  if (notifiedVersion_) object["notifiedVersion"] = *notifiedVersion_;
  object["translateLanguage"] = translateLanguage_;
  object["shortcutEnabled"] = shortcutEnabled_;
  object["shortcutPreset"] = memberName(shortcutPreset_);
  object["fieldButtonEnabled"] = fieldButtonEnabled_;
  object["accentColor"] = memberName(accentColor_);
  object["buttonIcon"] = memberName(buttonIcon_);
  object["buttonAnimation"] = memberName(buttonAnimation_);
  object["historyEnabled"] = historyEnabled_;
  object["historyRetention"] = memberName(historyRetention_);
  object["popupAction"] = memberName(popupAction_);
  object["popupTone"] = memberName(popupTone_);
  object["runInBackground"] = runInBackground_;
  object["startWithWindows"] = startWithWindows_;
  return object;
}

// Creates the id on first use when load() has not supplied one. It is not saved here, but the next
// save includes it.
const std::string& AppSettings::deviceId() const {
  if (!deviceId_) deviceId_ = makeDeviceId();
  return *deviceId_;
}

std::string AppSettings::scopeSummary() const {
  if (scope_ == WorkScope::everywhere) {
    if (excludedApps_.empty()) return "Everywhere on Windows";
    if (excludedApps_.size() <= 2) return "Everywhere except " + joinedWithAnd(excludedApps_);
    return "Everywhere except " + std::to_string(excludedApps_.size()) + " apps";
  }
  if (selectedApps_.empty()) return "No apps selected";
  if (selectedApps_.size() <= 2) return joinedWithAnd(selectedApps_);
  // Only the first app is named: with four selected, the text is its name followed by "and 3
  // more".
  return selectedApps_[0].name() + " and " + std::to_string(selectedApps_.size() - 1) + " more";
}

bool AppSettings::isAppSelected(const TargetApp& app) const { return contains(selectedApps_, app); }
bool AppSettings::isAppExcluded(const TargetApp& app) const { return contains(excludedApps_, app); }

void AppSettings::setThemeMode(ThemeMode value) { assign(themeMode_, value); }
void AppSettings::setScope(WorkScope value) { assign(scope_, value); }
void AppSettings::setShortcutEnabled(bool value) { assign(shortcutEnabled_, value); }
void AppSettings::setShortcutPreset(ShortcutPreset value) { assign(shortcutPreset_, value); }
void AppSettings::setFieldButtonEnabled(bool value) { assign(fieldButtonEnabled_, value); }
void AppSettings::setAccentColor(AccentColor value) { assign(accentColor_, value); }
void AppSettings::setButtonIcon(ButtonIcon value) { assign(buttonIcon_, value); }
void AppSettings::setButtonAnimation(ButtonAnimation value) { assign(buttonAnimation_, value); }
void AppSettings::setHistoryEnabled(bool value) { assign(historyEnabled_, value); }
void AppSettings::setHistoryRetention(HistoryRetention value) { assign(historyRetention_, value); }
void AppSettings::setPopupAction(WritingAction value) { assign(popupAction_, value); }
void AppSettings::setPopupTone(Tone value) { assign(popupTone_, value); }
void AppSettings::setRunInBackground(bool value) { assign(runInBackground_, value); }
void AppSettings::setStartWithWindows(bool value) { assign(startWithWindows_, value); }
void AppSettings::setNotifiedVersion(std::string value) {
  assign(notifiedVersion_, std::optional<std::string>(std::move(value)));
}

// Blank input is ignored and the previous language stays.
void AppSettings::setTranslateLanguage(std::string_view value) {
  std::string_view trimmed = trimWhitespace(value);
  if (trimmed.empty()) return;
  assign(translateLanguage_, std::string(trimmed));
}

// Notifies and saves even if the flag was already set; restartSetup() does the same.
void AppSettings::completeSetup() {
  setupComplete_ = true;
  _changed();
}

void AppSettings::restartSetup() {
  setupComplete_ = false;
  _changed();
}

// An app already in the list keeps its place and causes no save.
void AppSettings::addApp(const TargetApp& app) {
  if (contains(selectedApps_, app)) return;
  selectedApps_.push_back(app);
  _changed();
}

void AppSettings::removeApp(const TargetApp& app) {
  if (removeEqual(selectedApps_, app)) _changed();
}

// The removal doubles as the test: only if nothing was removed is the app appended. Either way the
// list changed.
void AppSettings::toggleApp(const TargetApp& app) {
  if (!removeEqual(selectedApps_, app)) selectedApps_.push_back(app);
  _changed();
}

// The excluded and selected lists are independent; `scope_` decides which of them scopeSummary()
// describes.
void AppSettings::excludeApp(const TargetApp& app) {
  if (contains(excludedApps_, app)) return;
  excludedApps_.push_back(app);
  _changed();
}

void AppSettings::stopExcludingApp(const TargetApp& app) {
  if (removeEqual(excludedApps_, app)) _changed();
}

// Listeners see the change before it is stored. A failed save reaches them later, through
// `storageError_` and a second notification.
void AppSettings::_changed() {
  notifyListeners();
  spawn(_persist());
}

// Does nothing without a store. Saves may overlap, and each writes the complete settings as they
// were when it began.
Task<void> AppSettings::_persist() {
  if (!store_) co_return;
  std::weak_ptr<Life> life = life_;
  // Counted before the wait and taken back after it, whether the save succeeded or failed.
  ++life_->pendingSaves;
  std::optional<std::string> failure;
  std::exception_ptr unexpected;
  // Taken before the wait, so later changes do not mix into this save; they start their own.
  Json snapshot = toJson();
  try {
    co_await store_->save(std::move(snapshot));
  } catch (const SettingsStoreException& e) {
    failure = e.message();
  } catch (...) {
    unexpected = std::current_exception();
  }
  // Only `life` may be consulted here, since `this` may be gone. The count is corrected before the
  // rethrow so that an unexpected failure does not leave it too high.
  std::shared_ptr<Life> alive = life.lock();
  if (alive) --alive->pendingSaves;
  if (unexpected) std::rethrow_exception(unexpected);
  if (!alive) co_return;
  // A failed save does not undo the change in memory; only the message is set.
  if (failure) {
    storageError_ = std::move(failure);
    notifyListeners();
  } else if (storageError_) {
    // A successful save clears an earlier error. Listeners are told only if there was one, so an
    // ordinary save adds no second notification.
    storageError_.reset();
    notifyListeners();
  }
}

}  // namespace sorvane
