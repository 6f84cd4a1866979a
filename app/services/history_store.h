#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/data_protector.h"
#include "app/services/enum_names.h"
#include "app/services/writing_catalog.h"
#include "base/binary_messenger.h"
#include "base/encodable_value.h"
#include "base/event_loop.h"
#include "base/json.h"
#include "base/secure_buffer.h"
#include "base/task.h"

namespace sorvane {

// What the user did with a suggestion; the last action wins.
enum class HistoryOutcome { suggested, copied, used, accepted, replaced, dismissed };

// Where a suggestion was made: the main window or the popup in another app.
enum class HistorySource { write, popup };

struct HistoryOutcomeEntry {
  HistoryOutcome member;
  std::string_view name;
  std::string_view label;  // shown on history cards
};
struct HistorySourceEntry {
  HistorySource member;
  std::string_view name;
};

template <>
struct EnumTable<HistoryOutcome> {
  static constexpr std::array<HistoryOutcomeEntry, 6> entries{{
      {HistoryOutcome::suggested, "suggested", "Suggested"},
      {HistoryOutcome::copied, "copied", "Copied"},
      {HistoryOutcome::used, "used", "Used in Write"},
      {HistoryOutcome::accepted, "accepted", "Accepted"},
      {HistoryOutcome::replaced, "replaced", "Replaced in app"},
      {HistoryOutcome::dismissed, "dismissed", "Dismissed"},
  }};
};

template <>
struct EnumTable<HistorySource> {
  static constexpr std::array<HistorySourceEntry, 2> entries{{
      {HistorySource::write, "write"},
      {HistorySource::popup, "popup"},
  }};
};

constexpr std::string_view label(HistoryOutcome value) { return enumEntry(value).label; }

// An instant with the microsecond precision the history keeps. Shown in
// local time by the screens; stored and sent in UTC.
using HistoryTime = std::chrono::sys_time<std::chrono::microseconds>;

// UTC ISO-8601 with milliseconds, and microseconds only when they are not
// zero: "2025-03-04T09:15:26.123Z", "2025-03-04T09:15:26.123456Z".
std::string formatHistoryTime(HistoryTime time);
// ISO-8601 date with optional time ("T" or a space), optional seconds and
// fraction, and an optional "Z" or numeric offset. Without a zone the text
// is local time. Digits past microseconds are dropped.
std::optional<HistoryTime> parseHistoryTime(std::string_view text);

// The creation time in microseconds since the Unix epoch, "-", and a secure
// random number from 0 to 4294967295, both decimal.
std::string makeHistoryId(HistoryTime created);

// One saved suggestion. Immutable: a changed outcome is a new entry.
class HistoryEntry {
 public:
  struct Fields {
    std::string id{};
    HistoryTime time{};
    WritingAction action = WritingAction::rewrite;
    std::optional<Tone> tone{};
    std::string original{};
    std::string result{};
    std::string appName{};  // empty when unknown or made in the app itself
    HistorySource source = HistorySource::write;
    HistoryOutcome outcome = HistoryOutcome::suggested;

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // What a new entry is made of; its id and time come from the moment.
  struct Suggestion {
    WritingAction action = WritingAction::rewrite;
    std::optional<Tone> tone{};  // kept only for adjustTone
    std::string original{};
    std::string result{};
    std::string appName{};
    HistorySource source = HistorySource::write;
    HistoryOutcome outcome = HistoryOutcome::suggested;
  };

  explicit HistoryEntry(Fields fields) : f_(std::move(fields)) {}

  static HistoryEntry now(Suggestion suggestion, std::chrono::system_clock::time_point at);
  // At the current loop's wall-clock time.
  static HistoryEntry now(Suggestion suggestion);

  const std::string& id() const { return f_.id; }
  HistoryTime time() const { return f_.time; }
  WritingAction action() const { return f_.action; }
  const std::optional<Tone>& tone() const { return f_.tone; }
  const std::string& original() const { return f_.original; }
  const std::string& result() const { return f_.result; }
  const std::string& appName() const { return f_.appName; }
  HistorySource source() const { return f_.source; }
  HistoryOutcome outcome() const { return f_.outcome; }
  const Fields& fields() const { return f_; }

  HistoryEntry withOutcome(HistoryOutcome outcome) const;

  // {"id", "time", "action", "tone" (only when set), "original", "result",
  // "appName", "source", "outcome"} in this order.
  Json toJson() const;
  // None unless "id", "original" and "result" are texts, "time" parses and
  // "action" names a tool exactly. A missing or unknown tone, source or
  // outcome gives none, `write`, `suggested`; a non-text appName is empty.
  static std::optional<HistoryEntry> fromJson(const Json& value);

  // The same form as a codec map, as the popup and desktop channels carry it.
  EncodableValue toEncodable() const;
  static std::optional<HistoryEntry> fromEncodable(const EncodableValue& value);

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;

 private:
  Fields f_;
};

// The one failure of the history stores. `message` is worded for the user;
// what() is "HistoryStoreException: " + message.
class HistoryStoreException : public std::runtime_error {
 public:
  explicit HistoryStoreException(std::string message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

inline constexpr char kHistoryNoAppFolderMessage[] = "Couldn't find your app data folder, so history can't be saved.";
inline constexpr char kHistoryReadFailedMessage[] = "Couldn't read your history.";
inline constexpr char kHistorySaveFailedMessage[] = "Couldn't save your history.";
inline constexpr char kHistoryProtectFailedMessage[] = "Your history couldn't be encrypted, so it wasn't saved.";
inline constexpr char kHistoryUnprotectFailedMessage[] =
    "Your saved history couldn't be unlocked on this Windows account.";
inline constexpr char kHistoryProtectUnavailableMessage[] = "Encrypted history isn't available here.";
inline constexpr char kHistoryNoDataMessage[] = "No data.";

// The plain content of the history file: the compact UTF-8 JSON
// {"version":1,"entries":[...]}, in list order. Built at its exact size in
// a buffer that wipes itself, so no partial copy is left in freed memory.
// Ill-formed UTF-8 in a text is replaced by U+FFFD.
SecureBuffer encodeHistoryContent(std::span<const HistoryEntry> entries);
// The valid entries of plain content, in file order. Anything that is not
// UTF-8 JSON with an "entries" array reads as no entries. The texts parsed
// on the way are wiped before returning.
std::vector<HistoryEntry> decodeHistoryContent(std::string_view plain);
// The same, but none for content that does not decode.
std::optional<std::vector<HistoryEntry>> tryDecodeHistoryContent(std::string_view plain);

// Where the history list is kept. Loop thread only.
class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // The stored list. Fails with HistoryStoreException.
  virtual Task<std::vector<HistoryEntry>> load() = 0;
  // Stores `entries` whole. Fails with HistoryStoreException.
  virtual Task<void> save(std::vector<HistoryEntry> entries) = 0;
};

// "history.dat": the plain content protected for the Windows account by the
// host, with no header of its own. Saves land one after another in the
// order they were issued; each caller gets its own save's outcome, and one
// failed save never blocks the next. File work runs on workers.
//
// A file that exists but could not be read or unlocked is never replaced
// by a save: the first save after such a load renames it to
// "history.dat.unreadable-<UTC time>" (kept, never deleted by the app)
// before writing or removing "history.dat", so a file encrypted on another
// account or made unreadable for a while survives for recovery. If the
// rename fails, the save fails with "Couldn't save your history." and the
// file stays where it is. A later successful load ends this.
class ProtectedFileHistoryStore final : public HistoryStore {
 public:
  ProtectedFileHistoryStore(std::filesystem::path file, std::unique_ptr<DataProtector> protector,
                            EventLoop& loop = EventLoop::current());
  ~ProtectedFileHistoryStore() override;

  // The store in the current user's app folder, protected through the host
  // on `messenger`; fails with HistoryStoreException when there is no app
  // folder.
  static std::unique_ptr<ProtectedFileHistoryStore> forCurrentUser(BinaryMessenger& messenger,
                                                                   EventLoop& loop = EventLoop::current());
  // The file that store uses; none without an app folder.
  static std::optional<std::filesystem::path> currentUserFile();

  const std::filesystem::path& file() const;

  Task<std::vector<HistoryEntry>> load() override;
  Task<void> save(std::vector<HistoryEntry> entries) override;

 private:
  struct State;
  static Task<std::vector<HistoryEntry>> loadFrom(std::shared_ptr<State> state);
  static Task<void> saveTo(std::shared_ptr<State> state, std::vector<HistoryEntry> entries);
  static Task<void> writeOnce(std::shared_ptr<State> state, std::vector<HistoryEntry> entries);
  static Task<void> setAside(std::shared_ptr<State> state);

  // Shared with the loads and saves in flight, which may end after the store.
  std::shared_ptr<State> state_;
};

// The fallback when there is no app folder: nothing survives the app.
class InMemoryHistoryStore final : public HistoryStore {
 public:
  InMemoryHistoryStore() = default;
  explicit InMemoryHistoryStore(std::vector<HistoryEntry> entries) : entries_(std::move(entries)) {}

  Task<std::vector<HistoryEntry>> load() override;
  Task<void> save(std::vector<HistoryEntry> entries) override;

 private:
  std::vector<HistoryEntry> entries_;
};

// The store the main process uses: the current user's protected file, or
// an empty in-memory store when there is no app folder.
std::unique_ptr<HistoryStore> currentUserHistoryStore(BinaryMessenger& messenger,
                                                      EventLoop& loop = EventLoop::current());

}  // namespace sorvane
