/*
 * Produces canned answers from constant word tables and templates, with no network and no mutable
 * shared state, so equal requests give equal answers. write() sends a request holding both a draft
 * and a change to revise(), and dispatches the rest on the action. The plain edits are built from
 * fixGrammar(), withoutFillers() and perParagraph(), and write() puts the offline label in front
 * of them. Template tools such as email() and summarize() place the label themselves, because it
 * does not always come first. A new tool has to follow one of these two ways, or the label is
 * missing or doubled.
 */
#include "service/offline_writer.h"

#include <algorithm>
#include <array>

#include "base/utf.h"
#include "service/text_tools.h"

namespace sorvane::service {

namespace {

// Applied by fixGrammar(), which most tools go through, so an entry added here affects nearly all
// output. A replacement may be longer than the word or contain a space, as with "a lot".
constexpr WordSwap kCorrections[] = {
    {"teh", "the"},
    {"adn", "and"},
    {"recieve", "receive"},
    {"recieved", "received"},
    {"beleive", "believe"},
    {"definately", "definitely"},
    {"seperate", "separate"},
    {"occured", "occurred"},
    {"occurence", "occurrence"},
    {"untill", "until"},
    {"wich", "which"},
    {"becuase", "because"},
    {"alot", "a lot"},
    {"thier", "their"},
    {"adress", "address"},
    {"accomodate", "accommodate"},
    {"acheive", "achieve"},
    {"begining", "beginning"},
    {"calender", "calendar"},
    {"comming", "coming"},
    {"existance", "existence"},
    {"foward", "forward"},
    {"freind", "friend"},
    {"goverment", "government"},
    {"happend", "happened"},
    {"immediatly", "immediately"},
    {"independant", "independent"},
    {"knowlege", "knowledge"},
    {"neccessary", "necessary"},
    {"noticable", "noticeable"},
    {"occassion", "occasion"},
    {"persue", "pursue"},
    {"prefered", "preferred"},
    {"realy", "really"},
    {"recomend", "recommend"},
    {"relevent", "relevant"},
    {"succesful", "successful"},
    {"tommorow", "tomorrow"},
    {"tomorow", "tomorrow"},
    {"truely", "truly"},
    {"wierd", "weird"},
    {"writting", "writing"},
    {"dont", "don't"},
    {"doesnt", "doesn't"},
    {"didnt", "didn't"},
    {"isnt", "isn't"},
    {"wasnt", "wasn't"},
    {"couldnt", "couldn't"},
    {"shouldnt", "shouldn't"},
    {"wouldnt", "wouldn't"},
    {"im", "I'm"},
    {"ive", "I've"},
    {"i", "I"},
    {"i'm", "I'm"},
    {"i've", "I've"},
    {"i'll", "I'll"},
    {"i'd", "I'd"},
};

// An empty replacement deletes the word or phrase; withoutFillers() runs tidy() after the swap.
constexpr WordSwap kFillers[] = {
    {"basically", ""}, {"actually", ""},  {"really", ""},  {"just", ""},
    {"very", ""},      {"literally", ""}, {"kind of", ""}, {"sort of", ""},
};

// Used by simpler() after kCorrections, so entries here need only the correct spelling.
constexpr WordSwap kPlainWords[] = {
    {"utilize", "use"},          {"utilise", "use"},        {"approximately", "about"},
    {"commence", "start"},       {"demonstrate", "show"},   {"facilitate", "help"},
    {"subsequently", "later"},   {"sufficient", "enough"},  {"additional", "more"},
    {"assistance", "help"},      {"endeavor", "try"},       {"endeavour", "try"},
    {"purchase", "buy"},         {"terminate", "end"},      {"numerous", "many"},
    {"regarding", "about"},      {"obtain", "get"},         {"require", "need"},
    {"requires", "needs"},       {"individuals", "people"}, {"however", "but"},
    {"therefore", "so"},         {"consequently", "so"},    {"nevertheless", "still"},
    {"in order to", "to"},       {"prior to", "before"},    {"at this point in time", "now"},
    {"in the event that", "if"},
};

// Gives adjustTone() a tone when the request has none; closingFor() falls back to the same one, so
// openings and sign-offs agree.
Tone toneOr(const WriteRequest& r) { return r.tone.value_or(Tone::professional); }

// Each opening ends in a space because adjustTone() puts the body directly behind it. The return
// after the switch covers a value outside the listed tones.
std::string_view openingFor(Tone tone) {
  switch (tone) {
    case Tone::professional:
      return "I hope this message finds you well. ";
    case Tone::friendly:
      return "Hi there! ";
    case Tone::casual:
      return "Hey, ";
    case Tone::confident:
      return "Let me be clear: ";
    case Tone::empathetic:
      return "I completely understand how you feel. ";
    case Tone::concise:
      return "In short: ";
  }
  return "";
}

std::string_view closingFor(std::optional<Tone> tone) {
  switch (tone.value_or(Tone::professional)) {
    case Tone::professional:
      return "Kind regards,";
    case Tone::friendly:
      return "Best wishes,";
    case Tone::casual:
      return "Cheers,";
    case Tone::confident:
      return "Best regards,";
    case Tone::empathetic:
      return "Warm regards,";
    case Tone::concise:
      return "Thanks,";
  }
  return "Best regards,";
}

// The innermost step runs first: words are swapped, the result is tidied, and the final stop is
// dealt with last, on the finished wording.
std::string fixGrammar(std::string_view text) { return withFinalStop(tidy(swapWords(text, kCorrections))); }

std::string withoutFillers(std::string_view text) { return tidy(swapWords(text, kFillers)); }

// Corrections have to come before filler removal: "realy" first becomes "really", which kFillers
// then drops. In the other order the word would survive. The final stop is handled again because
// removing words can change how the text ends.
std::string rewrite(std::string_view text) { return withFinalStop(withoutFillers(fixGrammar(text))); }

std::string simpler(std::string_view text) { return withFinalStop(tidy(swapWords(fixGrammar(text), kPlainWords))); }

// Applies `edit` to every paragraph, so greetings and sign-offs of a letter
// keep their own lines.
template <class Edit>
std::string perParagraph(std::string_view text, Edit edit) {
  std::string out;
  std::size_t start = 0;
  // The `<=` gives empty text one pass, and gives text ending in a blank line a last, empty
  // paragraph. For "a\n\nb" the break is found at 1, so the second pass starts at 3.
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    std::string_view paragraph = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!out.empty()) out += "\n\n";
    // A paragraph with a line break inside, such as "Kind regards,\n[Your name]", is copied
    // unedited; sentence tools would otherwise run its lines together.
    out += paragraph.find('\n') == std::string_view::npos ? edit(paragraph) : std::string(paragraph);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

// Keeps the first half of the sentences, rounded up: five become three and two become one. A
// paragraph with fewer than two cannot be halved, so it only loses its fillers.
std::string shorterParagraph(std::string_view paragraph) {
  std::vector<std::string> sentences = splitSentences(paragraph);
  if (sentences.size() < 2) return withoutFillers(paragraph);
  sentences.resize((sentences.size() + 1) / 2);
  return joinSentences(sentences);
}

// Corrects the whole text once and then shortens each paragraph. revise() calls perParagraph()
// directly instead, so a shortened draft gets no grammar pass.
std::string shorter(std::string_view text) { return perParagraph(fixGrammar(text), shorterParagraph); }

// The added sentence begins with a space because it continues the last paragraph.
std::string longer(std::string_view text) {
  return fixGrammar(text) +
         " To add a little more detail: this matters because it shapes what happens next, so it is worth taking a "
         "moment to think it through together.";
}

// The concise tone also shortens the body; the other tones change only the opening and the
// corrections.
std::string adjustTone(std::string_view text, Tone tone) {
  std::string body = tone == Tone::concise ? shorter(text) : fixGrammar(text);
  return std::string(openingFor(tone)) + body;
}

// Only ASCII letters change case, which is all the offline templates need.
std::string lowerFirst(std::string_view text) {
  std::string out(text);
  // A capital in second place suggests an acronym, so "API notes" stays as it is while "Hello"
  // becomes "hello". Text of one character is left alone.
  if (out.size() > 1 && out[0] >= 'A' && out[0] <= 'Z' && !(out[1] >= 'A' && out[1] <= 'Z')) out[0] += 'a' - 'A';
  return out;
}

// Builds three alternatives; a question mark anywhere in the text picks the first one. Casual and
// friendly tones add a greeting. An unset tone compares unequal to both and adds none.
std::vector<std::string> replies(std::string_view text, std::optional<Tone> tone) {
  bool question = text.find('?') != std::string_view::npos;
  // front() requires splitSentences() to return at least one sentence.
  std::string topic = lowerFirst(firstWords(splitSentences(text).front(), 6));
  std::string greeting = tone == Tone::casual ? "Hey! " : tone == Tone::friendly ? "Hi! " : "";
  std::vector<std::string> out;
  if (question) {
    out.push_back(greeting + "Good question. Let me check and get back to you today.");
  } else {
    out.push_back(greeting + "Thanks for letting me know. That works for me.");
  }
  out.push_back(greeting + "Thanks for your message about \"" + topic + "\". I'll reply properly by tomorrow.");
  out.push_back(greeting + "Could you tell me a little more about this first?");
  // The user may take just one alternative, so each carries the label; write() adds none to this
  // list.
  for (std::string& reply : out) reply = std::string(kOfflineLabel) + reply;
  return out;
}

// Only marks the language wanted; the template text stays English. "French" gives "[in French] ",
// while a missing language or exactly "English" gives nothing.
std::string languageNote(const WriteRequest& r) {
  if (!r.targetLanguage || *r.targetLanguage == "English") return "";
  return "[in " + *r.targetLanguage + "] ";
}

// The subject comes from the first eight words of the uncorrected text, the body from the
// corrected text. The subject line stands before the label, and revise() relies on a draft
// starting with "Subject:" to split it off again.
std::string email(const WriteRequest& r) {
  std::string subject = capitalised(firstWords(splitSentences(r.text).front(), 8));
  std::string about = r.about ? std::string(trimText(*r.about)) : "";
  std::string greeting = about.empty() ? "Hi," : "Hi " + about + ",";
  std::string body = fixGrammar(r.text);
  // Medium is the default and adds just the closing question line; long adds a paragraph of detail
  // before it, and short adds neither.
  TextLength length = r.length.value_or(TextLength::medium);
  if (length == TextLength::long_) {
    body +=
        "\n\nI wanted to give you the full picture, so here are a few more details. I'm happy to talk it through "
        "whenever suits you, and I can share anything else you need.";
  }
  if (length != TextLength::short_) body += "\n\nPlease let me know if you have any questions.";
  return "Subject: " + subject + "\n\n" + std::string(kOfflineLabel) + languageNote(r) + greeting + "\n\n" + body +
         "\n\n" + std::string(closingFor(r.tone)) + "\n[Your name]";
}

std::string summarize(const WriteRequest& r) {
  std::vector<std::string> sentences = splitSentences(r.text);
  TextLength length = r.length.value_or(TextLength::medium);
  std::string label = std::string(kOfflineLabel) + languageNote(r);
  if (r.format == SummaryFormat::points) {
    // Points are capped at 3, 5 or 7. The min() below matters because resize() would otherwise pad
    // a short text with empty points.
    std::size_t count = length == TextLength::short_ ? 3 : length == TextLength::long_ ? 7 : 5;
    sentences.resize(std::min(sentences.size(), count));
    std::string out = label + "Key points:";
    for (const std::string& s : sentences) out += "\n- " + capitalised(firstWords(s, 12));
    return out;
  }
  std::size_t n = sentences.size();
  // Rounding is upwards: of seven sentences, short keeps 1, medium (7 + 2) / 3 = 3 and long (7 +
  // 1) / 2 = 4. The next line never goes below one sentence.
  std::size_t keep = length == TextLength::short_ ? 1 : length == TextLength::long_ ? (n + 1) / 2 : (n + 2) / 3;
  sentences.resize(std::max<std::size_t>(1, std::min(keep, n)));
  return label + "In summary: " + lowerFirst(fixGrammar(joinSentences(sentences)));
}

// Uses only the `about` note, language and tone, not the received text. A note that is blank after
// trimming counts as missing and gets the stock sentence.
std::string smartReply(const WriteRequest& r) {
  std::string about = r.about ? std::string(trimText(*r.about)) : "";
  std::string point = about.empty() ? "I've read it carefully and will get back to you with the details shortly."
                                    : fixGrammar(capitalised(about));
  return std::string(kOfflineLabel) + languageNote(r) + "Hi,\n\nThank you for your message. " + point + "\n\n" +
         std::string(closingFor(r.tone)) + "\n[Your name]";
}

// A job platform gets a formal application letter; other platforms, or none, get a short pitch in
// which only the greeting varies. The skills sentence is left out when `about` is blank.
std::string proposal(const WriteRequest& r) {
  std::string topic = lowerFirst(firstWords(splitSentences(r.text).front(), 10));
  std::string skills = r.about ? std::string(trimText(*r.about)) : "";
  std::string label = std::string(kOfflineLabel) + languageNote(r);
  if (r.platform == PostPlatform::job) {
    std::string out = label + "Dear Hiring Manager,\n\nI am writing to apply for this role: " + topic + ". ";
    if (!skills.empty()) out += "My background in " + skills + " has prepared me well for it. ";
    return out + "I would welcome the chance to discuss how I can contribute to your team.\n\nSincerely,\n[Your name]";
  }
  std::string hello = r.platform == PostPlatform::fiverr ? "Hello!" : "Hi,";
  std::string out = label + hello + "\n\nI read your post about " + topic + " and I would love to help. ";
  if (!skills.empty()) out += "My experience with " + skills + " fits this work well. ";
  return out +
         "I can start right away and will keep you updated at every step.\n\nLooking forward to hearing from "
         "you,\n[Your name]";
}

// Cuts at a character boundary so the post stays valid UTF-8.
std::string clipCodePoints(std::string_view text, std::size_t maxCodePoints) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are not counted. With "aéb" and a limit of 2,
    // the cut comes at byte 3, where "b" would be the third character, so both bytes of "é" stay.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == maxCodePoints) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

std::string socialPost(const WriteRequest& r) {
  std::string label = std::string(kOfflineLabel) + languageNote(r);
  std::string body = fixGrammar(r.text);
  // A request without a platform is treated as facebook, which shares the default branch.
  switch (r.platform.value_or(PostPlatform::facebook)) {
    case PostPlatform::linkedin:
      return label + body + "\n\nI'd love to hear how others approach this. #Learning #Growth";
    case PostPlatform::x: {
      std::string tail = " #NowWriting";
      // The label and tag are paid for out of the 280 first: with no language note that is 280 -
      // 15 - 12 = 253 for the body. The inner min() keeps the unsigned subtraction from wrapping
      // when a language name is very long.
      std::size_t room = 280 - std::min<std::size_t>(280, utf16Length(label) + tail.size());
      return label + clipCodePoints(body, room) + tail;
    }
    case PostPlatform::instagram:
      return label + body + " \u2728\n\n#instadaily #inspiration";
    default:
      return label + body + "\n\nWhat do you think? Let me know in the comments!";
  }
}

std::string ask(const WriteRequest& r) {
  return std::string(kOfflineLabel) + languageNote(r) + "You asked: " + fixGrammar(r.text) +
         "\n\nThe offline demo writer can only outline an answer. Configure a chat-completions endpoint for real "
         "answers.";
}

std::string withoutLabels(std::string text) {
  // Searches again from the start after each erase and ends because the text shrinks each time.
  // Without this, repeated revisions would pile up labels.
  for (std::size_t at; (at = text.find(kOfflineLabel)) != std::string::npos;) text.erase(at, kOfflineLabel.size());
  return text;
}

// A revision works on the earlier result; an email keeps its subject line
// on top.
std::string revise(const WriteRequest& r) {
  // Dereferences draft and change, so the caller has to check both, as write() does.
  std::string draft = withoutLabels(std::string(trimText(*r.draft)));
  std::string subjectLine;
  if (draft.starts_with("Subject:")) {
    // With no line break the whole draft is the subject and the body is empty. Otherwise the body
    // is trimmed, since the blank line is put back with subjectLine.
    std::size_t end = draft.find('\n');
    subjectLine = draft.substr(0, end) + "\n\n";
    draft = end == std::string::npos ? "" : std::string(trimText(std::string_view(draft).substr(end)));
  }
  std::string revised;
  // Shortening and simplifying go paragraph by paragraph to keep a letter's layout, while longer()
  // and adjustTone() add to the draft as a whole.
  switch (*r.change) {
    case DraftChange::shorter:
      revised = perParagraph(draft, shorterParagraph);
      break;
    case DraftChange::longer:
      revised = longer(draft);
      break;
    case DraftChange::simpler:
      revised = perParagraph(draft, [](std::string_view p) { return simpler(p); });
      break;
    case DraftChange::tone:
      revised = adjustTone(draft, toneOr(r));
      break;
  }
  return subjectLine + std::string(kOfflineLabel) + revised;
}

}  // namespace

WriteAnswer OfflineWriter::write(const WriteRequest& r) {
  std::string label(kOfflineLabel);
  // Takes precedence over the action, so revising a chosen reply returns one text, not a new list.
  if (r.draft && r.change) return {revise(r), {}};
  switch (r.action) {
    case WritingAction::rewrite:
      return {label + rewrite(r.text), {}};
    case WritingAction::fixGrammar:
      return {label + fixGrammar(r.text), {}};
    case WritingAction::adjustTone:
      return {label + adjustTone(r.text, toneOr(r)), {}};
    case WritingAction::translate:
      // The bracket names the target language; the text behind it is corrected English.
      return {label + "[English \u2192 " + r.targetLanguage.value_or("English") + "] " + fixGrammar(r.text), {}};
    case WritingAction::shorter:
      return {label + shorter(r.text), {}};
    case WritingAction::longer:
      return {label + longer(r.text), {}};
    case WritingAction::simpler:
      return {label + simpler(r.text), {}};
    case WritingAction::reply:
      // The one case that leaves the text unset and fills the list of alternatives.
      return {std::nullopt, replies(r.text, r.tone)};
    case WritingAction::email:
      // From here to ask() the helpers have already placed the label.
      return {email(r), {}};
    case WritingAction::summarize:
      return {summarize(r), {}};
    case WritingAction::smartReply:
      return {smartReply(r), {}};
    case WritingAction::proposal:
      return {proposal(r), {}};
    case WritingAction::socialPost:
      return {socialPost(r), {}};
    case WritingAction::ask:
      return {ask(r), {}};
  }
  // Reached only by an action value without a case above; the text is returned unchanged behind
  // the label.
  return {label + r.text, {}};
}

}  // namespace sorvane::service
