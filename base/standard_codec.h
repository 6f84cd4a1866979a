#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/encodable_value.h"

namespace sorvane {

// The outcome of decoding untrusted bytes: a value, or the reason it was
// refused. Decoders never throw and never read outside their input.
template <class T>
class DecodeResult {
 public:
  DecodeResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  static DecodeResult failure(std::string error) { return DecodeResult(std::move(error), 0); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only when !ok().
  const std::string& error() const { return std::get<1>(state_); }

 private:
  DecodeResult(std::string error, int) : state_(std::in_place_index<1>, std::move(error)) {}
  std::variant<T, std::string> state_;
};

// The standard message codec: little-endian, with 8-byte values and typed
// list elements aligned relative to the start of the message buffer.
//
// Appends the encoding of `value` to `out`; alignment is measured from
// out[0], so `out` must hold only the message that is being built.
void encodeMessageTo(const EncodableValue& value, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> encodeMessage(const EncodableValue& value);
// The whole input must be exactly one value; trailing bytes are refused,
// containers may nest at most kMaxDecodeDepth deep, and the decoded values
// may take at most kDecodeSizeFactor times the input's size (plus
// kDecodeSizeAllowance) in memory: a one-byte null costs a whole value, so a
// message of nothing but small elements is refused instead of growing
// fifty-fold. The same holds for every decoder below.
DecodeResult<EncodableValue> decodeMessage(std::span<const std::uint8_t> bytes);
inline constexpr int kMaxDecodeDepth = 64;
inline constexpr std::size_t kDecodeSizeFactor = 16;
inline constexpr std::size_t kDecodeSizeAllowance = 4 * 1024 * 1024;

// The method codec built on it.
struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// What a method call came back with. The empty reply on the wire is
// notImplemented; an error carries a code, an optional message and details.
class MethodResult {
 public:
  enum class Kind { success, error, notImplemented };

  static MethodResult success(EncodableValue value = {});
  static MethodResult error(std::string code, std::optional<std::string> message = std::nullopt,
                            EncodableValue details = {});
  static MethodResult notImplemented();

  Kind kind() const { return kind_; }
  bool isSuccess() const { return kind_ == Kind::success; }
  bool isError() const { return kind_ == Kind::error; }
  bool isNotImplemented() const { return kind_ == Kind::notImplemented; }

  // The success value; null for the other kinds.
  const EncodableValue& value() const { return value_; }
  EncodableValue takeValue() { return std::move(value_); }
  // Only meaningful for errors.
  const std::string& errorCode() const { return code_; }
  const std::optional<std::string>& errorMessage() const { return message_; }
  const EncodableValue& errorDetails() const { return value_; }

  friend bool operator==(const MethodResult&, const MethodResult&) = default;

 private:
  Kind kind_ = Kind::notImplemented;
  std::string code_;
  std::optional<std::string> message_;
  EncodableValue value_;  // success value or error details
};

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const EncodableValue& arguments);
DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& value);
std::vector<std::uint8_t> encodeErrorEnvelope(std::string_view code, const std::optional<std::string>& message,
                                              const EncodableValue& details);
// The wire form of any result; notImplemented is the empty reply.
std::vector<std::uint8_t> encodeResultEnvelope(const MethodResult& result);
// Empty input is notImplemented. An error envelope may carry a fourth item,
// a stack trace (string or null), which is checked and dropped.
DecodeResult<MethodResult> decodeEnvelope(std::span<const std::uint8_t> bytes);

}  // namespace sorvane
