#pragma once

// "tolvik/credentials": the host keeps the app's secrets in the system's
// credential store.

namespace sorvane::credentials_channel {

inline constexpr char kName[] = "tolvik/credentials";

inline constexpr char kRead[] = "read";
inline constexpr char kWrite[] = "write";
inline constexpr char kDelete[] = "delete";

inline constexpr char kSlot[] = "slot";
inline constexpr char kKey[] = "key";

// The slots.
inline constexpr char kSession[] = "session";
inline constexpr char kApiKey[] = "apiKey";

}  // namespace sorvane::credentials_channel
