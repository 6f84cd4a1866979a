#include "base/secure_buffer.h"

#include <cstring>

namespace sorvane {

void secureWipe(void* data, std::size_t size) noexcept {
  if (!data || size == 0) return;
  // A plain memset runs at memory speed (a volatile byte loop took longer
  // than parsing the history); the barrier below, which tells the compiler
  // the zeros may be read through `data`, keeps the stores from being
  // treated as dead before a free.
  std::memset(data, 0, size);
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
