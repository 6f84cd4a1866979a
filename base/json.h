#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvane {

// Key order is part of the app's files and requests, so every JSON value
// keeps insertion order.
using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in parsed text. Copying and
// destroying a value recurses once per level, so an unbounded depth lets
// a hostile text overflow the stack; real documents nest a few levels.
inline constexpr int kMaxJsonDepth = 128;

// Parses a whole JSON text; none when it is not valid JSON (including text
// that is not valid UTF-8) or nests deeper than kMaxJsonDepth. Never throws.
std::optional<Json> parseJson(std::string_view text);

// Serialises; `indent` < 0 gives the compact form. Invalid UTF-8 in strings
// is replaced rather than thrown on.
std::string dumpJson(const Json& value, int indent = -1);

// Typed reads that give none when the key is missing or of another kind.
const Json* memberOf(const Json& object, std::string_view key);
std::optional<std::string> stringMember(const Json& object, std::string_view key);
std::optional<bool> boolMember(const Json& object, std::string_view key);
const Json* objectMember(const Json& object, std::string_view key);
const Json* arrayMember(const Json& object, std::string_view key);

}  // namespace sorvane
