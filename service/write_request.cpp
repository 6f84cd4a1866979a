/*
 * Turns the JSON body of a write request into a checked WriteRequest, or into a WriteRefusal with
 * status, code and message. parseWriteRequest returns the first refusal it meets: encoding and
 * JSON shape come first, then the action, the allowed keys and the single fields, and last the
 * length, blank text and refusal marker. Constant tables tie enum values to their names; lookup
 * reads them from name to value for parsing, entryFor from value to name for the accessors.
 * Nothing is kept between calls.
 */
#include "service/write_request.h"

#include <algorithm>

#include "base/json.h"
#include "base/utf.h"
#include "service/text_tools.h"

namespace sorvane::service {

namespace {

// One table row. The defaults let tables without labels give just value and name. A platform row
// has to state its tool, because the default, rewrite, would match neither proposal nor
// socialPost.
template <class E>
struct Named {
  E value;
  std::string_view name;
  // The label or the phrase, where the member has one.
  std::string_view text = {};
  // For platforms: the tool they belong to.
  WritingAction tool = WritingAction::rewrite;
};

// The second column is what a request must send, the third what labelOf returns. Every action
// needs a row, since entryFor expects to find it.
constexpr Named<WritingAction> kActions[] = {
    {WritingAction::rewrite, "rewrite", "Rewrite"},
    {WritingAction::fixGrammar, "fixGrammar", "Fix grammar & spelling"},
    {WritingAction::adjustTone, "adjustTone", "Adjust tone"},
    {WritingAction::translate, "translate", "Translate"},
    {WritingAction::shorter, "shorter", "Make shorter"},
    {WritingAction::longer, "longer", "Make longer"},
    {WritingAction::simpler, "simpler", "Make simpler"},
    {WritingAction::reply, "reply", "Suggest replies"},
    {WritingAction::email, "email", "Write an email"},
    {WritingAction::summarize, "summarize", "Summarize"},
    {WritingAction::smartReply, "smartReply", "Smart reply"},
    {WritingAction::proposal, "proposal", "Proposal & cover letter"},
    {WritingAction::socialPost, "socialPost", "Social post"},
    {WritingAction::ask, "ask", "Ask AI"},
};

// Here the third column is a description of the tone, returned by phraseOf.
constexpr Named<Tone> kTones[] = {
    {Tone::professional, "professional", "polished, clear, and businesslike"},
    {Tone::friendly, "friendly", "warm, approachable, and positive"},
    {Tone::casual, "casual", "relaxed and conversational"},
    {Tone::confident, "confident", "assured and direct, without hedging"},
    {Tone::empathetic, "empathetic", "kind, understanding, and considerate"},
    {Tone::concise, "concise", "brief and to the point, with no filler"},
};

// The trailing underscores avoid the C++ keywords short and long; the names in requests go without
// them.
constexpr Named<TextLength> kLengths[] = {
    {TextLength::short_, "short"},
    {TextLength::medium, "medium"},
    {TextLength::long_, "long"},
};

constexpr Named<SummaryFormat> kFormats[] = {
    {SummaryFormat::paragraph, "paragraph"},
    {SummaryFormat::points, "points"},
};

// The last column limits a platform to one tool, so "upwork" is valid for proposal but refused for
// socialPost.
constexpr Named<PostPlatform> kPlatforms[] = {
    {PostPlatform::upwork, "upwork", "Upwork", WritingAction::proposal},
    {PostPlatform::fiverr, "fiverr", "Fiverr", WritingAction::proposal},
    {PostPlatform::job, "job", "Job application", WritingAction::proposal},
    {PostPlatform::facebook, "facebook", "Facebook", WritingAction::socialPost},
    {PostPlatform::linkedin, "linkedin", "LinkedIn", WritingAction::socialPost},
    {PostPlatform::x, "x", "X", WritingAction::socialPost},
    {PostPlatform::instagram, "instagram", "Instagram", WritingAction::socialPost},
};

constexpr Named<DraftChange> kChanges[] = {
    {DraftChange::shorter, "shorter"},
    {DraftChange::longer, "longer"},
    {DraftChange::simpler, "simpler"},
    {DraftChange::tone, "tone"},
};

// The value must have a row: the search result is dereferenced unchecked, so a new enum value has
// to be added to its table as well. The reference points into a constant table and stays valid for
// the whole run.
template <class E, std::size_t N>
const Named<E>& entryFor(const Named<E> (&table)[N], E value) {
  return *std::find_if(std::begin(table), std::end(table), [&](const Named<E>& e) { return e.value == value; });
}

// Exact, case-sensitive match of a member name, as the app sends them.
template <class E, std::size_t N>
std::optional<E> lookup(const Named<E> (&table)[N], const std::optional<std::string>& name) {
  // A missing name and an unknown one give the same empty result, so callers test with memberOf
  // first where the difference matters.
  if (!name) return std::nullopt;
  for (const Named<E>& e : table) {
    if (e.name == *name) return e.value;
  }
  return std::nullopt;
}

WriteRefusal badRequest(std::string message) { return WriteRefusal{400, "bad_request", std::move(message)}; }

// Quotes a name taken from the request for a message, clipped so that a
// huge key does not come back whole.
std::string quotedName(std::string_view name) {
  std::string clipped(name.substr(0, 40));
  if (name.size() > 40) clipped += "…";
  // Writing the name as a JSON string adds the quotes and escapes any quotes or line breaks in it.
  return dumpJson(Json(clipped));
}

// Finds ASCII control characters only. The cast keeps bytes of multi-byte characters at 0x80 or
// above, where a signed char would make them negative and thus below 0x20.
bool hasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Keys for the create tools only. A new request field must be added here or to kBaseKeys, or it is
// refused as unknown.
constexpr std::array<std::string_view, 6> kOptionKeys = {"about", "length", "format", "platform", "draft", "change"};
constexpr std::array<std::string_view, 4> kBaseKeys = {"action", "text", "tone", "target_language"};

bool isOneOf(std::string_view key, const auto& keys) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

}  // namespace

// Names accepted as they stand, compared with case; others can still pass the checks in
// parseWriteRequest. The size must equal the number of names: a larger one would leave empty
// entries at the end, and an empty target_language would then count as known.
const std::array<std::string_view, 27> kWritingLanguages = {
    "English",
    "Bengali",
    "Hindi",
    "Urdu",
    "Arabic",
    "Spanish",
    "French",
    "German",
    "Portuguese",
    "Italian",
    "Dutch",
    "Russian",
    "Turkish",
    "Indonesian",
    "Malay",
    "Chinese (Simplified)",
    "Chinese (Traditional)",
    "Japanese",
    "Korean",
    "Vietnamese",
    "Thai",
    "Polish",
    "Ukrainian",
    "Swedish",
    "Persian",
    "Tamil",
    "Nepali",
};

std::string_view nameOf(WritingAction action) { return entryFor(kActions, action).name; }
std::string_view labelOf(WritingAction action) { return entryFor(kActions, action).text; }
// Relies on the order of the enum: every create tool must be declared at or after email and every
// other action before it. The order of kActions plays no part.
bool isCreate(WritingAction action) { return action >= WritingAction::email; }
std::string_view nameOf(Tone tone) { return entryFor(kTones, tone).name; }
std::string_view phraseOf(Tone tone) { return entryFor(kTones, tone).text; }
std::string_view nameOf(TextLength length) { return entryFor(kLengths, length).name; }
std::string_view nameOf(SummaryFormat format) { return entryFor(kFormats, format).name; }
std::string_view nameOf(PostPlatform platform) { return entryFor(kPlatforms, platform).name; }
std::string_view labelOf(PostPlatform platform) { return entryFor(kPlatforms, platform).text; }
WritingAction toolOf(PostPlatform platform) { return entryFor(kPlatforms, platform).tool; }
std::string_view nameOf(DraftChange change) { return entryFor(kChanges, change).name; }

// Faults in the form of a request win over faults in its text: an overlong text with an unknown
// tone gets 400, not 413.
std::variant<WriteRequest, WriteRefusal> parseWriteRequest(std::string_view body, const WriteLimits& limits) {
  // Checked on the raw bytes before the parser sees them.
  if (!isValidUtf8(body)) return badRequest("The request body is not valid UTF-8.");
  std::optional<Json> parsed = parseJson(body);
  if (!parsed || !parsed->is_object()) return badRequest("The request body must be a JSON object.");
  const Json& object = *parsed;

  WriteRequest request;
  // Tested apart from the lookup so that a missing action and an unknown one get different
  // messages.
  if (!memberOf(object, "action")) return badRequest("\"action\" is missing.");
  std::optional<WritingAction> knownAction = lookup(kActions, stringMember(object, "action"));
  if (!knownAction) return badRequest("\"action\" is not a known writing tool.");
  request.action = *knownAction;
  const bool create = isCreate(request.action);

  for (const auto& [key, value] : object.items()) {
    if (isOneOf(key, kBaseKeys)) continue;
    // Comes before the test for create tools, so a misspelt key is called unknown whatever the
    // action, and only real options get the message about create tools.
    if (!isOneOf(key, kOptionKeys)) return badRequest("Unknown field " + quotedName(key) + ".");
    if (!create) return badRequest(quotedName(key) + " applies only to the create tools.");
  }

  std::optional<std::string> text = stringMember(object, "text");
  // Also reached when "text" is missing. An empty string passes here and is refused further down
  // with 422.
  if (!text) return badRequest("\"text\" must be a string.");
  request.text = std::move(*text);

  if (memberOf(object, "tone")) {
    request.tone = lookup(kTones, stringMember(object, "tone"));
    if (!request.tone) return badRequest("\"tone\" is not a known tone.");
  }

  if (memberOf(object, "target_language")) {
    // The key is in kBaseKeys and so passes the loop above for every action; this is where the
    // remaining actions are refused.
    if (request.action != WritingAction::translate && !create) {
      return badRequest("\"target_language\" applies only to translate and the create tools.");
    }
    std::optional<std::string> language = stringMember(object, "target_language");
    if (!language) return badRequest("\"target_language\" must be a string.");
    bool known = std::find(kWritingLanguages.begin(), kWritingLanguages.end(), *language) != kWritingLanguages.end();
    // An unlisted language such as "Klingon" passes if it is not blank, short enough, free of
    // control characters and already trimmed. The control check is still needed beside the
    // trimming, which would not notice a line break inside the name.
    if (!known && (isBlank(*language) || utf16Length(*language) > kMaxLanguageLength ||
                   hasControlCharacters(*language) || *language != trimText(*language))) {
      // The 40 is written out in the message, so it has to be changed together with
      // kMaxLanguageLength.
      return badRequest("\"target_language\" must be a language name of at most 40 characters.");
    }
    request.targetLanguage = std::move(*language);
  }

  if (memberOf(object, "about")) {
    request.about = stringMember(object, "about");
    if (!request.about) return badRequest("\"about\" must be a string.");
  }
  if (memberOf(object, "length")) {
    request.length = lookup(kLengths, stringMember(object, "length"));
    if (!request.length) return badRequest("\"length\" must be \"short\", \"medium\" or \"long\".");
  }
  if (memberOf(object, "format")) {
    // The action is checked before the value, so an email request with a bad format hears that the
    // field does not apply.
    if (request.action != WritingAction::summarize) return badRequest("\"format\" applies only to summarize.");
    request.format = lookup(kFormats, stringMember(object, "format"));
    if (!request.format) return badRequest("\"format\" must be \"paragraph\" or \"points\".");
  }
  if (memberOf(object, "platform")) {
    request.platform = lookup(kPlatforms, stringMember(object, "platform"));
    if (!request.platform) return badRequest("\"platform\" is not a known platform.");
    if (toolOf(*request.platform) != request.action) {
      return badRequest(quotedName(nameOf(*request.platform)) + " is not a platform of " +
                        quotedName(nameOf(request.action)) + ".");
    }
  }
  bool hasDraft = memberOf(object, "draft") != nullptr;
  bool hasChange = memberOf(object, "change") != nullptr;
  if (hasDraft != hasChange) return badRequest("\"draft\" and \"change\" must be given together.");
  // Both flags are equal from here on, so this one stands for "change" as well.
  if (hasDraft) {
    request.draft = stringMember(object, "draft");
    if (!request.draft) return badRequest("\"draft\" must be a string.");
    request.change = lookup(kChanges, stringMember(object, "change"));
    if (!request.change) return badRequest("\"change\" must be \"shorter\", \"longer\", \"simpler\" or \"tone\".");
  }

  // The app counts the main text and the second input together.
  std::size_t length = utf16Length(request.text) + (request.about ? utf16Length(*request.about) : 0);
  // A text of exactly the limit passes. With a limit of 20000, a text of 15000 and an "about" of
  // 6000 are refused together; the draft is not counted.
  if (length > limits.maxTextLength) {
    return WriteRefusal{413, "too_long",
                        "The text is too long. Keep it under " + std::to_string(limits.maxTextLength) + " characters."};
  }
  // Comes after the length check, so blanks beyond the limit get 413 rather than 422.
  if (isBlank(request.text)) return WriteRefusal{422, "unprocessable", "There is no text to work on."};
  // An empty marker turns the check off; find() would otherwise report it at position 0 of every
  // text and refuse them all.
  if (!limits.refusalMarker.empty()) {
    auto holdsMarker = [&](const std::optional<std::string>& s) {
      return s && s->find(limits.refusalMarker) != std::string::npos;
    };
    // Covers the three free texts; the target language is not searched.
    if (holdsMarker(request.text) || holdsMarker(request.about) || holdsMarker(request.draft)) {
      return WriteRefusal{422, "unprocessable", "This text can't be worked on."};
    }
  }
  return request;
}

}  // namespace sorvane::service
