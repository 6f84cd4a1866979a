/*
 * Turns writing-history entries into compact JSON, passes it through a data protector and keeps
 * the result in a single file; loading runs the same path backwards, from file bytes through the
 * protector and the parser to HistoryEntry::fromJson. File work runs in background jobs while the
 * coroutines coordinate through one shared State. Its pending future puts saves in a queue, and
 * its unreadableFileInPlace flag, set by a load and acted on by a save, keeps an unreadable file
 * from being overwritten. That protection needs a load before the first save. Without an
 * application folder, currentUserHistoryStore falls back to a store in memory.
 */
#include "app/services/history_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/services/app_folder.h"
#include "base/crypto.h"
#include "base/file_io.h"
#include "base/utf.h"

namespace sorvane {

namespace fs = std::filesystem;
using std::chrono::days;
using std::chrono::floor;
using std::chrono::microseconds;

namespace {

// Written at the head of the content by ContentWriter. tryDecodeHistoryContent looks only at
// "entries", so raising this number does not by itself change how content is read.
constexpr int kContentVersion = 1;

// --- Time text -------------------------------------------------------------

class TimeReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader. The position only moves
  // forward, and a failed number() may already have consumed some digits, so callers give up on
  // the first failure instead of trying another form.
  explicit TimeReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (atEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Takes at most one character and reports which one it was, so the caller can tell '+' from '-'.
  // With no match nothing is consumed, which lets parseHistoryTime try the next alternative.
  std::optional<char> takeAny(std::string_view choices) {
    if (atEnd() || choices.find(text_[pos_]) == std::string_view::npos) return std::nullopt;
    return text_[pos_++];
  }
  // Exactly `count` decimal digits.
  std::optional<int> number(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (atEnd() || text_[pos_] < '0' || text_[pos_] > '9') return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // One or more digits read as a fraction of a second, in microseconds.
  std::optional<std::int64_t> fraction() {
    std::int64_t micros = 0;
    int digits = 0;
    while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Digits past the sixth are consumed but dropped, so the value is cut, not rounded, and
      // cannot overflow however long the text is: ".1234567" gives 123456.
      if (digits < 6) micros = micros * 10 + (text_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction up to microseconds: ".5" has one digit, so 5 is multiplied by ten
    // five times and gives 500000.
    for (int i = digits; i < 6; ++i) micros *= 10;
    return micros;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The offset of local time from UTC at that local wall-clock time, through
// the C library, which knows the system's time zone on both editions.
std::optional<std::chrono::sys_seconds> localToUtc(int year, unsigned month, unsigned day, int hour, int minute,
                                                   int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = static_cast<int>(month) - 1;
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative value asks the C library to work out whether daylight saving applied at that
  // moment. Zero would claim standard time and shift summer times by the daylight-saving
  // difference.
  fields.tm_isdst = -1;
  std::time_t t = std::mktime(&fields);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(t));
}

// --- Plain content ---------------------------------------------------------

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest code point that needs a sequence of this length. It exposes overlong forms: C0 80
  // decodes to 0, which is below 0x80, and is refused.
  char32_t minimum = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
  // never reads past it.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC,
    // the euro sign.
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Besides overlong forms this refuses values above the Unicode range and the surrogate halves,
  // such as ED A0 80, which decodes to 0xD800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Runs twice over the list: first only counting (kWrite false), then
// writing into a buffer of exactly that size. Escapes as the JSON library's
// compact form does, so both give the same text for well-formed input.
template <bool kWrite>
class ContentWriter {
 public:
  // The counting pass gets a null pointer, which is never touched because the stores are compiled
  // out when kWrite is false. The writing pass has no bounds check of its own: the buffer must
  // hold at least the number of bytes counted for the same entries.
  explicit ContentWriter(std::uint8_t* out) : out_(out) {}

  std::size_t size() const { return pos_; }

  void raw(std::string_view bytes) {
    if constexpr (kWrite) std::memcpy(out_ + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
  }
  void raw(char c) {
    if constexpr (kWrite) out_[pos_] = static_cast<std::uint8_t>(c);
    ++pos_;
  }

  void text(std::string_view value) {
    raw('"');
    std::size_t i = 0;
    while (i < value.size()) {
      // Text that needs no escape, most of it, is copied a run at a time.
      std::size_t plain = i;
      while (plain < value.size() && needsNoEscape(static_cast<unsigned char>(value[plain]))) ++plain;
      if (plain != i) {
        raw(value.substr(i, plain - i));
        i = plain;
        continue;
      }
      auto c = static_cast<unsigned char>(value[i]);
      if (c >= 0x80) {
        std::size_t length = sequenceLength(value, i);
        if (length == 0) {
          // Replaces one ill-formed byte with U+FFFD and resumes at the next byte, so E2 82
          // followed by "A" gives two replacement characters and then "A". Without this a single
          // bad byte would make tryDecodeHistoryContent refuse the whole document.
          raw("\xEF\xBF\xBD");
          ++i;
        } else {
          raw(value.substr(i, length));
          i += length;
        }
        continue;
      }
      switch (c) {
        case '"':
          raw("\\\"");
          break;
        case '\\':
          raw("\\\\");
          break;
        case '\b':
          raw("\\b");
          break;
        case '\f':
          raw("\\f");
          break;
        case '\n':
          raw("\\n");
          break;
        case '\r':
          raw("\\r");
          break;
        case '\t':
          raw("\\t");
          break;
        default:
          if (c < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            raw(std::string_view(escape, 6));
          } else {
            raw(static_cast<char>(c));
          }
      }
      ++i;
    }
    raw('"');
  }

  void member(std::string_view key, std::string_view value) {
    raw(',');
    firstMember(key, value);
  }
  void firstMember(std::string_view key, std::string_view value) {
    text(key);
    raw(':');
    text(value);
  }

  void content(std::span<const HistoryEntry> entries) {
    raw("{\"version\":");
    raw(std::to_string(kContentVersion));
    raw(",\"entries\":[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) raw(',');
      entry(entries[i]);
    }
    raw("]}");
  }

 private:
  // The names, and leaving "tone" out when there is none, match HistoryEntry::toJson and
  // toEncodable. A new field has to be added to all three and to fromJson, or it is lost on one of
  // the routes.
  void entry(const HistoryEntry& e) {
    raw('{');
    firstMember("id", e.id());
    member("time", formatHistoryTime(e.time()));
    member("action", memberName(e.action()));
    if (e.tone()) member("tone", memberName(*e.tone()));
    member("original", e.original());
    member("result", e.result());
    member("appName", e.appName());
    member("source", memberName(e.source()));
    member("outcome", memberName(e.outcome()));
    raw('}');
  }

  static bool needsNoEscape(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  std::uint8_t* out_;
  std::size_t pos_ = 0;
};

// Without a recursion, so no shape of decrypted content can exhaust the
// stack.
void wipeStrings(Json& root) {
  // Holds pointers into the document, which stay valid because the walk overwrites string contents
  // but never adds or removes a value.
  std::vector<Json*> pending{&root};
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      wipe(value->get_ref<std::string&>());
    } else if (value->is_structured()) {
      for (Json& child : *value) pending.push_back(&child);
    }
  }
}

// Gives the first save a predecessor that has already finished, so saveTo can await the previous
// write without a special case.
Completer<void>::Future completedFuture(EventLoop& loop) {
  Completer<void> done(loop);
  done.complete();
  return done.future();
}

}  // namespace

// --- Time, id, entry -------------------------------------------------------

std::string formatHistoryTime(HistoryTime time) {
  // Rounds towards the past, not towards zero, so the time of day is never negative: one
  // microsecond before 1970 falls on 1969-12-31 at 23:59:59.999999.
  std::chrono::sys_days day = floor<days>(time);
  std::chrono::year_month_day ymd(day);
  std::chrono::hh_mm_ss<microseconds> hms(time - day);
  int year = static_cast<int>(ymd.year());
  auto micros = static_cast<int>(hms.subseconds().count());
  char text[48];
  int at = 0;
  // Years outside 0 to 9999 get a sign and six digits, which is how parseHistoryTime knows to read
  // six digits instead of four: year -5 is written "-000005".
  if (year >= 0 && year <= 9999) {
    at = std::snprintf(text, sizeof text, "%04d", year);
  } else {
    at = std::snprintf(text, sizeof text, "%c%06d", year < 0 ? '-' : '+', std::abs(year));
  }
  at += std::snprintf(text + at, sizeof text - at, "-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                      static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()), micros / 1000);
  // Three decimals are written at least and six only when needed: 123000 microseconds gives ".123"
  // and 123456 gives ".123456". No precision is lost, so the text parses back to the same time.
  if (micros % 1000 != 0) at += std::snprintf(text + at, sizeof text - at, "%03d", micros % 1000);
  std::snprintf(text + at, sizeof text - at, "Z");
  return text;
}

// Accepts more than formatHistoryTime writes: a date alone, a time without seconds, a comma before
// the fraction, and a numeric offset. A text without "Z" or an offset is taken as local time, so
// its result depends on the time zone of the machine. Any other departure from the format gives no
// value, never a partial one.
std::optional<HistoryTime> parseHistoryTime(std::string_view text) {
  TimeReader in(text);
  std::optional<int> year;
  if (std::optional<char> sign = in.takeAny("+-")) {
    year = in.number(6);
    if (year && *sign == '-') year = -*year;
  } else {
    year = in.number(4);
  }
  if (!year || !in.take('-')) return std::nullopt;
  std::optional<int> month = in.number(2);
  if (!month || !in.take('-')) return std::nullopt;
  std::optional<int> day = in.number(2);
  if (!day) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // Catches month 13, day 0 and dates missing from the calendar, such as 29 February 2023, before
  // the fields reach any arithmetic.
  if (!date.ok()) return std::nullopt;

  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t micros = 0;
  bool utc = false;
  std::chrono::minutes offset{0};
  // A date with nothing after it keeps the zero defaults and no zone, so it means midnight local
  // time.
  if (!in.atEnd()) {
    if (!in.takeAny("Tt ")) return std::nullopt;
    std::optional<int> h = in.number(2);
    if (!h || !in.take(':')) return std::nullopt;
    std::optional<int> m = in.number(2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (in.take(':')) {
      std::optional<int> s = in.number(2);
      if (!s) return std::nullopt;
      second = *s;
      if (in.takeAny(".,")) {
        std::optional<std::int64_t> f = in.fraction();
        if (!f) return std::nullopt;
        micros = *f;
      }
    }
    // Two digits can hold up to 99, and the sums below would silently carry an hour of 25 into the
    // next day. Hour 24 and second 60 are refused as well.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (in.takeAny("Zz")) {
      utc = true;
    } else if (std::optional<char> sign = in.takeAny("+-")) {
      std::optional<int> oh = in.number(2);
      if (!oh) return std::nullopt;
      int om = 0;
      if (!in.atEnd()) {
        // The colon is optional, so "+02", "+0230" and "+02:30" are all read; "+02:" fails because
        // two digits must follow.
        in.take(':');
        std::optional<int> m2 = in.number(2);
        if (!m2) return std::nullopt;
        om = *m2;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      utc = true;
      offset = std::chrono::hours(*oh) + std::chrono::minutes(om);
      if (*sign == '-') offset = -offset;
    }
  }
  // Text left over after a complete time makes the whole value invalid instead of being ignored.
  if (!in.atEnd()) return std::nullopt;

  if (!utc) {
    std::optional<std::chrono::sys_seconds> local =
        localToUtc(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day), hour, minute, second);
    if (!local) return std::nullopt;
    return HistoryTime(*local) + microseconds(micros);
  }
  // The offset says how far the written clock is ahead of UTC, so it is subtracted: 10:00+02:00
  // becomes 08:00 UTC, and 10:00-02:00 becomes 12:00 UTC.
  return HistoryTime(std::chrono::sys_days(date)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + microseconds(micros) - offset;
}

// Joins the creation time in microseconds with a random 32-bit number, so entries made in the same
// microsecond still get different ids in all but rare cases. The random bytes are read high byte
// first: 00 00 01 02 gives 258.
std::string makeHistoryId(HistoryTime created) {
  std::vector<std::uint8_t> bytes = secureRandom(4);
  std::uint32_t random = 0;
  for (std::uint8_t b : bytes) random = (random << 8) | b;
  return std::to_string(created.time_since_epoch().count()) + "-" + std::to_string(random);
}

HistoryEntry HistoryEntry::now(Suggestion suggestion, std::chrono::system_clock::time_point at) {
  // Cut to microseconds, the finest step the text form can hold, so an entry compares equal in
  // time after being saved and loaded.
  HistoryTime time = floor<microseconds>(at);
  // A tone is stored only for adjustTone; one that comes with any other action is dropped here.
  bool keepsTone = suggestion.action == WritingAction::adjustTone;
  return HistoryEntry(Fields{
      .id = makeHistoryId(time),
      .time = time,
      .action = suggestion.action,
      .tone = keepsTone ? suggestion.tone : std::nullopt,
      .original = std::move(suggestion.original),
      .result = std::move(suggestion.result),
      .appName = std::move(suggestion.appName),
      .source = suggestion.source,
      .outcome = suggestion.outcome,
  });
}

// Takes the time from the current event loop, so it must be called where one is running.
HistoryEntry HistoryEntry::now(Suggestion suggestion) {
  return now(std::move(suggestion), EventLoop::current().wallNow());
}

// Works on a copy and keeps the id and time, so the changed entry can still be matched with the
// one it replaces.
HistoryEntry HistoryEntry::withOutcome(HistoryOutcome outcome) const {
  Fields changed = f_;
  changed.outcome = outcome;
  return HistoryEntry(std::move(changed));
}

Json HistoryEntry::toJson() const {
  Json object = Json::object();
  object["id"] = f_.id;
  object["time"] = formatHistoryTime(f_.time);
  object["action"] = std::string(memberName(f_.action));
  if (f_.tone) object["tone"] = std::string(memberName(*f_.tone));
  object["original"] = f_.original;
  object["result"] = f_.result;
  object["appName"] = f_.appName;
  object["source"] = std::string(memberName(f_.source));
  object["outcome"] = std::string(memberName(f_.outcome));
  return object;
}

// The id, time, action, original and result are required, and an entry lacking one, or with an
// unreadable time or unknown action, is refused. The rest is lenient: an unknown tone becomes
// none, a missing application name becomes empty, and an unknown source or outcome falls back to
// `write` or `suggested`.
std::optional<HistoryEntry> HistoryEntry::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::string> id = stringMember(value, "id");
  std::optional<std::string> timeText = stringMember(value, "time");
  std::optional<std::string> actionName = stringMember(value, "action");
  const Json* original = memberOf(value, "original");
  const Json* result = memberOf(value, "result");
  if (!id || !timeText || !actionName || !original || !original->is_string() || !result || !result->is_string()) {
    return std::nullopt;
  }
  std::optional<HistoryTime> time = parseHistoryTime(*timeText);
  std::optional<WritingAction> action = memberFromName<WritingAction>(*actionName);
  if (!time || !action) return std::nullopt;

  auto member = [&]<class E>(std::string_view key, E fallback) {
    std::optional<std::string> name = stringMember(value, key);
    return name ? memberFromName<E>(*name).value_or(fallback) : fallback;
  };
  std::optional<Tone> tone;
  if (std::optional<std::string> name = stringMember(value, "tone")) tone = memberFromName<Tone>(*name);

  return HistoryEntry(Fields{
      .id = std::move(*id),
      .time = *time,
      .action = *action,
      .tone = tone,
      .original = original->get<std::string>(),
      .result = result->get<std::string>(),
      .appName = stringMember(value, "appName").value_or(""),
      .source = member("source", HistorySource::write),
      .outcome = member("outcome", HistoryOutcome::suggested),
  });
}

EncodableValue HistoryEntry::toEncodable() const {
  EncodableMap map;
  auto put = [&](std::string_view key, std::string_view text) { map[EncodableValue(key)] = EncodableValue(text); };
  put("id", f_.id);
  put("time", formatHistoryTime(f_.time));
  put("action", memberName(f_.action));
  if (f_.tone) put("tone", memberName(*f_.tone));
  put("original", f_.original);
  put("result", f_.result);
  put("appName", f_.appName);
  put("source", memberName(f_.source));
  put("outcome", memberName(f_.outcome));
  return EncodableValue(std::move(map));
}

// Every field of an entry is a text, so only texts need carrying over; any
// other value becomes null, which the JSON rules treat as "not a text".
std::optional<HistoryEntry> HistoryEntry::fromEncodable(const EncodableValue& value) {
  const EncodableMap* map = value.asMap();
  if (!map) return std::nullopt;
  Json object = Json::object();
  for (const auto& [key, item] : *map) {
    // Keys that are not texts are skipped, since no field of an entry could match them.
    const std::string* name = key.asString();
    if (!name) continue;
    const std::string* text = item.asString();
    object[*name] = text ? Json(*text) : Json(nullptr);
  }
  return fromJson(object);
}

// what() carries the prefix while message_ keeps the bare text. The base class is initialised
// before the member, so the message is copied into the prefixed text before it is moved from.
HistoryStoreException::HistoryStoreException(std::string message)
    : std::runtime_error("HistoryStoreException: " + message), message_(std::move(message)) {}

// --- Plain content ---------------------------------------------------------

SecureBuffer encodeHistoryContent(std::span<const HistoryEntry> entries) {
  // Counting first means the buffer is allocated once at its final size. A buffer that grew while
  // being filled would leave copies of the plain history in released memory. An empty list still
  // gives 26 bytes, the frame around the entries.
  ContentWriter<false> counter(nullptr);
  counter.content(entries);
  SecureBuffer out(counter.size());
  ContentWriter<true> writer(out.data());
  writer.content(entries);
  if (writer.size() != out.size()) throw std::logic_error("history content changed size while written");
  return out;
}

// No value means the text is not a history document at all: bad UTF-8, bad JSON or no "entries"
// array. A valid document with an empty array gives an empty list, and loadFrom relies on that
// difference. An item that does not read as an entry is skipped without failing the others.
std::optional<std::vector<HistoryEntry>> tryDecodeHistoryContent(std::string_view plain) {
  if (!isValidUtf8(plain)) return std::nullopt;
  std::optional<Json> document = parseJson(plain);
  if (!document) return std::nullopt;
  std::optional<std::vector<HistoryEntry>> entries;
  if (const Json* list = arrayMember(*document, "entries")) {
    entries.emplace();
    entries->reserve(list->size());
    for (const Json& item : *list) {
      if (std::optional<HistoryEntry> entry = HistoryEntry::fromJson(item)) entries->push_back(*std::move(entry));
    }
  }
  // Runs after the entries have taken their own copies, so the texts in the parsed document can be
  // overwritten before its memory is released.
  wipeStrings(*document);
  return entries;
}

std::vector<HistoryEntry> decodeHistoryContent(std::string_view plain) {
  return tryDecodeHistoryContent(plain).value_or(std::vector<HistoryEntry>{});
}

// --- ProtectedFileHistoryStore ----------------------------------------------

struct ProtectedFileHistoryStore::State {
  State(fs::path f, std::unique_ptr<DataProtector> p, EventLoop& l)
      : file(std::move(f)), protector(std::move(p)), loop(l), pending(completedFuture(l)) {}

  fs::path file;
  std::unique_ptr<DataProtector> protector;
  EventLoop& loop;
  // The last write issued; it never fails, so the next one can always
  // follow it. WriteChain does not fit: a write protects on the loop thread
  // before its file work on a worker, and the order spans both.
  Completer<void>::Future pending;
  // The last load found a file it could not read or unlock; it is set
  // aside before anything replaces it.
  bool unreadableFileInPlace = false;
};

ProtectedFileHistoryStore::ProtectedFileHistoryStore(fs::path file, std::unique_ptr<DataProtector> protector,
                                                     EventLoop& loop)
    : state_(std::make_shared<State>(std::move(file), std::move(protector), loop)) {}

ProtectedFileHistoryStore::~ProtectedFileHistoryStore() = default;

std::optional<fs::path> ProtectedFileHistoryStore::currentUserFile() {
  std::optional<fs::path> folder = appFolder();
  if (!folder) return std::nullopt;
  return *folder / "history.dat";
}

std::unique_ptr<ProtectedFileHistoryStore> ProtectedFileHistoryStore::forCurrentUser(BinaryMessenger& messenger,
                                                                                     EventLoop& loop) {
  std::optional<fs::path> file = currentUserFile();
  if (!file) throw HistoryStoreException(kHistoryNoAppFolderMessage);
  return std::make_unique<ProtectedFileHistoryStore>(*std::move(file),
                                                     std::make_unique<PlatformDataProtector>(messenger), loop);
}

const fs::path& ProtectedFileHistoryStore::file() const { return state_->file; }

// GCC 12 frees the captures of a lambda written inside a co_await
// expression twice, so jobs and the tasks awaited are named first.

Task<std::vector<HistoryEntry>> ProtectedFileHistoryStore::load() { return loadFrom(state_); }

// Works only through the shared state, so a load in progress may outlast the store. It does not
// wait for pending saves; a caller who wants to read back what it saved must await that save
// first.
Task<std::vector<HistoryEntry>> ProtectedFileHistoryStore::loadFrom(std::shared_ptr<State> state) {
  auto read = [file = state->file] { return readWholeFile(file); };
  Task<ReadResult> reading = inBackground(std::move(read));
  ReadResult stored = co_await reading;
  if (stored.status == ReadStatus::notFound) {
    // With no file there is nothing to preserve, so a flag left by an earlier load is cleared and
    // the next save writes directly.
    state->unreadableFileInPlace = false;
    co_return std::vector<HistoryEntry>{};
  }
  if (stored.status != ReadStatus::ok) {
    state->unreadableFileInPlace = true;
    throw HistoryStoreException(kHistoryReadFailedMessage);
  }
  std::vector<std::uint8_t> blob(stored.bytes.begin(), stored.bytes.end());
  stored.bytes = {};
  SecureBuffer plain;
  try {
    Task<SecureBuffer> unlocking = state->protector->unprotect(std::move(blob));
    plain = co_await unlocking;
  } catch (...) {
    // Any failure to unlock marks the file, then passes on unchanged, so callers may see the
    // protector's own exception type as well as HistoryStoreException.
    state->unreadableFileInPlace = true;
    throw;
  }
  // Content that does not decode reads as no history, but the file is
  // kept aside before a save replaces it, like one that cannot be unlocked.
  std::optional<std::vector<HistoryEntry>> entries = tryDecodeHistoryContent(plain.view());
  state->unreadableFileInPlace = !entries;
  co_return std::move(entries).value_or(std::vector<HistoryEntry>{});
}

Task<void> ProtectedFileHistoryStore::save(std::vector<HistoryEntry> entries) {
  return saveTo(state_, std::move(entries));
}

Task<void> ProtectedFileHistoryStore::saveTo(std::shared_ptr<State> state, std::vector<HistoryEntry> entries) {
  Completer<void> mine(state->loop);
  // Taking the previous future and leaving its own happens without a suspension in between, so two
  // saves never wait for the same predecessor. With saves A, B and C started in turn, B waits for
  // A and C waits for B.
  Completer<void>::Future previous = std::exchange(state->pending, mine.future());
  co_await previous;
  std::exception_ptr failure;
  try {
    Task<void> writing = writeOnce(state, std::move(entries));
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  // Completed on failure too and before the rethrow. Otherwise one failed save would leave every
  // later one waiting; this way the error reaches only the caller of this save.
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}

Task<void> ProtectedFileHistoryStore::writeOnce(std::shared_ptr<State> state, std::vector<HistoryEntry> entries) {
  // An empty history is stored as no file at all. An unreadable file is moved away instead of
  // deleted, so clearing the history does not destroy it.
  if (entries.empty()) {
    if (state->unreadableFileInPlace) {
      Task<void> moving = setAside(state);
      co_await moving;
      co_return;
    }
    auto remove = [file = state->file] {
      std::error_code error;
      // Removing a file that does not exist is not an error here, so clearing an already empty
      // history succeeds.
      fs::remove(file, error);
      if (error) throw HistoryStoreException(kHistorySaveFailedMessage);
    };
    Task<void> removing = inBackground(std::move(remove));
    co_await removing;
    co_return;
  }

  SecureBuffer plain = encodeHistoryContent(entries);
  // Protecting comes before any change on disk, so if it fails the existing file stays where it
  // was.
  Task<std::vector<std::uint8_t>> protecting = state->protector->protect(std::move(plain));
  std::vector<std::uint8_t> blob = co_await protecting;
  // Tested after the wait for the protector, so the result of a load that finished meanwhile
  // counts. If the move fails, setAside throws and the write below never runs.
  if (state->unreadableFileInPlace) {
    Task<void> moving = setAside(state);
    co_await moving;
  }
  // The job carries its own path and bytes and never touches State, which stays with the event
  // loop.
  auto write = [file = state->file, blob = std::move(blob)] {
    std::string_view bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
    if (writeFileAtomically(file, bytes)) throw HistoryStoreException(kHistorySaveFailedMessage);
  };
  Task<void> writing = inBackground(std::move(write));
  co_await writing;
}

Task<void> ProtectedFileHistoryStore::setAside(std::shared_ptr<State> state) {
  // The clock is read here, while the job is being built, so the worker does not use the loop.
  auto move = [file = state->file, now = state->loop.wallNow()] { return moveAsideUnreadable(file, now); };
  Task<bool> moving = inBackground(std::move(move));
  bool moved = co_await moving;
  if (!moved) throw HistoryStoreException(kHistorySaveFailedMessage);
  // Cleared only once the file has been moved. After a failed move the flag stays set, and the
  // next save tries again before writing.
  state->unreadableFileInPlace = false;
}

// Without an application folder the history still works but lasts only as long as the returned
// store. Only HistoryStoreException leads to this fallback; other exceptions pass through.
std::unique_ptr<HistoryStore> currentUserHistoryStore(BinaryMessenger& messenger, EventLoop& loop) {
  try {
    return ProtectedFileHistoryStore::forCurrentUser(messenger, loop);
  } catch (const HistoryStoreException&) {
    return std::make_unique<InMemoryHistoryStore>();
  }
}

// --- InMemoryHistoryStore --------------------------------------------------

Task<std::vector<HistoryEntry>> InMemoryHistoryStore::load() { co_return entries_; }

// Replaces the whole list, as the file store does; load hands out a copy, so callers cannot change
// what is kept.
Task<void> InMemoryHistoryStore::save(std::vector<HistoryEntry> entries) {
  entries_ = std::move(entries);
  co_return;
}

}  // namespace sorvane
