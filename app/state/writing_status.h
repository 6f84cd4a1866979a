#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "app/services/enum_names.h"

namespace sorvane {

// Progress of a writing page: the Write page, each Create form and the popup.
enum class WritingStatus {
  idle,     // nothing shown
  loading,  // a request runs
  success,  // a result or reply ideas are shown
  error,    // an error is shown
};

struct WritingStatusEntry {
  WritingStatus member;
  std::string_view name;
};

template <>
struct EnumTable<WritingStatus> {
  static constexpr std::array<WritingStatusEntry, 4> entries{{
      {WritingStatus::idle, "idle"},
      {WritingStatus::loading, "loading"},
      {WritingStatus::success, "success"},
      {WritingStatus::error, "error"},
  }};
};

// The longest text a writing page sends, in UTF-16 code units.
inline constexpr std::size_t kMaxWritingLength = 20'000;

inline constexpr char kTextTooLongMessage[] = "Text is too long. Keep it under 20000 characters.";
inline constexpr char kSignedOutWritingMessage[] = "Sign in to Sorvane to use the writing tools.";

}  // namespace sorvane
