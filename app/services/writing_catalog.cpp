/*
 * Turns a writing action and its inputs into the progress line shown to the user and the JSON body
 * of the request. The body starts from fields common to all actions, and create actions then merge
 * in what the options object produces. Requests carry member names, while the tone in the progress
 * line comes from its label. Both paths use the same fallback language for a translation, so the
 * language shown agrees with the one requested.
 */
#include "app/services/writing_catalog.h"

#include "app/services/unicode_text.h"

namespace sorvane {

namespace {

// Tone labels are plain ASCII words.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// An action that no platform entry names gives an empty list.
std::vector<PostPlatform> postPlatformsOf(WritingAction tool) {
  std::vector<PostPlatform> platforms;
  for (const auto& entry : enumEntries<PostPlatform>()) {
    if (entry.tool == tool) platforms.push_back(entry.member);
  }
  return platforms;
}

Json CreateOptions::toJson() const {
  Json object = Json::object();
  if (about) {
    std::string_view trimmed = trimWhitespace(*about);
    // Text of nothing but white space is left out entirely. The trimmed view points into `about`,
    // so a copy goes into the object.
    if (!trimmed.empty()) object["about"] = std::string(trimmed);
  }
  if (length) object["length"] = std::string(memberName(*length));
  if (format) object["format"] = std::string(memberName(*format));
  if (platform) object["platform"] = std::string(memberName(*platform));
  // A draft and its change are sent only as a pair; either one alone is dropped. The draft goes
  // out untrimmed.
  if (draft && change) {
    object["draft"] = *draft;
    object["change"] = std::string(memberName(*change));
  }
  return object;
}

std::string working(WritingAction action, const WorkingInputs& inputs) {
  switch (action) {
    case WritingAction::rewrite:
      return "Rewriting your text…";
    case WritingAction::fixGrammar:
      return "Checking grammar and spelling…";
    case WritingAction::adjustTone:
      // The label lands in mid-sentence, hence the lower case.
      return "Making it " + lowerAscii(label(inputs.tone.value_or(kDefaultTone))) + "…";
    case WritingAction::translate:
      return "Translating into " + inputs.language.value_or(std::string(kFallbackLanguage)) + "…";
    case WritingAction::shorter:
      return "Making it shorter…";
    case WritingAction::longer:
      return "Making it longer…";
    case WritingAction::simpler:
      return "Making it simpler…";
    case WritingAction::reply:
      return "Writing reply ideas…";
    case WritingAction::email:
      return "Writing your email…";
    case WritingAction::summarize:
      return "Summarizing…";
    case WritingAction::smartReply:
      return "Writing your reply…";
    case WritingAction::proposal:
      return "Writing your proposal…";
    case WritingAction::socialPost:
      return "Writing your post…";
    case WritingAction::ask:
      return "Writing…";
  }
  // Reached only by a value that matches no case, such as one cast from an integer.
  return "Writing…";
}

Json writeRequestBody(WritingAction action, std::string_view text, std::optional<Tone> tone,
                      const std::optional<std::string>& language, const std::optional<CreateOptions>& options) {
  Json body = Json::object();
  body["action"] = std::string(memberName(action));
  body["text"] = std::string(text);
  if (tone) body["tone"] = std::string(memberName(*tone));
  if (action == WritingAction::translate) {
    body["target_language"] = language.value_or(std::string(kFallbackLanguage));
  } else if (isCreate(action)) {
    if (language) body["target_language"] = *language;
    if (options) {
      Json extra = options->toJson();
      // Moving is fine because `extra` is a local copy. Its keys can't overwrite the fields set
      // above, as toJson uses none of their names.
      for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = std::move(*it);
    }
  }
  return body;
}

}  // namespace sorvane
