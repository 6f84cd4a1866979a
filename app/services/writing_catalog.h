#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/enum_names.h"
#include "base/json.h"

namespace sorvane {

// The fourteen writing tools: the edit tools first, then the create tools.
// The member name is what the service receives and what settings store.
enum class WritingAction {
  rewrite,
  fixGrammar,
  adjustTone,
  translate,
  shorter,
  longer,
  simpler,
  reply,
  email,
  summarize,
  smartReply,
  proposal,
  socialPost,
  ask,
};

// Only the member name is ever sent or stored; the phrase stays in the app.
enum class Tone {
  professional,
  friendly,
  casual,
  confident,
  empathetic,
  concise,
};

// `short` and `long` are C++ keywords, hence the trailing underscores; the
// names on the wire are still "short" and "long".
enum class TextLength { short_, medium, long_ };

enum class SummaryFormat { paragraph, points };

// The platform a proposal or a post is written for.
enum class PostPlatform { upwork, fiverr, job, facebook, linkedin, x, instagram };

// A revision asked of an earlier create result; `tone` asks for the draft
// again in the tone sent with the request.
enum class DraftChange { shorter, longer, simpler, tone };

struct WritingActionEntry {
  WritingAction member;
  std::string_view name;
  std::string_view label;        // full name: menus, result titles
  std::string_view description;  // the tool's tooltip
  std::string_view shortLabel;   // chips, tool buttons, history cards
  std::string_view iconName;     // Material Symbols Rounded
  bool create;
};

struct ToneEntry {
  Tone member;
  std::string_view name;
  std::string_view label;
  std::string_view phrase;
};

struct TextLengthEntry {
  TextLength member;
  std::string_view name;
  std::string_view label;
};

struct SummaryFormatEntry {
  SummaryFormat member;
  std::string_view name;
  std::string_view label;
};

struct PostPlatformEntry {
  PostPlatform member;
  std::string_view name;
  std::string_view label;
  WritingAction tool;
};

struct DraftChangeEntry {
  DraftChange member;
  std::string_view name;
  std::string_view label;
};

template <>
struct EnumTable<WritingAction> {
  using A = WritingAction;
  static constexpr std::array<WritingActionEntry, 14> entries{{
      {A::rewrite, "rewrite", "Rewrite", "Make it clearer and smoother", "Rewrite", "auto_fix_high", false},
      {A::fixGrammar, "fixGrammar", "Fix grammar & spelling", "Correct mistakes, keep your wording", "Fix grammar",
       "spellcheck", false},
      {A::adjustTone, "adjustTone", "Adjust tone", "Rewrite it in a different tone", "Change tone", "record_voice_over",
       false},
      {A::translate, "translate", "Translate", "Into the language you choose", "Translate", "translate", false},
      {A::shorter, "shorter", "Make shorter", "Cut it down, keep the point", "Shorter", "compress", false},
      {A::longer, "longer", "Make longer", "Add detail and explanation", "Longer", "expand", false},
      {A::simpler, "simpler", "Make simpler", "Plain words anyone can follow", "Simpler", "lightbulb", false},
      {A::reply, "reply", "Suggest replies", "Three ready-to-send answers", "Reply", "reply", false},
      {A::email, "email", "Write an email", "Subject and full email from a few words", "Email", "mail", true},
      {A::summarize, "summarize", "Summarize", "Long text as a short summary or key points", "Summarize", "summarize",
       true},
      {A::smartReply, "smartReply", "Smart reply", "A full answer that says what you want", "Smart reply",
       "mark_chat_read", true},
      {A::proposal, "proposal", "Proposal & cover letter", "For Upwork, Fiverr or a job", "Proposal", "work", true},
      {A::socialPost, "socialPost", "Social post", "For Facebook, LinkedIn, X or Instagram", "Social post", "campaign",
       true},
      {A::ask, "ask", "Ask AI", "Tell it what to write", "Ask AI", "auto_awesome", true},
  }};
};

template <>
struct EnumTable<Tone> {
  static constexpr std::array<ToneEntry, 6> entries{{
      {Tone::professional, "professional", "Professional", "polished, clear, and businesslike"},
      {Tone::friendly, "friendly", "Friendly", "warm, approachable, and positive"},
      {Tone::casual, "casual", "Casual", "relaxed and conversational"},
      {Tone::confident, "confident", "Confident", "assured and direct, without hedging"},
      {Tone::empathetic, "empathetic", "Empathetic", "kind, understanding, and considerate"},
      {Tone::concise, "concise", "Concise", "brief and to the point, with no filler"},
  }};
};

template <>
struct EnumTable<TextLength> {
  static constexpr std::array<TextLengthEntry, 3> entries{{
      {TextLength::short_, "short", "Short"},
      {TextLength::medium, "medium", "Medium"},
      {TextLength::long_, "long", "Long"},
  }};
};

template <>
struct EnumTable<SummaryFormat> {
  static constexpr std::array<SummaryFormatEntry, 2> entries{{
      {SummaryFormat::paragraph, "paragraph", "Summary"},
      {SummaryFormat::points, "points", "Key points"},
  }};
};

template <>
struct EnumTable<PostPlatform> {
  static constexpr std::array<PostPlatformEntry, 7> entries{{
      {PostPlatform::upwork, "upwork", "Upwork", WritingAction::proposal},
      {PostPlatform::fiverr, "fiverr", "Fiverr", WritingAction::proposal},
      {PostPlatform::job, "job", "Job application", WritingAction::proposal},
      {PostPlatform::facebook, "facebook", "Facebook", WritingAction::socialPost},
      {PostPlatform::linkedin, "linkedin", "LinkedIn", WritingAction::socialPost},
      {PostPlatform::x, "x", "X", WritingAction::socialPost},
      {PostPlatform::instagram, "instagram", "Instagram", WritingAction::socialPost},
  }};
};

template <>
struct EnumTable<DraftChange> {
  // `tone` is offered through the tone menu, which carries this label.
  static constexpr std::array<DraftChangeEntry, 4> entries{{
      {DraftChange::shorter, "shorter", "Shorter"},
      {DraftChange::longer, "longer", "Longer"},
      {DraftChange::simpler, "simpler", "Simpler"},
      {DraftChange::tone, "tone", "Change tone"},
  }};
};

inline constexpr Tone kDefaultTone = Tone::professional;

constexpr std::string_view label(WritingAction value) { return enumEntry(value).label; }
constexpr std::string_view description(WritingAction value) { return enumEntry(value).description; }
constexpr std::string_view shortLabel(WritingAction value) { return enumEntry(value).shortLabel; }
constexpr std::string_view iconName(WritingAction value) { return enumEntry(value).iconName; }
// True for the six create tools, false for the eight edit tools.
constexpr bool isCreate(WritingAction value) { return enumEntry(value).create; }

constexpr std::string_view label(Tone value) { return enumEntry(value).label; }
constexpr std::string_view phrase(Tone value) { return enumEntry(value).phrase; }
constexpr std::string_view label(TextLength value) { return enumEntry(value).label; }
constexpr std::string_view label(SummaryFormat value) { return enumEntry(value).label; }
constexpr std::string_view label(PostPlatform value) { return enumEntry(value).label; }
constexpr WritingAction tool(PostPlatform value) { return enumEntry(value).tool; }
constexpr std::string_view label(DraftChange value) { return enumEntry(value).label; }

// The platforms that belong to `tool`, in declaration order; empty for
// tools without platforms. The first is a new create form's default.
std::vector<PostPlatform> postPlatformsOf(WritingAction tool);

// Each name is both the display text and the value sent as
// "target_language". A stored language outside this list is sent as it is.
inline constexpr std::array<std::string_view, 27> writingLanguages{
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
// What `translate` targets when no language is given.
inline constexpr std::string_view kFallbackLanguage = writingLanguages.front();

// The extra inputs of a create request; all optional.
struct CreateOptions {
  // Default initialisers keep designated initialisers free of warnings.
  std::optional<std::string> about{};  // recipient, intent or skills, by tool
  std::optional<TextLength> length{};
  std::optional<SummaryFormat> format{};
  std::optional<PostPlatform> platform{};
  std::optional<std::string> draft{};  // the earlier result being revised
  std::optional<DraftChange> change{};

  // Only the keys that apply, in the order "about", "length", "format",
  // "platform", "draft", "change". A blank `about` is left out; "draft" and
  // "change" are sent together or not at all.
  Json toJson() const;
};

// The answer of one write request.
struct WriteResult {
  std::optional<std::string> result{};  // as the service sent it, not trimmed
  std::vector<std::string> replies{};   // trimmed, none empty, in the service's order
};

struct WorkingInputs {
  std::optional<Tone> tone{};
  std::optional<std::string> language{};
};

// The progress text shown while `action` runs, e.g. "Making it friendly…".
std::string working(WritingAction action, const WorkingInputs& inputs = {});

// The JSON body of a write request. `text` goes out exactly as given;
// `tone` only when given. `translate` always names a target language and
// ignores the options; create tools add the language when given and then
// the options' keys; the other edit tools send nothing more.
Json writeRequestBody(WritingAction action, std::string_view text, std::optional<Tone> tone,
                      const std::optional<std::string>& language, const std::optional<CreateOptions>& options);

}  // namespace sorvane
