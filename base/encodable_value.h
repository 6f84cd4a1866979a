#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sorvane {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Keys are ordered by EncodableValue's total order (see operator<=>).
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A value that the standard message codec can carry. Each alternative maps
// to one wire type, so an int64_t stays an int64 on the wire even when it
// would fit in 32 bits.
class EncodableValue {
 public:
  // libstdc++ (the only standard library we build with, natively and with
  // MinGW) accepts the vector and map of the still incomplete type here.
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                               std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                               std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::monostate) {}
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool v) : value_(v) {}
  EncodableValue(std::int32_t v) : value_(v) {}
  EncodableValue(std::int64_t v) : value_(v) {}
  EncodableValue(double v) : value_(v) {}
  // Without these a string literal would silently become a bool.
  EncodableValue(const char* v) : value_(std::string(v)) {}
  EncodableValue(std::string_view v) : value_(std::string(v)) {}
  EncodableValue(std::string v) : value_(std::move(v)) {}
  EncodableValue(std::vector<std::uint8_t> v) : value_(std::move(v)) {}
  EncodableValue(std::vector<std::int32_t> v) : value_(std::move(v)) {}
  EncodableValue(std::vector<std::int64_t> v) : value_(std::move(v)) {}
  EncodableValue(std::vector<float> v) : value_(std::move(v)) {}
  EncodableValue(std::vector<double> v) : value_(std::move(v)) {}
  EncodableValue(EncodableList v) : value_(std::move(v)) {}
  EncodableValue(EncodableMap v) : value_(std::move(v)) {}

  const Variant& variant() const { return value_; }
  Variant& variant() { return value_; }
  std::size_t index() const { return value_.index(); }

  template <class T>
  bool holds() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* getIf() {
    return std::get_if<T>(&value_);
  }

  bool isNull() const { return holds<std::monostate>(); }
  std::optional<bool> asBool() const;
  // Peers may send any integer as int32 or int64: both are accepted.
  std::optional<std::int64_t> asInt64() const;
  // int32, or an int64 that fits.
  std::optional<std::int32_t> asInt32() const;
  std::optional<double> asDouble() const;
  const std::string* asString() const { return getIf<std::string>(); }
  const std::vector<std::uint8_t>* asBytes() const { return getIf<std::vector<std::uint8_t>>(); }
  const std::vector<std::int32_t>* asInt32List() const { return getIf<std::vector<std::int32_t>>(); }
  const std::vector<std::int64_t>* asInt64List() const { return getIf<std::vector<std::int64_t>>(); }
  const std::vector<float>* asFloat32List() const { return getIf<std::vector<float>>(); }
  const std::vector<double>* asFloat64List() const { return getIf<std::vector<double>>(); }
  const EncodableList* asList() const { return getIf<EncodableList>(); }
  EncodableList* asList() { return getIf<EncodableList>(); }
  const EncodableMap* asMap() const { return getIf<EncodableMap>(); }
  EncodableMap* asMap() { return getIf<EncodableMap>(); }

  // The value stored under a string key when this is a map; null pointer
  // when it is not a map or has no such key.
  const EncodableValue* find(std::string_view key) const;

  // A total order (NaN included, equal to itself and above every other
  // double), first by alternative, then by content, so any value can be a
  // map key and decode(encode(v)) == v holds for every v.
  friend std::weak_ordering operator<=>(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return (a <=> b) == 0; }

 private:
  Variant value_;
};

}  // namespace sorvane
