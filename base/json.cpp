/*
 * Turns text into JSON values and back, and reads object members by key. Parsing runs a depth scan
 * before the library parser; the typed readers share one lookup, then check the kind.
 */
#include "base/json.h"

namespace sorvane {

namespace {

// Checked before parsing, so that no deep value is ever built. Brackets
// inside strings do not count; anything malformed is left to the parser.
bool nestsTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 128, the 128th open bracket passes and the 129th stops the scan.
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  if (nestsTooDeeply(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string dumpJson(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

const Json* memberOf(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // Points into `object`, whose members sit in a vector: adding or erasing one can leave the
  // pointer dangling.
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
  const Json* v = memberOf(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> boolMember(const Json& object, std::string_view key) {
  const Json* v = memberOf(object, key);
  // Nothing is converted: 0, 1, null and "true" give none.
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Json* objectMember(const Json& object, std::string_view key) {
  const Json* v = memberOf(object, key);
  return v && v->is_object() ? v : nullptr;
}

const Json* arrayMember(const Json& object, std::string_view key) {
  const Json* v = memberOf(object, key);
  // An empty array still gives a pointer, not null.
  return v && v->is_array() ? v : nullptr;
}

}  // namespace sorvane
