/*
 * Pins how history entries and their timestamps turn into text and back, and how reading treats
 * input of another form. Entries come from a fields struct or from now(), go out as JSON or as a
 * channel value, and are read by functions that return an empty optional when a required field is
 * missing or has the wrong type. The file content wraps them in one document: a bad entry is
 * dropped alone, while a broken document reads as an empty list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "app/services/history_store.h"
#include "base/utf.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::sys_days;

// 2025-03-04T09:15:26.123456Z
const HistoryTime kSample = HistoryTime(sys_days(2025y / 3 / 4)) + 9h + 15min + 26s + 123456us;

// The id begins with kSample counted in microseconds since 1970, the form now() produces. Tone,
// app name, source and outcome differ from the values reading falls back to, so a lost field shows
// up in comparisons.
HistoryEntry sampleEntry() {
  return HistoryEntry({
      .id = "1741079726123456-42",
      .time = kSample,
      .action = WritingAction::adjustTone,
      .tone = Tone::friendly,
      .original = "hi there",
      .result = "Hello there!",
      .appName = "Outlook",
      .source = HistorySource::popup,
      .outcome = HistoryOutcome::accepted,
  });
}

// A valid entry's JSON with one key replaced (or removed when `value` is
// absent).
Json sampleJsonWith(const std::string& key, std::optional<Json> value) {
  Json object = sampleEntry().toJson();
  // The optional separates two cases: std::nullopt removes the key, while nullptr arrives as a
  // present JSON null and is stored as one.
  if (value) {
    object[key] = *value;
  } else {
    object.erase(key);
  }
  return object;
}

TEST(HistoryTime, FormatsUtcWithMillisecondsAndMicrosecondsOnlyWhenSet) {
  struct Case {
    HistoryTime time;
    const char* text;
  };
  const sys_days day = sys_days(2025y / 3 / 4);
  // The fraction has three digits unless something below the millisecond is set: 123 ms gives
  // .123, while 1 us gives .000001. One microsecond before 1970 belongs to the last second of
  // 1969, so the split into day and time must round down, not toward zero. Year 10000 takes a sign
  // and six digits.
  const Case cases[] = {
      {kSample, "2025-03-04T09:15:26.123456Z"},
      {HistoryTime(day) + 9h + 15min + 26s + 123ms, "2025-03-04T09:15:26.123Z"},
      {HistoryTime(day) + 9h + 15min + 26s, "2025-03-04T09:15:26.000Z"},
      {HistoryTime(day) + 1us, "2025-03-04T00:00:00.000001Z"},
      {HistoryTime(day) + 23h + 59min + 59s + 999999us, "2025-03-04T23:59:59.999999Z"},
      {HistoryTime(microseconds(-1)), "1969-12-31T23:59:59.999999Z"},
      {HistoryTime(sys_days(std::chrono::year(1) / 1 / 1)), "0001-01-01T00:00:00.000Z"},
      {HistoryTime(sys_days(std::chrono::year(10000) / 1 / 1)), "+010000-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatHistoryTime(c.time), c.text);
    EXPECT_EQ(parseHistoryTime(c.text), c.time) << c.text;
  }
}

TEST(HistoryTime, ParsesIsoDateTimesWithZonesAndFractions) {
  struct Case {
    const char* text;
    HistoryTime time;
  };
  const HistoryTime minute = HistoryTime(sys_days(2025y / 3 / 4)) + 9h + 15min;
  // Offsets are subtracted to reach UTC: 10:15 at +01:00 and 04:45 at -04:30 are both 09:15. A
  // seventh fraction digit is cut off, since rounding .1234567 would give 123457 microseconds. A
  // fraction of .5 means 500 ms, and left-out seconds count as zero.
  const Case cases[] = {
      {"2025-03-04T10:15:26.123456+01:00", kSample},
      {"2025-03-04T04:45:26.123456-04:30", kSample},
      {"2025-03-04T10:15:26.123456+0100", kSample},
      {"2025-03-04T10:15:26.123456+01", kSample},
      {"2025-03-04 09:15:26.123456z", kSample},
      {"2025-03-04t09:15:26,123456Z", kSample},
      {"2025-03-04T09:15:26.1234567Z", kSample},
      {"2025-03-04T09:15:26.5Z", minute + 26s + 500ms},
      {"2025-03-04T09:15Z", minute},
      {"2024-02-29T00:00:00Z", HistoryTime(sys_days(2024y / 2 / 29))},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHistoryTime(c.text), c.time) << c.text;
}

TEST(HistoryTime, RefusesTextThatIsNoDateTime) {
  // The calendar is checked as well as the digits: 29 February is refused in 2025 but accepted for
  // 2024 above. The whole text must match, so a leading blank or a trailing word is refused. A
  // five-digit year without a sign fails, while +010000 parses.
  for (const char* text :
       {"", "yesterday", "2025-3-4T09:15:26Z", "2025-13-01T00:00:00Z", "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
        "2025-03-04T24:00:00Z", "2025-03-04T09:60:00Z", "2025-03-04T09:15:60Z", "2025-03-04T09:15:26.Z",
        "2025-03-04T09:15:26Z later", "2025-03-04T09:15:26+25:00", "2025-03-04X09:15:26Z", "2025-03-04T9:15:26Z",
        "2025-03-04T", "12345-01-01T00:00:00Z", " 2025-03-04T09:15:26Z"}) {
    EXPECT_EQ(parseHistoryTime(text), std::nullopt) << text;
  }
}

// The zone of the machine decides the exact instant; any zone is less than
// a day away from UTC.
TEST(HistoryTime, ReadsTimesWithoutZoneAsLocalTime) {
  for (const char* text : {"2025-03-04T09:15:26.123456", "2025-03-04"}) {
    std::optional<HistoryTime> local = parseHistoryTime(text);
    ASSERT_TRUE(local) << text;
    // The same clock text is read as UTC for comparison. The bare date has exactly ten characters
    // and gets midnight added; the longer text just gets a Z.
    std::optional<HistoryTime> utc =
        parseHistoryTime(std::string(text) + (std::string(text).size() > 10 ? "Z" : "T00:00Z"));
    ASSERT_TRUE(utc);
    // The two readings differ by the offset of the machine's zone. Offsets in use reach 14 hours,
    // so 15h passes wherever the test runs.
    EXPECT_LT(std::chrono::abs(*local - *utc), 15h) << text;
  }
}

TEST(HistoryEntry, NowMakesIdFromCreationMicrosecondsAndASecureRandomNumber) {
  const auto at = std::chrono::system_clock::time_point(sys_days(2025y / 3 / 4)) + 9h + 15min + 26s + 123456us;
  // Ten digits are enough for the largest 32-bit value, 4294967295, but would also let 9999999999
  // through, which is why the number is checked separately below.
  const std::regex idForm("^1741079726123456-([0-9]{1,10})$");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    HistoryEntry entry = HistoryEntry::now({.action = WritingAction::rewrite, .original = "a", .result = "b"}, at);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(entry.id(), match, idForm)) << entry.id();
    EXPECT_LE(std::stoull(match[1]), 4294967295ull);
    EXPECT_EQ(entry.time(), kSample);
    ids.insert(entry.id());
  }
  // Two different ids among twenty show that the suffix varies; demanding twenty distinct ones
  // would let a chance repeat fail the test.
  EXPECT_GT(ids.size(), 1u) << "the random part never changed";
}

TEST(HistoryEntry, NowKeepsTheToneOnlyForAdjustTone) {
  const auto at = std::chrono::system_clock::now();
  // Both calls pass the same tone, so it is now() that drops it for rewrite. The JSON then has no
  // tone key at all rather than a null.
  HistoryEntry adjusted = HistoryEntry::now({.action = WritingAction::adjustTone, .tone = Tone::casual}, at);
  HistoryEntry rewritten = HistoryEntry::now({.action = WritingAction::rewrite, .tone = Tone::casual}, at);
  EXPECT_EQ(adjusted.tone(), Tone::casual);
  EXPECT_EQ(rewritten.tone(), std::nullopt);
  EXPECT_FALSE(rewritten.toJson().contains("tone"));
}

TEST(HistoryEntry, WritesTheJsonFormWithKeysInOrder) {
  EXPECT_EQ(dumpJson(sampleEntry().toJson()),
            R"({"id":"1741079726123456-42","time":"2025-03-04T09:15:26.123456Z","action":"adjustTone",)"
            R"("tone":"friendly","original":"hi there","result":"Hello there!","appName":"Outlook",)"
            R"("source":"popup","outcome":"accepted"})");

  // With the optional fields unset, tone is left out, while the other keys are still written with
  // their defaults.
  HistoryEntry plain({.id = "1-2", .time = HistoryTime(sys_days(2025y / 1 / 2)), .action = WritingAction::email});
  EXPECT_EQ(dumpJson(plain.toJson()),
            R"({"id":"1-2","time":"2025-01-02T00:00:00.000Z","action":"email","original":"","result":"",)"
            R"("appName":"","source":"write","outcome":"suggested"})");
}

TEST(HistoryEntry, ReadsBackWhatItWrites) {
  HistoryEntry entry = sampleEntry();
  EXPECT_EQ(HistoryEntry::fromJson(entry.toJson()), entry);
  EXPECT_EQ(HistoryEntry::fromEncodable(entry.toEncodable()), entry);
  for (HistoryOutcome outcome : allMembers<HistoryOutcome>()) {
    HistoryEntry changed = entry.withOutcome(outcome);
    EXPECT_EQ(HistoryEntry::fromJson(changed.toJson()), changed);
  }
}

TEST(HistoryEntry, RefusesJsonWithoutTheRequiredFields) {
  struct Case {
    const char* what;
    Json value;
  };
  // A value of the wrong type counts as a missing one. Even 1741079726, the sample's time in whole
  // seconds, is refused, because times are read from text. Action names must match exactly:
  // neither Rewrite nor rewrites stands for rewrite.
  const Case cases[] = {
      {"an array", Json::array()},
      {"a text", Json("entry")},
      {"null", Json(nullptr)},
      {"no id", sampleJsonWith("id", std::nullopt)},
      {"a numeric id", sampleJsonWith("id", 17)},
      {"no time", sampleJsonWith("time", std::nullopt)},
      {"an unparseable time", sampleJsonWith("time", "soon")},
      {"a numeric time", sampleJsonWith("time", 1741079726)},
      {"no action", sampleJsonWith("action", std::nullopt)},
      {"an unknown action", sampleJsonWith("action", "rewrites")},
      {"an action in the wrong case", sampleJsonWith("action", "Rewrite")},
      {"no original", sampleJsonWith("original", std::nullopt)},
      {"a numeric original", sampleJsonWith("original", 3)},
      {"no result", sampleJsonWith("result", std::nullopt)},
      {"a null result", sampleJsonWith("result", nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(HistoryEntry::fromJson(c.value), std::nullopt) << c.what;
}

TEST(HistoryEntry, FallsBackForUnknownOptionalFields) {
  Json object = sampleEntry().toJson();
  // A bad optional field must not cost the user the entry, so an unknown name or a number in place
  // of text gives the default.
  object["tone"] = "angry";
  object["source"] = "desktop";
  object["outcome"] = "archived";
  object["appName"] = 5;
  std::optional<HistoryEntry> entry = HistoryEntry::fromJson(object);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->tone(), std::nullopt);
  EXPECT_EQ(entry->source(), HistorySource::write);
  EXPECT_EQ(entry->outcome(), HistoryOutcome::suggested);
  EXPECT_EQ(entry->appName(), "");

  object.erase("tone");
  object.erase("source");
  object.erase("outcome");
  object.erase("appName");
  entry = HistoryEntry::fromJson(object);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->outcome(), HistoryOutcome::suggested);
  EXPECT_EQ(entry->source(), HistorySource::write);
}

TEST(HistoryEntry, AcceptsAToneOnAnyToolWhenReading) {
  // Reading keeps a tone stored with translate, unlike now(), which drops one passed with rewrite.
  Json object = sampleJsonWith("action", "translate");
  object["tone"] = "concise";
  std::optional<HistoryEntry> entry = HistoryEntry::fromJson(object);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->action(), WritingAction::translate);
  EXPECT_EQ(entry->tone(), Tone::concise);
}

TEST(HistoryEntry, ReadsTheTimeOfAnyZoneAsTheSameInstant) {
  std::optional<HistoryEntry> entry =
      HistoryEntry::fromJson(sampleJsonWith("time", "2025-03-04T11:15:26.123456+02:00"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->time(), kSample);
  // 11:15 at +02:00 is 09:15 UTC. The entry holds the instant and not its zone, so writing it
  // again gives the UTC form.
  EXPECT_EQ(entry->toJson()["time"], "2025-03-04T09:15:26.123456Z");
}

TEST(HistoryEntry, RefusesChannelValuesThatAreNoEntry) {
  EXPECT_EQ(HistoryEntry::fromEncodable(EncodableValue("entry")), std::nullopt);
  EXPECT_EQ(HistoryEntry::fromEncodable(EncodableValue()), std::nullopt);
  // asMap() reaches the map inside the value, so the edit below changes numericId in place and
  // leaves its other keys valid.
  EncodableValue numericId = sampleEntry().toEncodable();
  (*numericId.asMap())[EncodableValue("id")] = EncodableValue(std::int64_t{17});
  EXPECT_EQ(HistoryEntry::fromEncodable(numericId), std::nullopt);
  EncodableValue noResult = sampleEntry().toEncodable();
  noResult.asMap()->erase(EncodableValue("result"));
  EXPECT_EQ(HistoryEntry::fromEncodable(noResult), std::nullopt);
}

TEST(HistoryEntry, WithOutcomeCopiesAndLeavesTheOriginal) {
  HistoryEntry entry = sampleEntry();
  HistoryEntry copied = entry.withOutcome(HistoryOutcome::copied);
  EXPECT_EQ(entry.outcome(), HistoryOutcome::accepted);
  EXPECT_EQ(copied.outcome(), HistoryOutcome::copied);
  // The expected value is the full set of fields with one changed, so losing or altering another
  // field would fail as well.
  HistoryEntry::Fields expected = entry.fields();
  expected.outcome = HistoryOutcome::copied;
  EXPECT_EQ(copied.fields(), expected);
}

TEST(HistoryOutcome, HasTheCardLabelsInOrder) {
  std::vector<std::pair<std::string_view, std::string_view>> names;
  for (HistoryOutcome outcome : allMembers<HistoryOutcome>()) names.emplace_back(memberName(outcome), label(outcome));
  EXPECT_EQ(names, (std::vector<std::pair<std::string_view, std::string_view>>{{"suggested", "Suggested"},
                                                                               {"copied", "Copied"},
                                                                               {"used", "Used in Write"},
                                                                               {"accepted", "Accepted"},
                                                                               {"replaced", "Replaced in app"},
                                                                               {"dismissed", "Dismissed"}}));
}

// --- The plain content of the history file ----------------------------------

Json documentOf(const std::vector<HistoryEntry>& entries) {
  Json document = Json::object();
  document["version"] = 1;
  document["entries"] = Json::array();
  for (const HistoryEntry& entry : entries) document["entries"].push_back(entry.toJson());
  return document;
}

TEST(HistoryContent, IsTheCompactJsonDocumentEvenForTrickyTexts) {
  std::vector<HistoryEntry> entries;
  // JSON escaping is tested at its edges: quotes and backslashes, the short escapes, the control
  // characters 0x01 and 0x1f, and 0x7f just outside the range that must be escaped. UTF-8
  // sequences of two, three and four bytes and an empty text complete the set.
  const char* texts[] = {"quote \" and backslash \\ and slash /", "lines\n\ttabbed\r\n", "\b\f\x01\x1f\x7f",
                         "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", ""};
  for (const char* text : texts) {
    HistoryEntry entry = sampleEntry();
    HistoryEntry::Fields fields = entry.fields();
    fields.original = text;
    fields.result = std::string(text) + "!";
    fields.appName = text;
    entries.emplace_back(fields);
  }
  entries.emplace_back(HistoryEntry::Fields{.id = "no-tone", .time = kSample});

  SecureBuffer plain = encodeHistoryContent(entries);
  EXPECT_EQ(plain.view(), dumpJson(documentOf(entries)));
  EXPECT_EQ(decodeHistoryContent(plain.view()), entries);

  EXPECT_EQ(encodeHistoryContent({}).view(), R"({"version":1,"entries":[]})");
}

TEST(HistoryContent, ReplacesIllFormedUtf8SoTheFileStaysReadable) {
  HistoryEntry::Fields fields = sampleEntry().fields();
  // 0xFF occurs nowhere in UTF-8, E6 97 is a three-byte character missing its last byte, and ED A0
  // 80 spells a surrogate, which UTF-8 forbids. Decoding refuses ill-formed content as a whole, so
  // one such byte written unchanged would make the entire history read as empty.
  fields.original = "bad \xFF byte, cut \xE6\x97 and surrogate \xED\xA0\x80 end";
  SecureBuffer plain = encodeHistoryContent(std::vector<HistoryEntry>{HistoryEntry(fields)});
  EXPECT_TRUE(isValidUtf8(plain.view()));
  std::vector<HistoryEntry> back = decodeHistoryContent(plain.view());
  ASSERT_EQ(back.size(), 1u);
  // EF BF BD is U+FFFD, the replacement character; four bytes of text plus these three make the
  // seven compared. The number of replacements for the other two places is left open.
  EXPECT_EQ(back[0].original().substr(0, 7), "bad \xEF\xBF\xBD");
  EXPECT_NE(back[0].original().find(" end"), std::string::npos);
  EXPECT_EQ(back[0].result(), fields.result);
}

TEST(HistoryContent, ReadsAnythingElseAsNoEntries) {
  const char* contents[] = {
      R"({"version":1})", R"({"entries":{}})",           R"({"entries":"many"})",    R"([{"entries":[]}])",
      "not json",         R"({"version":1,"entries":[)", "\xFF\xFE{\"entries\":[]}", "",
  };
  for (const char* content : contents) EXPECT_TRUE(decodeHistoryContent(content).empty()) << content;

  // Refused only because of the ill-formed UTF-8 around a valid document.
  std::string valid = dumpJson(documentOf({sampleEntry()}));
  EXPECT_EQ(decodeHistoryContent(valid).size(), 1u);
  EXPECT_TRUE(decodeHistoryContent(valid + "\xC3").empty());
}

TEST(HistoryContent, KeepsTheValidEntriesInFileOrderWhateverTheVersion) {
  Json document = documentOf({sampleEntry()});
  document["version"] = 7;
  Json second = sampleEntry().toJson();
  second["id"] = "second";
  document["entries"].push_back(sampleJsonWith("action", "unknown"));
  document["entries"].push_back(42);
  document["entries"].push_back(second);
  document["entries"].push_back(sampleJsonWith("time", "later"));

  std::vector<HistoryEntry> entries = decodeHistoryContent(dumpJson(document));
  // Of the five elements the first and fourth are valid; the unknown action, the number and the
  // unparseable time are skipped without ending the read.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id(), sampleEntry().id());
  EXPECT_EQ(entries[1].id(), "second");
}

}  // namespace
}  // namespace sorvane
