#pragma once

// "tolvik/protect": the host seals and opens bytes for the current user.

namespace sorvane::protect_channel {

inline constexpr char kName[] = "tolvik/protect";

inline constexpr char kProtect[] = "protect";
inline constexpr char kUnprotect[] = "unprotect";

inline constexpr char kData[] = "data";

}  // namespace sorvane::protect_channel
