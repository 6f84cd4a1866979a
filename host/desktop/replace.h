#pragma once

// The replace's answers to its caller, as the result map's "error".

namespace sorvane {

inline constexpr char kReplaceBusy[] = "busy";
inline constexpr char kReplaceGone[] = "gone";
inline constexpr char kReplaceClipboard[] = "clipboard";
inline constexpr char kReplaceFocus[] = "focus";

}  // namespace sorvane
