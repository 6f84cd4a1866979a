/*
 * Reads typed values out of an EncodableValue and defines the one order that its comparisons and
 * map lookups rest on. The order goes by type first and by content only between values of the same
 * type. Lists and maps recurse through the same operator, so nested values follow the same rules.
 */
#include "base/encodable_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {
namespace {

// IEEE comparison is not a total order (NaN is unordered), which would break
// map keys and equality after a round trip; NaNs are equal here and above all.
template <class F>
std::weak_ordering compareFloat(F a, F b) {
  const bool aNan = std::isnan(a);
  const bool bNan = std::isnan(b);
  if (aNan || bNan)
    return aNan == bNan ? std::weak_ordering::equivalent
           : aNan       ? std::weak_ordering::greater
                        : std::weak_ordering::less;
  // Neither test holds for -0.0 and 0.0, so they count as equivalent.
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

template <class Range, class Compare>
std::weak_ordering compareRanges(const Range& a, const Range& b, Compare compare) {
  // The first unequal pair decides; if one range is a prefix of the other, the shorter is less, so
  // [1, 2] comes before [1, 2, 3].
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), compare);
}

struct CompareSame {
  template <class T>
  std::weak_ordering operator()(const T& a, const T& b) const {
    if constexpr (std::is_same_v<T, std::monostate>) {
      return std::weak_ordering::equivalent;
    } else if constexpr (std::is_floating_point_v<T>) {
      return compareFloat(a, b);
    } else if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>>) {
      return compareRanges(a, b, [](auto x, auto y) { return compareFloat(x, y); });
    } else if constexpr (std::is_same_v<T, EncodableList>) {
      return compareRanges(a, b, [](const EncodableValue& x, const EncodableValue& y) { return x <=> y; });
    } else if constexpr (std::is_same_v<T, EncodableMap>) {
      return compareRanges(a, b, [](const auto& x, const auto& y) {
        // Values matter only when the keys are equivalent.
        std::weak_ordering keys = x.first <=> y.first;
        return keys != 0 ? keys : x.second <=> y.second;
      });
    } else {
      return std::weak_order(a, b);
    }
  }
};

}  // namespace

std::optional<bool> EncodableValue::asBool() const {
  if (const bool* v = getIf<bool>()) return *v;
  return std::nullopt;
}

std::optional<std::int64_t> EncodableValue::asInt64() const {
  if (const std::int32_t* v = getIf<std::int32_t>()) return *v;
  if (const std::int64_t* v = getIf<std::int64_t>()) return *v;
  return std::nullopt;
}

std::optional<std::int32_t> EncodableValue::asInt32() const {
  if (const std::int32_t* v = getIf<std::int32_t>()) return *v;
  if (const std::int64_t* v = getIf<std::int64_t>()) {
    // The range is checked before the cast, which would otherwise change the number: 2147483647 is
    // returned, 2147483648 gives none.
    if (*v >= std::numeric_limits<std::int32_t>::min() && *v <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(*v);
    }
  }
  return std::nullopt;
}

// Integers are not converted: a stored int 3 gives none.
std::optional<double> EncodableValue::asDouble() const {
  if (const double* v = getIf<double>()) return *v;
  return std::nullopt;
}

// Null means either "not a map" or "no such key". A key that is present with a null value still
// gives a pointer.
const EncodableValue* EncodableValue::find(std::string_view key) const {
  const EncodableMap* map = asMap();
  if (!map) return nullptr;
  auto it = map->find(EncodableValue(key));
  return it == map->end() ? nullptr : &it->second;
}

std::weak_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) {
  // An int32 5 and an int64 5 therefore differ, also as map keys, though asInt64() reads both as
  // 5.
  if (a.index() != b.index()) return a.index() <=> b.index();
  // Map keys are nearly always texts: compared without the visit.
  if (const std::string* left = a.getIf<std::string>()) return *left <=> *b.getIf<std::string>();
  return std::visit(
      [&b](const auto& left) -> std::weak_ordering {
        using T = std::decay_t<decltype(left)>;
        // The equal indexes checked above guarantee that `b` holds a T, so the pointer is not
        // null.
        return CompareSame{}(left, *b.getIf<T>());
      },
      a.variant());
}

}  // namespace sorvane
