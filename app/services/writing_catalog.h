#pragma once

#include <array>
#include <string_view>

#include "app/services/enum_names.h"

namespace sorvane {

// The fourteen writing tools: the edit tools first, then the create tools.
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

enum class Tone {
  professional,
  friendly,
  casual,
  confident,
  empathetic,
  concise,
};

struct WritingActionEntry {
  WritingAction member;
  std::string_view name;
};

struct ToneEntry {
  Tone member;
  std::string_view name;
};

template <>
struct EnumTable<WritingAction> {
  static constexpr std::array<WritingActionEntry, 14> entries{{
      {WritingAction::rewrite, "rewrite"},
      {WritingAction::fixGrammar, "fixGrammar"},
      {WritingAction::adjustTone, "adjustTone"},
      {WritingAction::translate, "translate"},
      {WritingAction::shorter, "shorter"},
      {WritingAction::longer, "longer"},
      {WritingAction::simpler, "simpler"},
      {WritingAction::reply, "reply"},
      {WritingAction::email, "email"},
      {WritingAction::summarize, "summarize"},
      {WritingAction::smartReply, "smartReply"},
      {WritingAction::proposal, "proposal"},
      {WritingAction::socialPost, "socialPost"},
      {WritingAction::ask, "ask"},
  }};
};

template <>
struct EnumTable<Tone> {
  static constexpr std::array<ToneEntry, 6> entries{{
      {Tone::professional, "professional"},
      {Tone::friendly, "friendly"},
      {Tone::casual, "casual"},
      {Tone::confident, "confident"},
      {Tone::empathetic, "empathetic"},
      {Tone::concise, "concise"},
  }};
};

inline constexpr Tone kDefaultTone = Tone::professional;

}  // namespace sorvane
