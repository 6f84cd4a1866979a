#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Overwrites memory with zeros in a way the optimiser may not drop.
void secureWipe(void* data, std::size_t size) noexcept;
inline void wipe(std::string& s) noexcept {
  secureWipe(s.data(), s.size());
  s.clear();
}
inline void wipe(std::u16string& s) noexcept {
  secureWipe(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}
inline void wipe(std::wstring& s) noexcept {
  secureWipe(s.data(), s.size() * sizeof(wchar_t));
  s.clear();
}
inline void wipe(std::vector<std::uint8_t>& v) noexcept {
  secureWipe(v.data(), v.size());
  v.clear();
}

// Bytes of a secret, a captured text or a suggestion: wiped on destruction,
// on reassignment and on resize, so no copy of them is left behind in freed
// memory by this buffer.
class SecureBuffer {
 public:
  SecureBuffer() = default;
  explicit SecureBuffer(std::size_t size) : bytes_(size) {}
  explicit SecureBuffer(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit SecureBuffer(std::string_view text) : bytes_(text.begin(), text.end()) {}
  SecureBuffer(SecureBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecureBuffer& operator=(SecureBuffer&& other) noexcept {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;
  ~SecureBuffer() { wipe(bytes_); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

  // Grows without leaving the old storage unwiped.
  void append(std::span<const std::uint8_t> more);
  void clear() noexcept { wipe(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace sorvane
