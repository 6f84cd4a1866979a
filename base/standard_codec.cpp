/*
 * Turns EncodableValue trees into tagged bytes and back, both for plain messages and for method
 * calls and their replies. On the way out, the encode functions hand their values to encodeAllTo,
 * which runs Writer once to measure and once to fill. On the way in, the decode functions run a
 * Reader over the bytes and return either the value or the text of the first failure. Writer and
 * Reader must agree byte for byte on type tags, sizes and padding, and padding depends on the
 * position in the message, so a change to one needs the same change in the other.
 */
#include "base/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace sorvane {

// Typed lists and numbers are copied as they lie in memory; both editions
// run on little-endian x86-64, the byte order of the wire format.
static_assert(std::endian::native == std::endian::little);

namespace {

// Wire type bytes.
constexpr std::uint8_t kNull = 0;
constexpr std::uint8_t kTrue = 1;
constexpr std::uint8_t kFalse = 2;
constexpr std::uint8_t kInt32 = 3;
constexpr std::uint8_t kInt64 = 4;
constexpr std::uint8_t kLargeInt = 5;  // obsolete hex-string integer, refused
constexpr std::uint8_t kFloat64 = 6;
constexpr std::uint8_t kString = 7;
constexpr std::uint8_t kUint8List = 8;
constexpr std::uint8_t kInt32List = 9;
constexpr std::uint8_t kInt64List = 10;
constexpr std::uint8_t kFloat64List = 11;
constexpr std::uint8_t kList = 12;
constexpr std::uint8_t kMap = 13;
constexpr std::uint8_t kFloat32List = 14;

// A size below 254 is its own single byte; these two values announce a 16-bit or 32-bit size after
// them. So 253 is one byte, and 300 is 254 followed by 0x2C 0x01.
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;
constexpr std::uint8_t kEnvelopeSuccess = 0;
constexpr std::uint8_t kEnvelopeError = 1;

// The outer modulo turns a full step into none: at position 13 with alignment 8 this gives 8 - 5 =
// 3, at position 16 it gives 8 % 8 = 0.
constexpr std::size_t paddingFor(std::size_t position, std::size_t alignment) {
  return (alignment - position % alignment) % alignment;
}

// Runs twice over a value: first only counting (kWrite false) so that the
// buffer is allocated once at its exact size, then writing into it. One
// allocation is faster than growing, and no reallocation leaves stray copies
// of message contents (which may be secrets) in freed memory.
template <bool kWrite>
class Writer {
 public:
  // `out` may be null when only counting. Both passes must start from the same position, or their
  // padding and so their lengths would differ.
  Writer(std::uint8_t* out, std::size_t position) : out_(out), pos_(position) {}

  std::size_t position() const { return pos_; }

  void value(const EncodableValue& v) {
    std::visit([this](const auto& alternative) { this->write(alternative); }, v.variant());
  }

 private:
  void byte(std::uint8_t b) {
    if constexpr (kWrite) out_[pos_] = b;
    ++pos_;
  }
  void raw(const void* data, std::size_t n) {
    if constexpr (kWrite) {
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (n != 0) std::memcpy(out_ + pos_, data, n);
    }
    pos_ += n;
  }
  template <class T>
  void scalar(T v) {
    raw(&v, sizeof v);
  }
  void align(std::size_t alignment) {
    const std::size_t pad = paddingFor(pos_, alignment);
    if constexpr (kWrite) std::memset(out_ + pos_, 0, pad);
    pos_ += pad;
  }
  void size(std::size_t n) {
    if (n < kSize16) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(kSize16);
      scalar(static_cast<std::uint16_t>(n));
    } else {
      // Checked in the counting pass, before anything is allocated.
      if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("value too large to encode");
      byte(kSize32);
      scalar(static_cast<std::uint32_t>(n));
    }
  }
  template <class T>
  void typedList(std::uint8_t type, const std::vector<T>& list) {
    byte(type);
    size(list.size());
    // Padding comes after the size and is written even for an empty list. Two int64 elements at
    // position 0 take the type at 0, the size at 1, six bytes of padding, then the data from 8 to
    // 23.
    if constexpr (sizeof(T) > 1) align(sizeof(T));
    raw(list.data(), list.size() * sizeof(T));
  }

  void write(std::monostate) { byte(kNull); }
  void write(bool v) { byte(v ? kTrue : kFalse); }
  void write(std::int32_t v) {
    byte(kInt32);
    scalar(v);
  }
  void write(std::int64_t v) {
    byte(kInt64);
    scalar(v);
  }
  void write(double v) {
    byte(kFloat64);
    // Of the single numbers only the double is padded; the integers follow their type byte
    // directly.
    align(8);
    scalar(v);
  }
  void write(const std::string& v) {
    byte(kString);
    size(v.size());
    raw(v.data(), v.size());
  }
  void write(const std::vector<std::uint8_t>& v) { typedList(kUint8List, v); }
  void write(const std::vector<std::int32_t>& v) { typedList(kInt32List, v); }
  void write(const std::vector<std::int64_t>& v) { typedList(kInt64List, v); }
  void write(const std::vector<float>& v) { typedList(kFloat32List, v); }
  void write(const std::vector<double>& v) { typedList(kFloat64List, v); }
  void write(const EncodableList& list) {
    byte(kList);
    size(list.size());
    for (const EncodableValue& item : list) value(item);
  }
  void write(const EncodableMap& map) {
    byte(kMap);
    size(map.size());
    for (const auto& [key, item] : map) {
      value(key);
      value(item);
    }
  }

  std::uint8_t* out_;
  std::size_t pos_;
};

// Appends several values as one message, after an optional envelope byte;
// alignment is relative to out[0].
template <class... Values>
void encodeAllTo(std::vector<std::uint8_t>& out, std::optional<std::uint8_t> prefix, const Values&... values) {
  // The position of the first value, counted past the envelope byte, so that this byte takes part
  // in alignment. A success envelope around a double, put in an empty buffer, has the envelope at
  // 0, the type at 1, six bytes of padding and the value at 8: 16 bytes in all.
  const std::size_t start = out.size() + (prefix ? 1 : 0);
  Writer<false> counter(nullptr, start);
  (counter.value(values), ...);
  // Counting has finished by now, so a value that is too large throws while `out` is still
  // unchanged.
  out.resize(counter.position());
  if (prefix) out[start - 1] = *prefix;
  Writer<true> writer(out.data(), start);
  (writer.value(values), ...);
}

// A bounds-checked cursor over untrusted bytes. Every read checks what is
// left first; the first failure records why and stops the decode.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes, std::size_t position = 0)
      : bytes_(bytes), pos_(position), budget_(bytes.size() * kDecodeSizeFactor + kDecodeSizeAllowance) {}

  bool atEnd() const { return pos_ == bytes_.size(); }
  std::size_t position() const { return pos_; }
  std::string takeError() { return std::move(error_); }

  // Kept out of line so that the checks on the hot path stay small enough
  // to inline.
  [[gnu::cold, gnu::noinline]] bool fail(std::string what) {
    if (error_.empty()) error_ = std::move(what) + " at byte " + std::to_string(pos_);
    return false;
  }

  bool expectEnd() { return atEnd() || fail("trailing bytes after the value"); }

  bool byte(std::uint8_t& out) {
    if (remaining() < 1) return fail("truncated");
    out = bytes_[pos_++];
    return true;
  }

  // `depth` is the number of lists and maps around this value. `out` is assigned only once the
  // value has been read in full, so a failed read leaves it as it was.
  bool value(EncodableValue& out, int depth) {
    std::uint8_t type = 0;
    if (!byte(type)) return false;
    switch (type) {
      case kNull:
        out = EncodableValue();
        return true;
      case kTrue:
        out = true;
        return true;
      case kFalse:
        out = false;
        return true;
      case kInt32:
        return scalarValue<std::int32_t>(out);
      case kInt64:
        return scalarValue<std::int64_t>(out);
      case kFloat64:
        return align(8) && scalarValue<double>(out);
      case kString: {
        std::string_view text;
        if (!string(text)) return false;
        // An empty string is made in place and then filled: emplacing the
        // text directly would build it in a temporary value and move it.
        out.variant().emplace<std::string>().assign(text);
        return true;
      }
      case kUint8List:
        return typedList<std::uint8_t>(out);
      case kInt32List:
        return typedList<std::int32_t>(out);
      case kInt64List:
        return typedList<std::int64_t>(out);
      case kFloat32List:
        return typedList<float>(out);
      case kFloat64List:
        return typedList<double>(out);
      case kList:
        return list(out, depth);
      case kMap:
        return map(out, depth);
      case kLargeInt:
        // Steps back so that the error names the position of the type byte: a refused type in the
        // first byte is reported at byte 0.
        --pos_;
        return fail("unsupported large-integer value");
      default:
        --pos_;
        return fail("unknown value type " + std::to_string(type));
    }
  }

 private:
  // Cannot wrap, because each read checks what is left before it moves `pos_` forward.
  std::size_t remaining() const { return bytes_.size() - pos_; }

  // The bytes of a string value whose type byte has been read.
  bool string(std::string_view& out) {
    std::size_t n = 0;
    if (!size(n) || !fits(n, 1) || !charge(n)) return false;
    // A view into the input, not a copy: it holds only while the message bytes do, so callers copy
    // it into a value.
    out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return true;
  }

  // Counts memory the decoded values take, before it is allocated.
  bool charge(std::size_t bytes) {
    // The budget covers the whole message and nothing is given back. It is needed beside fits():
    // 1000 nulls in a list take 1004 bytes of input, yet 1000 * sizeof(EncodableValue) of memory.
    // Comparing before subtracting keeps the unsigned budget from wrapping.
    if (bytes > budget_)
      return fail("decoded values would exceed " + std::to_string(kDecodeSizeFactor) +
                  " times the size of the message");
    budget_ -= bytes;
    return true;
  }

  // Refuses a count of elements that the rest of the input cannot hold,
  // before anything is allocated for them.
  bool fits(std::size_t count, std::size_t minBytesEach) {
    // The division rounds down, so a partial last element does not count: with 39 bytes left and 8
    // bytes each, 39 / 8 = 4, and a count of 5 is refused.
    if (count > remaining() / minBytesEach) return fail("size " + std::to_string(count) + " exceeds the input");
    return true;
  }

  template <class T>
  bool scalar(T& out) {
    if (remaining() < sizeof(T)) return fail("truncated");
    // Copied rather than read through a cast pointer, because integers are not padded and may lie
    // at any address.
    std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  bool scalarValue(EncodableValue& out) {
    T v{};
    if (!scalar(v)) return false;
    out = v;
    return true;
  }

  bool align(std::size_t alignment) {
    const std::size_t pad = paddingFor(pos_, alignment);
    if (remaining() < pad) return fail("truncated");
    pos_ += pad;
    return true;
  }

  bool size(std::size_t& out) {
    std::uint8_t first = 0;
    if (!byte(first)) return false;
    // A size in a longer form than it needs is accepted: 254, 5, 0 reads as 5.
    if (first < kSize16) {
      out = first;
    } else if (first == kSize16) {
      std::uint16_t n = 0;
      if (!scalar(n)) return false;
      out = n;
    } else {
      std::uint32_t n = 0;
      if (!scalar(n)) return false;
      out = n;
    }
    return true;
  }

  template <class T>
  bool typedList(EncodableValue& out) {
    std::size_t n = 0;
    if (!size(n)) return false;
    if constexpr (sizeof(T) > 1) {
      // Before the size check, because padding uses up input that the elements then cannot have.
      if (!align(sizeof(T))) return false;
    }
    if (!fits(n, sizeof(T)) || !charge(n * sizeof(T))) return false;
    std::vector<T> list(n);
    if (n != 0) std::memcpy(list.data(), bytes_.data() + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    out = std::move(list);
    return true;
  }

  // Bounds the recursion through value(), list() and map(), and with it the stack. The outermost
  // container has depth 0, so kMaxDecodeDepth of them may lie inside each other; one more is
  // refused. Plain values are not counted.
  bool enter(int depth) { return depth < kMaxDecodeDepth || fail("values nested too deeply"); }

  bool list(EncodableValue& out, int depth) {
    std::size_t n = 0;
    // Each element has at least its type byte, hence the minimum of 1. The order matters: fits()
    // bounds the count before it is multiplied, and charge() runs before the elements are
    // allocated.
    if (!enter(depth) || !size(n) || !fits(n, 1) || !charge(n * sizeof(EncodableValue))) return false;
    EncodableList items(n);
    for (EncodableValue& item : items) {
      if (!value(item, depth + 1)) return false;
    }
    out = std::move(items);
    return true;
  }

  bool map(EncodableValue& out, int depth) {
    std::size_t n = 0;
    // A pair has at least two type bytes, one for its key and one for its item: with 7 bytes left,
    // at most 3 pairs are possible.
    if (!enter(depth) || !size(n) || !fits(n, 2)) return false;
    EncodableMap entries;
    for (std::size_t i = 0; i < n; ++i) {
      if (!charge(kMapNodeBytes)) return false;
      // The key is built in its node and the item decoded straight into it
      // (encoders write keys in order, so the end is the right hint). A
      // repeated key finds the node it had and decodes into it again: the
      // last value wins, as the usual decoders do.
      EncodableMap::iterator slot;
      // Only looks at the type byte. For another key type, value() must still find it, and at the
      // end of the input value() is what reports the truncation.
      if (remaining() > 0 && bytes_[pos_] == kString) {
        ++pos_;
        std::string_view text;
        if (!string(text)) return false;
        slot = entries.emplace_hint(entries.end(), std::piecewise_construct, std::forward_as_tuple(text),
                                    std::forward_as_tuple());
      } else {
        EncodableValue key;
        if (!value(key, depth + 1)) return false;
        slot = entries.try_emplace(entries.end(), std::move(key));
      }
      if (!value(slot->second, depth + 1)) return false;
    }
    out = std::move(entries);
    return true;
  }

  // A map entry: its key and value plus the tree node around them.
  static constexpr std::size_t kMapNodeBytes = 2 * sizeof(EncodableValue) + 4 * sizeof(void*);

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  std::size_t budget_;
  std::string error_;
};

}  // namespace

void encodeMessageTo(const EncodableValue& value, std::vector<std::uint8_t>& out) {
  encodeAllTo(out, std::nullopt, value);
}

std::vector<std::uint8_t> encodeMessage(const EncodableValue& value) {
  std::vector<std::uint8_t> out;
  encodeMessageTo(value, out);
  return out;
}

DecodeResult<EncodableValue> decodeMessage(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue value;
  if (!reader.value(value, 0) || !reader.expectEnd()) return DecodeResult<EncodableValue>::failure(reader.takeError());
  return value;
}

MethodResult MethodResult::success(EncodableValue value) {
  MethodResult r;
  r.kind_ = Kind::success;
  r.value_ = std::move(value);
  return r;
}

MethodResult MethodResult::error(std::string code, std::optional<std::string> message, EncodableValue details) {
  MethodResult r;
  r.kind_ = Kind::error;
  r.code_ = std::move(code);
  r.message_ = std::move(message);
  r.value_ = std::move(details);
  return r;
}

MethodResult MethodResult::notImplemented() { return MethodResult(); }

std::vector<std::uint8_t> encodeMethodCall(std::string_view method, const EncodableValue& arguments) {
  std::vector<std::uint8_t> out;
  // Two values in a row without a count; the padding inside the second depends on the length of
  // the method name.
  encodeAllTo(out, std::nullopt, EncodableValue(method), arguments);
  return out;
}

DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue method;
  MethodCall call;
  if (!reader.value(method, 0)) return DecodeResult<MethodCall>::failure(reader.takeError());
  if (!method.holds<std::string>()) {
    return DecodeResult<MethodCall>::failure("method name is not a string");
  }
  if (!reader.value(call.arguments, 0) || !reader.expectEnd()) {
    return DecodeResult<MethodCall>::failure(reader.takeError());
  }
  call.method = std::move(*method.getIf<std::string>());
  return call;
}

std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& value) {
  std::vector<std::uint8_t> out;
  encodeAllTo(out, kEnvelopeSuccess, value);
  return out;
}

std::vector<std::uint8_t> encodeErrorEnvelope(std::string_view code, const std::optional<std::string>& message,
                                              const EncodableValue& details) {
  std::vector<std::uint8_t> out;
  // A missing message is sent as null, so the receiver can tell it from an empty one.
  encodeAllTo(out, kEnvelopeError, EncodableValue(code), message ? EncodableValue(*message) : EncodableValue(),
              details);
  return out;
}

std::vector<std::uint8_t> encodeResultEnvelope(const MethodResult& result) {
  switch (result.kind()) {
    case MethodResult::Kind::success:
      return encodeSuccessEnvelope(result.value());
    case MethodResult::Kind::error:
      return encodeErrorEnvelope(result.errorCode(), result.errorMessage(), result.errorDetails());
    case MethodResult::Kind::notImplemented:
      break;
  }
  // No bytes at all stands for not implemented; decodeEnvelope() reads it back that way.
  return {};
}

DecodeResult<MethodResult> decodeEnvelope(std::span<const std::uint8_t> bytes) {
  using Result = DecodeResult<MethodResult>;
  if (bytes.empty()) return MethodResult::notImplemented();
  Reader reader(bytes);
  std::uint8_t kind = 0;
  // The result can be ignored: the empty case has returned, so there is one byte to read.
  reader.byte(kind);
  if (kind == kEnvelopeSuccess) {
    EncodableValue value;
    if (!reader.value(value, 0) || !reader.expectEnd()) return Result::failure(reader.takeError());
    return MethodResult::success(std::move(value));
  }
  if (kind != kEnvelopeError) return Result::failure("unknown envelope type " + std::to_string(kind));

  EncodableValue code;
  EncodableValue message;
  EncodableValue details;
  if (!reader.value(code, 0) || !reader.value(message, 0) || !reader.value(details, 0)) {
    return Result::failure(reader.takeError());
  }
  // encodeErrorEnvelope() writes three values, but a fourth, a stack trace, is accepted too. It is
  // checked and then dropped.
  if (!reader.atEnd()) {
    EncodableValue stackTrace;
    if (!reader.value(stackTrace, 0) || !reader.expectEnd()) return Result::failure(reader.takeError());
    if (!stackTrace.isNull() && !stackTrace.holds<std::string>()) {
      return Result::failure("error stack trace is neither a string nor null");
    }
  }
  if (!code.holds<std::string>()) return Result::failure("error code is not a string");
  if (!message.isNull() && !message.holds<std::string>()) {
    return Result::failure("error message is neither a string nor null");
  }
  std::optional<std::string> text;
  if (std::string* m = message.getIf<std::string>()) text = std::move(*m);
  return MethodResult::error(std::move(*code.getIf<std::string>()), std::move(text), std::move(details));
}

}  // namespace sorvane
