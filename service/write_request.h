#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sorvane::service {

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

enum class Tone { professional, friendly, casual, confident, empathetic, concise };
// "short" and "long" are keywords, hence the trailing underscores; the
// wire names are those of nameOf.
enum class TextLength { short_, medium, long_ };
enum class SummaryFormat { paragraph, points };
enum class PostPlatform { upwork, fiverr, job, facebook, linkedin, x, instagram };
enum class DraftChange { shorter, longer, simpler, tone };

std::string_view nameOf(WritingAction action);
std::string_view labelOf(WritingAction action);
bool isCreate(WritingAction action);
std::string_view nameOf(Tone tone);
// The words a tone asks for, e.g. "warm, approachable, and positive".
std::string_view phraseOf(Tone tone);
std::string_view nameOf(TextLength length);
std::string_view nameOf(SummaryFormat format);
std::string_view nameOf(PostPlatform platform);
std::string_view labelOf(PostPlatform platform);
WritingAction toolOf(PostPlatform platform);
std::string_view nameOf(DraftChange change);

// The 27 output languages the app offers, "English" first.
extern const std::array<std::string_view, 27> kWritingLanguages;

// The longest language name accepted besides the 27 known ones (the app
// sends a stored language that is not in its list unchanged).
inline constexpr std::size_t kMaxLanguageLength = 40;

struct WriteRequest {
  WritingAction action = WritingAction::rewrite;
  std::string text;
  std::optional<Tone> tone;
  std::optional<std::string> targetLanguage;
  std::optional<std::string> about;
  std::optional<TextLength> length;
  std::optional<SummaryFormat> format;
  std::optional<PostPlatform> platform;
  std::optional<std::string> draft;
  std::optional<DraftChange> change;
};

struct WriteLimits {
  // In UTF-16 code units, the unit the app counts in.
  std::size_t maxTextLength = 20000;
  // Text containing this is refused as unusable; empty disables it.
  std::string refusalMarker;
};

// Why a body was not accepted: the status and the "error" object's code.
struct WriteRefusal {
  int status = 400;
  std::string code;
  std::string message;
};

// Checks a write body (bytes as received) and reads it.
std::variant<WriteRequest, WriteRefusal> parseWriteRequest(std::string_view body, const WriteLimits& limits);

}  // namespace sorvane::service
