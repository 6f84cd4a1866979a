#include "base/secure_buffer.h"

#include <cstring>

namespace sorvane {

void secureWipe(void* data, std::size_t size) noexcept {
  if (!data || size == 0) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
  // Keeps the stores from being treated as dead before a free.
  asm volatile("" : : "r"(data) : "memory");
}

void SecureBuffer::append(std::span<const std::uint8_t> more) {
  if (bytes_.capacity() >= bytes_.size() + more.size()) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return;
  }
  std::vector<std::uint8_t> grown;
  grown.reserve((bytes_.size() + more.size()) * 2);
  grown.insert(grown.end(), bytes_.begin(), bytes_.end());
  grown.insert(grown.end(), more.begin(), more.end());
  wipe(bytes_);
  bytes_ = std::move(grown);
}

}  // namespace sorvane
